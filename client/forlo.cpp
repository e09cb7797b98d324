/*
 * Puts the client's state on the screen and passes user input to the controller. The constructor
 * builds the widgets and an offline screen; the first show posts FirstShow, which reads the
 * settings, makes the controller and starts the timers. Until then controller_ is null, so
 * handlers that can run earlier test it. Afterwards clicks and keys go to the controller, and
 * ShowScreen applies a full ClientScreen to the widgets. One timer keeps the lock window in front
 * and holding the input, the other moves the wait animation.
 */
#include "client/forlo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "client/flogout.h"
#include "client/fmessagereceive.h"
#include "client/forloout.h"
#include "common/close_request.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/registry.h"

namespace orlo::client {
namespace {

// The number of dots in the ring; twaitTimer passes the same number to NextWaitCounter, so both
// must agree.
constexpr int kWaitFrames = 8;

// The wait animation: frame |counter| of a ring of dots, one lit.
class WaitBox : public QWidget {
  public:
    // Keeps a reference to the owner's counter, not a copy: twaitTimer changes the number and
    // calls update() to have it drawn.
    WaitBox(const int& counter, QWidget* parent) : QWidget(parent), counter_(counter) {
        setFixedSize(32, 32);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(16, 16);
        // The sign does not matter: 3 and -3 both light dot 3, which sits 135 degrees clockwise
        // from the top, as each dot turns the painter by 360 / 8 = 45 degrees.
        const int lit = counter_ < 0 ? -counter_ : counter_;
        for (int dot = 0; dot < kWaitFrames; ++dot) {
            painter.setBrush(dot == lit ? QColor(255, 200, 0) : QColor(90, 90, 90));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(0, -11), 3.5, 3.5);
            painter.rotate(360.0 / kWaitFrames);
        }
    }

  private:
    const int& counter_;
};

QPushButton* MenuButton(const QString& text, QWidget* parent, QBoxLayout* layout) {
    auto* button = new QPushButton(text, parent);
    layout->addWidget(button);
    return button;
}

}  // namespace

