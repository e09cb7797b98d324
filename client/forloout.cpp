/*
 * Shows a session's time, price and limit as rows above a Logout button and a link. The InfoLayout
 * member holds the positions; a call that shows or removes a row changes it and then runs Place,
 * which puts the widgets where the layout says and resizes the window. Texts arrive as ANSI
 * strings and are converted for the labels. A close request is refused and at most hides the
 * window.
 */
#include "client/forloout.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "common/process.h"
#include "platform/qt/ansi_text.h"

namespace orlo::client {
namespace {

constexpr int kMargin = 8;
constexpr int kCaptionWidth = 56;
constexpr char kBuiltInLink[] = "orlo.example.org";

}  // namespace

Tforloout::Tforloout(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ltimecaption_(new QLabel(tr("Time:"), this)),
      ltime_(new QLabel(this)),
      lpricecaption_(new QLabel(tr("Price:"), this)),
      lprice_(new QLabel(this)),
      llimitcaption_(new QLabel(tr("Limit:"), this)),
      llimit_(new QLabel(this)),
      sblogout_(new QPushButton(tr("Logout"), this)),
      separator_(new QFrame(this)),
      lwww_(new QLabel(this)) {
    setWindowTitle("Orlo");
    separator_->setFrameShape(QFrame::HLine);
    lwww_->setAlignment(Qt::AlignCenter);
    lwww_->setCursor(Qt::PointingHandCursor);
    SetLink("");
    connect(sblogout_, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, so it may be set after construction; an empty
        // one is skipped, as calling it would throw.
        if (on_logout) on_logout();
    });
    connect(lwww_, &QLabel::linkActivated, this, [this] { lwwwClick(); });
    ShowLimit("");
    Place();
}

void Tforloout::Place() {
    const int value_left = kMargin + kCaptionWidth;
    const int value_width = kInfoWidth - value_left - kMargin;
    const auto row = [&](QLabel* caption, QLabel* value, int top, bool shown) {
        caption->setGeometry(kMargin, top, kCaptionWidth, 16);
        value->setGeometry(value_left, top, value_width, 16);
        caption->setVisible(shown);
        value->setVisible(shown);
    };
    row(ltimecaption_, ltime_, layout_.time_top, layout_.time_shown);
    row(lpricecaption_, lprice_, layout_.price_top, layout_.price_shown);
    row(llimitcaption_, llimit_, layout_.limit_top, layout_.limit_shown);
    // With all rows shown the button's top is 130 - 70 = 60, so the button spans 60 to 85, the
    // line starts at 93 and the link runs from 101 to 119 of 130.
    const int button = layout_.ButtonTop();
    sblogout_->setGeometry(kMargin, button, kInfoWidth - 2 * kMargin, 25);
    separator_->setGeometry(kMargin, button + 33, kInfoWidth - 2 * kMargin, 2);
    lwww_->setGeometry(kMargin, button + 41, kInfoWidth - 2 * kMargin, 18);
    setFixedSize(kInfoWidth, layout_.height);
}

void Tforloout::ShowTimeRow(bool show) {
    layout_.ShowTimeRow(show);
    Place();
}

void Tforloout::ShowPriceRow(bool show) {
    layout_.ShowPriceRow(show);
    Place();
}

void Tforloout::ShowLimitRow(bool show) {
    layout_.ShowLimitRow(show);
    Place();
}

void Tforloout::ShowLimit(const std::string& text) {
    llimitcaption_->setEnabled(!text.empty());
    llimit_->setEnabled(!text.empty());
    llimit_->setText(text.empty() ? QString("-") : platform::FromAnsi(text));
}

void Tforloout::ShowTime(const std::string& text) {
    ltime_->setText(platform::FromAnsi(text));
}

void Tforloout::ShowPrice(const std::string& text) {
    lprice_->setText(platform::FromAnsi(text));
}

void Tforloout::SetLogoutEnabled(bool enabled) {
    sblogout_->setEnabled(enabled);
}

void Tforloout::SetLink(const std::string& href) {
    const QString text = platform::FromAnsi(href.empty() ? kBuiltInLink : href);
    // The plain text is kept in a property because the label's own text is HTML with escapes;
    // LinkText reads it back from there.
    lwww_->setProperty("link", text);
    lwww_->setText("<a href=\"#\" style=\"color:blue\">" + text.toHtmlEscaped() + "</a>");
}

std::string Tforloout::LinkText() const {
    return platform::ToAnsi(lwww_->property("link").toString());
}

void Tforloout::lwwwClick() {
    common::ShellOpen(LinkTarget(LinkText()));
}

void Tforloout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placed anew on each show, since removed rows change the height, and by the frame's size, so
    // that the title bar is counted.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(InfoWindowPosition(screen->virtualGeometry(), frameGeometry().size()));
}

void Tforloout::closeEvent(QCloseEvent* event) {
    // Refused in both modes; the only difference tray mode makes is the hide().
    event->ignore();
    if (tray_mode_) hide();
}

}  // namespace orlo::client
