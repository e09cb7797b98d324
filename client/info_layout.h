// Geometry of the information window's rows: time, price and limit 16 pixels
// apart from the top, the Logout button anchored to the bottom. Removing a row
// moves the rows below it up and shrinks the window by the gap it leaves, so
// the remaining rows stay packed in the order time, price, limit.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

namespace orlo::client {

struct InfoLayout {
    int time_top = 8;
    int price_top = 24;
    int limit_top = 40;
    int height = 130;
    bool time_shown = true;
    bool price_shown = true;
    bool limit_shown = true;

    // The button's top follows the bottom edge.
    static constexpr int kButtonFromBottom = 70;
    int ButtonTop() const { return height - kButtonFromBottom; }

    // ShowTimeRow, ShowPriceRow, ShowLimitRow: true only shows the row; false
    // removes it as described above.
    void ShowTimeRow(bool show);
    void ShowPriceRow(bool show);
    void ShowLimitRow(bool show);

    friend bool operator==(const InfoLayout&, const InfoLayout&) = default;
};

inline constexpr int kInfoWidth = 180;

// The window's top left: 32 pixels above and 8 left of the desktop's bottom
// right corner (the desktop spanning every screen).
QPoint InfoWindowPosition(const QRect& desktop, QSize window);

// What the link opens: the text as written when it names a scheme
// ("https://...", "mailto:..."), else "http://" and the text.
std::string LinkTarget(const std::string& text);

// The wait animation's next counter: it runs 0, 1, ..., frames - 1 and back
// through negative values; the frame drawn is its magnitude.
int NextWaitCounter(int counter, int frames);

}  // namespace orlo::client