// Parents must exist before their children in the initialiser list, so ppassword_ precedes its
// edit and button, and popup_ its actions. info_ and logout_ have no parent, which is why the
// destructor deletes them.
Tforlo::Tforlo(ClientControllerOptions options, std::string config_file, bool admin,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      options_(std::move(options)),
      config_file_(std::move(config_file)),
      lstatus_(new QLabel(this)),
      sbstart_(new QPushButton(tr("Start"), this)),
      sbx_(new QPushButton(tr("Konec"), this)),
      ppassword_(new QFrame(this)),
      epassword_(new QLineEdit(ppassword_)),
      bok_(new QPushButton(tr("OK"), ppassword_)),
      pwait_(new QFrame(this)),
      pbwait_(new WaitBox(wait_counter_, pwait_)),
      sbshutdownmenu_(new QPushButton(tr("Shutdown"), this)),
      pshutdownmenu_(new QFrame(this)),
      timer1_(new QTimer(this)),
      twait_(new QTimer(this)),
      info_(new Tforloout),
      logout_(new Tflogout),
      tray_(new QSystemTrayIcon(this)),
      popup_(new QMenu(this)),
      info1_(popup_->addAction(tr("Info"))),
      logout1_(popup_->addAction(tr("Logout"))),
      close_requests_(new platform::CloseRequestServer(
          [this](const platform::CloseRequestValues& request) {
              // A request with a wrong check value is dropped without an answer here. Before the
              // first show there is no controller to end the client, so the window quits directly.
              if (!common::CloseRequestMatches(request.parameter, request.check)) return;
              if (controller_)
                  controller_->CloseClient();
              else
                  Quit();
          },
          this)),
      screen_saver_(new ScreenSaver(this)) {
    setWindowTitle("Orlo");
    setAutoFillBackground(false);

    lstatus_->setStyleSheet("QLabel { color: yellow; background: maroon; padding: 4px; }");
    lstatus_->setAlignment(Qt::AlignCenter);
    QFont bold = sbstart_->font();
    bold.setBold(true);
    bold.setPixelSize(24);
    sbstart_->setFont(bold);
    sbstart_->setFixedSize(160, 56);
    sbx_->setVisible(admin);

    ppassword_->setFrameShape(QFrame::Panel);
    ppassword_->setAutoFillBackground(true);
    epassword_->setEchoMode(QLineEdit::Password);
    auto* bcancel = new QPushButton(tr("Cancel"), ppassword_);
    bok_->setDefault(true);
    auto* password_layout = new QVBoxLayout(ppassword_);
    password_layout->addWidget(new QLabel(tr("Enter password:"), ppassword_));
    password_layout->addWidget(epassword_);
    auto* password_buttons = new QHBoxLayout;
    password_buttons->addWidget(bok_);
    password_buttons->addWidget(bcancel);
    password_layout->addLayout(password_buttons);
    ppassword_->setFixedSize(240, 110);
    ppassword_->hide();

    pwait_->setFrameShape(QFrame::Panel);
    pwait_->setAutoFillBackground(true);
    auto* wait_layout = new QHBoxLayout(pwait_);
    wait_layout->addWidget(pbwait_);
    wait_layout->addWidget(new QLabel(tr("Initialization ..."), pwait_));
    pwait_->setFixedSize(220, 56);

    sbshutdownmenu_->setToolTip(tr("Shutdown"));
    pshutdownmenu_->setFrameShape(QFrame::Panel);
    pshutdownmenu_->setAutoFillBackground(true);
    auto* menu_layout = new QVBoxLayout(pshutdownmenu_);
    QPushButton* sbshutdown = MenuButton(tr("Shutdown"), pshutdownmenu_, menu_layout);
    QPushButton* sbreboot = MenuButton(tr("Reboot"), pshutdownmenu_, menu_layout);
    QPushButton* sblogoff = MenuButton(tr("Log off"), pshutdownmenu_, menu_layout);
    pshutdownmenu_->setFixedSize(140, 110);
    pshutdownmenu_->hide();

    // Wraps a controller method as a click handler. controller_ is looked up at the click, not at
    // the connect, because it does not exist yet while these connections are made.
    const auto with_controller = [this](void (ClientController::*command)()) {
        return [this, command] {
            if (controller_) (controller_.get()->*command)();
        };
    };
    connect(sbstart_, &QPushButton::clicked, this, with_controller(&ClientController::StartClick));
    connect(sbx_, &QPushButton::clicked, this, with_controller(&ClientController::CloseClient));
    connect(bok_, &QPushButton::clicked, this, &Tforlo::bokClick);
    // Enter in the edit submits through this signal, since Qt's default-button handling belongs to
    // dialogs and this window is a plain widget.
    connect(epassword_, &QLineEdit::returnPressed, this, &Tforlo::bokClick);
    connect(bcancel, &QPushButton::clicked, this,
            with_controller(&ClientController::PasswordCancelled));
    connect(sbshutdownmenu_, &QPushButton::clicked, this,
            with_controller(&ClientController::ShutdownMenuClick));
    connect(sbshutdown, &QPushButton::clicked, this,
            with_controller(&ClientController::PowerOffByCommand));
    connect(sbreboot, &QPushButton::clicked, this,
            with_controller(&ClientController::RebootByCommand));
    connect(sblogoff, &QPushButton::clicked, this,
            with_controller(&ClientController::LogOffByCommand));

    // Both timers get their intervals here but start in FirstShow.
    timer1_->setInterval(600);
    connect(timer1_, &QTimer::timeout, this, &Tforlo::timer1Timer);
    twait_->setInterval(120);
    connect(twait_, &QTimer::timeout, this, &Tforlo::twaitTimer);
    // The answer to the desktop's question whether the session may end.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // Without a controller nothing objects and the session may end.
        if (controller_ && !controller_->SessionEndAllowed()) manager.cancel();
    });
    connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Losing the active state runs the front check at once instead of up to 600 ms later.
        if (state != Qt::ApplicationActive) timer1Timer();  // appeventsDeactivate
    });

    info_->on_logout = [this] { sblogoutClick(); };
    connect(logout_, &QDialog::finished, this, [this](int result) {
        // finished arrives for both answers; a No, including one from CancelLogoutDialog, stops
        // here.
        if (result == QDialog::Accepted && controller_) controller_->LogoutConfirmed();
    });
    connect(info1_, &QAction::triggered, this, &Tforlo::trayClick);
    connect(logout1_, &QAction::triggered, this, &Tforlo::sblogoutClick);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Trigger is the plain click; the context menu is opened by the tray icon itself.
                if (why == QSystemTrayIcon::Trigger) trayClick();
            });
    tray_->setToolTip("Orlo");
    tray_->setContextMenu(popup_);
    tray_->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();

    // Gives the widgets a defined state before a controller exists. The wallpaper loaded next can
    // later be replaced through SetBackgroundPicture when the settings are applied.
    screen_.status_text = "* Offline *";
    ShowScreen(screen_);
    LoadWallpaper();
}

