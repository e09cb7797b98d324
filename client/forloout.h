// The information window of a session: elapsed time, price and limit as the
// console sends them, a Logout button and a link. Its rows are placed by
// InfoLayout; it sits at the desktop's bottom right when shown. Closing it
// only hides it in tray mode and does nothing otherwise.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "client/info_layout.h"

class QFrame;
class QLabel;
class QPushButton;

namespace orlo::client {

class Tforloout : public QWidget {
  public:
    explicit Tforloout(QWidget* parent = nullptr);

    // The button and the tray's Logout call this.
    std::function<void()> on_logout;
    // Tray mode (INFO 2): closing hides the window.
    void SetTrayMode(bool tray) { tray_mode_ = tray; }

    void ShowTimeRow(bool show);
    void ShowPriceRow(bool show);
    void ShowLimitRow(bool show);
    void ShowLimit(const std::string& text);
    void ShowTime(const std::string& text);
    void ShowPrice(const std::string& text);
    void SetLogoutEnabled(bool enabled);
    // A non-empty text replaces the link's built-in text.
    void SetLink(const std::string& href);

    const InfoLayout& Layout() const { return layout_; }
    QLabel* LimitLabel() const { return llimit_; }
    QPushButton* LogoutButton() const { return sblogout_; }
    std::string LinkText() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Place();
    void lwwwClick();

    InfoLayout layout_;
    bool tray_mode_ = false;
    QLabel* ltimecaption_;
    QLabel* ltime_;
    QLabel* lpricecaption_;
    QLabel* lprice_;
    QLabel* llimitcaption_;
    QLabel* llimit_;
    QPushButton* sblogout_;
    QFrame* separator_;
    QLabel* lwww_;
};

}  // namespace orlo::client
