/*
 * Works out numbers and texts for the information window without touching a widget: row positions,
 * the place on the desktop, the link's target and the wait animation's counter.
 */
#include "client/info_layout.h"

#include <cctype>

namespace orlo::client {

void InfoLayout::ShowTimeRow(bool show) {
    time_shown = show;
    if (show) return;
    // From the defaults the height becomes 130 - (24 - 8) = 114, limit moves to 24 and price to 8.
    // price_top is overwritten last, as limit_top takes its old value.
    height -= price_top - time_top;
    limit_top = price_top;
    price_top = time_top;
}

void InfoLayout::ShowPriceRow(bool show) {
    price_shown = show;
    if (show) return;
    height -= limit_top - price_top;
    limit_top = price_top;
}

void InfoLayout::ShowLimitRow(bool show) {
    limit_shown = show;
    if (show) return;
    height -= ButtonTop() - limit_top;
}

QPoint InfoWindowPosition(const QRect& desktop, QSize window) {
    // A 1920x1080 desktop at (0, 0) and a 180x130 window give (1732, 918).
    return {desktop.left() + desktop.width() - window.width() - 8,
            desktop.top() + desktop.height() - window.height() - 32};
}

std::string LinkTarget(const std::string& text) {
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    std::size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '+' || text[end] == '-' || text[end] == '.'))
        ++end;
    const bool scheme = end > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                        end < text.size() && text[end] == ':';
    // "host:8080/..." is a host and port, not a scheme.
    const bool named =
        scheme && (text.compare(end, 3, "://") == 0 || text.compare(0, end + 1, "mailto:") == 0);
    return named ? text : "http://" + text;
}

int NextWaitCounter(int counter, int frames) {
    // With 4 frames the counter runs 0, 1, 2, 3, -2, -1, 0, so neither end frame is drawn twice in
    // a row.
    return counter < frames - 1 ? counter + 1 : 2 - frames;
}

}  // namespace orlo::client