// Takes things down against the direction of their calls: the printer monitors report to the
// controller, and the controller calls this window, so the window's members must outlive both.
Tforlo::~Tforlo() {
    CloseMessageWindows();
    printers_.reset();  // joins the monitor threads before the controller goes
    controller_.reset();
    delete logout_;
    delete info_;
}

bool Tforlo::ListenForCloseRequests(const std::string& path,
                                    std::function<bool(uid_t peer_uid)> allowed) {
    // The peer check is in place before listening begins, so the first request already meets it.
    close_requests_->SetPeerAllowed(std::move(allowed));
    return close_requests_->Listen(path);
}

// A missing registry value reads as empty. Style "1" tiles and "2" stretches, so "2" gives tile
// false and stretch true; other values give neither.
void Tforlo::LoadWallpaper() {
    const std::string key = "\\Control Panel\\Desktop";
    const std::string wallpaper =
        platform::ReadRegistryValue(platform::RegistryRoot::kCurrentUser, key, "Wallpaper")
            .value_or("");
    const std::string style =
        platform::ReadRegistryValue(platform::RegistryRoot::kCurrentUser, key, "WallpaperStyle")
            .value_or("");
    LoadBackgroundPicture(wallpaper, style == "1", style == "2");
}

// A picture that fails to load leaves the present background in place. The rendered copy is kept
// at window size so that paintEvent just draws it.
void Tforlo::LoadBackgroundPicture(const std::string& file_name, bool tile, bool stretch) {
    if (!background_.Load(file_name, tile, stretch)) return;
    rendered_ = background_.Render(size());
    update();
}

void Tforlo::SetBackgroundPicture(const std::string& path) {
    LoadBackgroundPicture(path, false, false);
}

void Tforlo::SetInformationOptions(bool logout, const std::string& href, bool show_time,
                                   bool show_price, bool show_limit) {
    info_->SetLogoutEnabled(logout);
    logout1_->setEnabled(logout);
    // An empty address keeps the link the information window already has.
    if (!href.empty()) info_->SetLink(href);
    info_->ShowTimeRow(show_time);
    info_->ShowPriceRow(show_price);
    info_->ShowLimitRow(show_limit);
}

// Runs at each show, so the size follows the primary screen and the input grab is tried again.
// FirstShow is posted to the event loop and so runs after this show has been handled.
void Tforlo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    PlacePanels();
    GrabInput(true);
    if (first_show_) QTimer::singleShot(0, this, &Tforlo::FirstShow);
}

// Two shows before the event loop turns would post this twice; the flag makes the second call do
// nothing. The settings reach the window before the controller is made from them, and the
// controller exists before the printer callback that uses it.
void Tforlo::FirstShow() {
    if (!first_show_) return;
    first_show_ = false;
    ClientConfig config;
    ReadClientConfig(config_file_, config);
    ApplyClientConfig(config, *this);
    info_mode_ = config.INFO;
    info_->SetTrayMode(config.INFO == kInfoTray);
    controller_ = std::make_unique<ClientController>(options_, config, *this);
    if (print_server_) {
        printers_ = std::make_unique<PrinterMonitors>(*print_server_, options_.computer_name,
                                                      [this](std::int32_t pages, bool color) {
                                                          if (color)
                                                              controller_->ReportColorPages(pages);
                                                          else
                                                              controller_->ReportMonoPages(pages);
                                                      });
        printers_->Start(printers_->ServerPrinters());
    }
    // The timers start ahead of the controller because ShowScreen may stop twait_ during its
    // Start; the other order would set the animation timer going again.
    twait_->start();
    timer1_->start();
    controller_->Start();
}

