// The lock window: frameless, on top of everything and covering the screen
// until the console opens a session. It draws a ClientScreen, forwards its
// clicks and keys to the ClientController it owns, and carries out the
// controller's window events (raise, message windows, logout dialog, quit).
// The controller is made at the first show, when orlo.ini is read.
#pragma once

#include <sys/types.h>

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/background_picture.h"
#include "client/client_config.h"
#include "client/client_controller.h"
#include "client/client_screen.h"
#include "client/printer_monitor.h"
#include "client/screen_saver.h"
#include "platform/qt/close_request_channel.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace orlo::client {

class Tflogout;
class Tfmessagereceive;
class Tforloout;

class Tforlo : public QWidget, public ClientWindows, public ClientConfigTarget {
  public:
    // `admin`: the "ADMIN" switch (shows the exit button).
    Tforlo(ClientControllerOptions options, std::string config_file, bool admin,
           QWidget* parent = nullptr);
    ~Tforlo() override;

    // The print server whose printers are watched from the first show on;
    // none watches nothing.
    void SetPrintServer(std::optional<PrintServer> server) { print_server_ = std::move(server); }
    // The close request: a request with the right check value from a peer
    // `allowed` accepts ends the client without a question.
    bool ListenForCloseRequests(const std::string& path,
                                std::function<bool(uid_t peer_uid)> allowed);
    // Null until the first show.
    ClientController* Controller() const { return controller_.get(); }
    Tforloout* InfoWindow() const { return info_; }
    Tflogout* LogoutDialog() const { return logout_; }
    const BackgroundPicture& Background() const { return background_; }
    // LoadBackgroundPicture.
    void LoadBackgroundPicture(const std::string& file_name, bool tile, bool stretch);
    // The wallpaper values of the user's desktop settings.
    void LoadWallpaper();
    QPushButton* StartButton() const { return sbstart_; }
    QLineEdit* PasswordEdit() const { return epassword_; }
    QPushButton* PasswordOk() const { return bok_; }

    // sblogoutClick: opens the logout dialog unless it is open.
    void sblogoutClick();
    // trayClick: in tray mode shows the information window.
    void trayClick();

    // ClientWindows.
    void ShowScreen(const ClientScreen& screen) override;
    void RaiseLockWindow() override;
    void OpenMessageWindow(const std::string& sender, const std::string& text) override;
    int OpenMessageWindowCount() const override;
    void CloseMessageWindows() override;
    void CancelLogoutDialog() override;
    void Quit() override;

    // ClientConfigTarget.
    void SetBackgroundPicture(const std::string& path) override;
    void SetInformationOptions(bool logout, const std::string& href, bool show_time,
                               bool show_price, bool show_limit) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void FirstShow();
    void timer1Timer();
    void twaitTimer();
    void bokClick();
    void PlacePanels();
    // Raises the lock window and asks for the focus without waiting.
    void BringToFront();
    // Takes (or gives back) the keyboard and the pointer of the X display.
    void GrabInput(bool grab);

    ClientControllerOptions options_;
    std::string config_file_;
    bool first_show_ = true;
    bool quitting_ = false;
    int info_mode_ = kInfoVisible;
    std::unique_ptr<ClientController> controller_;
    std::optional<PrintServer> print_server_{PrintServer{}};
    std::unique_ptr<PrinterMonitors> printers_;
    ClientScreen screen_;
    BackgroundPicture background_;
    QImage rendered_;
    int wait_counter_ = 0;
    std::vector<QPointer<Tfmessagereceive>> messages_;

    QLabel* lstatus_;
    QPushButton* sbstart_;
    QPushButton* sbx_;
    QFrame* ppassword_;
    QLineEdit* epassword_;
    QPushButton* bok_;
    QFrame* pwait_;
    QWidget* pbwait_;
    QPushButton* sbshutdownmenu_;
    QFrame* pshutdownmenu_;
    QTimer* timer1_;
    QTimer* twait_;
    Tforloout* info_;
    Tflogout* logout_;
    QSystemTrayIcon* tray_;
    QMenu* popup_;
    QAction* info1_;
    QAction* logout1_;
    platform::CloseRequestServer* close_requests_;
    ScreenSaver* screen_saver_;
};

}  // namespace orlo::client