// Positions are computed by hand from the window size, so this must run after a resize and after a
// status text changes the label's width.
void Tforlo::PlacePanels() {
    const auto centre = [this](QWidget* panel) {
        panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
    };
    centre(pwait_);
    centre(ppassword_);
    // On a 1920 x 1080 screen the 160 wide button lands at x = 880, y = 720. Multiplying before
    // dividing matters, as 2 / 3 in integers is 0.
    sbstart_->move((width() - sbstart_->width()) / 2, height() * 2 / 3);
    lstatus_->adjustSize();
    lstatus_->move((width() - lstatus_->width()) / 2, 24);
    sbx_->move(width() - sbx_->width() - 8, 8);
    sbshutdownmenu_->move(8, height() - sbshutdownmenu_->height() - 8);
    pshutdownmenu_->move(8, sbshutdownmenu_->y() - pshutdownmenu_->height() - 4);
}

void Tforlo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cached picture fits one size, so it is rendered anew before the next paint.
    rendered_ = background_.Render(size());
    PlacePanels();
}

void Tforlo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, rendered_);
}

// Gets the clicks that no child control has taken.
void Tforlo::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (controller_) controller_->BackgroundClicked();  // imageClick
}

void Tforlo::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    // Ctrl+Alt+F4 and Ctrl+Shift+F4 qualify, Ctrl+F4 alone does not. If the controller accepts,
    // the edit is emptied and focused; otherwise the key goes on to the base class.
    const bool exit_keys = event->key() == Qt::Key_F4 && (held & Qt::ControlModifier) &&
                           (held & (Qt::AltModifier | Qt::ShiftModifier));
    if (exit_keys && controller_ && controller_->AdminExitKey()) {
        epassword_->clear();
        epassword_->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tforlo::bokClick() {
    if (!controller_) return;
    const std::string typed = platform::ToAnsi(epassword_->text());
    // A refused password empties the edit and keeps the focus there for another try.
    if (controller_->PasswordEntered(typed)) return;
    epassword_->clear();
    epassword_->setFocus();
}

// Quit sets quitting_ before it asks Qt to end, because an ignored close event can hold up an exit
// that closes the windows first.
void Tforlo::closeEvent(QCloseEvent* event) {
    if (!quitting_) event->ignore();  // the user cannot close the lock window
}

// Called by the timer and on loss of the active state. While locked it takes back the front and
// the input, unless a screen saver is active; during a session it just keeps an open information
// window on top.
void Tforlo::timer1Timer() {
    screen_saver_->Ask();
    if (isVisible()) {
        if (screen_saver_->Active()) return;  // the screen saver keeps the front
        BringToFront();
        // Again each time: a grab fails while the window is not yet mapped,
        // and a popup of ours takes it over and lets it go when it closes.
        if (QApplication::activePopupWidget() == nullptr) GrabInput(true);
    } else if (info_->isVisible()) {
        info_->raise();
    }
}

// The counter stands still while the panel is hidden, and ShowScreen stops the timer as well.
void Tforlo::twaitTimer() {
    if (!pbwait_->isVisible()) return;
    wait_counter_ = NextWaitCounter(wait_counter_, kWaitFrames);
    pbwait_->update();
}

void Tforlo::sblogoutClick() {
    if (logout_->isVisible()) return;
    // open() returns at once; the answer comes through the finished handler set in the
    // constructor.
    logout_->open();
}

void Tforlo::trayClick() {
    if (info_mode_ == kInfoTray && !info_->isVisible()) info_->show();
}

// Applies the whole state each time, so callers need not know what was shown before. Windows are
// shown or hidden just when their visibility differs, which avoids repeated show events. The
// panels are placed last, when the new status text has set the label's width.
void Tforlo::ShowScreen(const ClientScreen& screen) {
    screen_ = screen;
    pwait_->setVisible(screen.wait_panel_visible);
    if (!screen.wait_panel_visible) twait_->stop();
    lstatus_->setText(" " + platform::FromAnsi(screen.status_text) + " ");
    lstatus_->setVisible(!screen.status_text.empty());
    sbstart_->setVisible(screen.start_visible);
    if (!screen.password_panel_visible)
        ppassword_->hide();
    else if (!ppassword_->isVisible())
        ppassword_->show();
    sbshutdownmenu_->setVisible(screen.shutdown_menu_button_visible);
    pshutdownmenu_->setVisible(screen.shutdown_menu_visible);
    info1_->setVisible(screen.tray_info_visible);
    info_->ShowTime(screen.time_text);
    info_->ShowPrice(screen.price_text);
    info_->ShowLimit(screen.limit_text);
    if (screen.info_visible && !info_->isVisible()) info_->show();
    if (!screen.info_visible && info_->isVisible()) info_->hide();
    if (screen.lock_visible != isVisible()) {
        if (screen.lock_visible)
            showFullScreen();
        else {
            // The keyboard and pointer are given back before the window goes, so that the desktop
            // under it can be used. Showing it again takes them through showEvent.
            GrabInput(false);
            hide();
        }
    }
    PlacePanels();
}

void Tforlo::RaiseLockWindow() {
    showFullScreen();
    BringToFront();
}

void Tforlo::GrabInput(bool grab) {
    // The window system's grab on the lock window's own window, which keeps
    // the desktop's keys and clicks from everything else; Qt hands what comes
    // in to the control under the pointer or with the focus as usual. (A
    // widget grab would give every event to the lock window itself and none
    // to its buttons and the password edit.)
    if (QGuiApplication::platformName() != "xcb") return;
    QWindow* window = windowHandle();
    // There is no native window before the first show; timer1Timer tries again later.
    if (window == nullptr) return;
    window->setKeyboardGrabEnabled(grab);
    window->setMouseGrabEnabled(grab);
}

void Tforlo::BringToFront() {
    // The window system answers the activation with events later; nothing
    // here waits for them (this runs inside the socket's and timers' handlers).
    raise();
    if (!isActiveWindow()) activateWindow();
}

// The entries turn null when a message window deletes itself, and are swept out here so that
// closed windows do not pile up in the list.
void Tforlo::OpenMessageWindow(const std::string& sender, const std::string& text) {
    auto* window = new Tfmessagereceive(sender, text);
    std::erase_if(messages_, [](const QPointer<Tfmessagereceive>& open) { return open.isNull(); });
    messages_.emplace_back(window);
    window->show();
}

// Null entries stay until the next message opens, so the size of the list would count too many. A
// closed window still counts until the event loop has deleted it.
int Tforlo::OpenMessageWindowCount() const {
    int open = 0;
    for (const QPointer<Tfmessagereceive>& window : messages_) open += window.isNull() ? 0 : 1;
    return open;
}

// Deletes the windows directly instead of closing them, so none is left when this returns. Each
// deletion clears the QPointer but leaves the list itself unchanged, which keeps the loop valid.
void Tforlo::CloseMessageWindows() {
    for (const QPointer<Tfmessagereceive>& window : messages_)
        if (!window.isNull()) delete window.data();
    messages_.clear();
}

// Rejecting ends the dialog as a No, so LogoutConfirmed is not called.
void Tforlo::CancelLogoutDialog() {
    if (logout_->isVisible()) logout_->reject();
}

// The flag comes first so that closeEvent lets the window go, and the stopped timers no longer
// pull it to the front. quit() asks the event loop to end, so the caller still runs on after this
// returns.
void Tforlo::Quit() {
    quitting_ = true;
    timer1_->stop();
    twait_->stop();
    QCoreApplication::quit();
}

}  // namespace orlo::client
