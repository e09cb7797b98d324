// The texts of the main window's status bar panels: the free and minimum minutes, then
// the tariff by its mode (one panel for a price per hour, one per tier or band, one for
// a custom calculation, "?" for an unknown mode).
#pragma once

#include <string>
#include <vector>

namespace orlo::console {

struct ConsoleConfig;

std::vector<std::string> StatusBarTexts(const ConsoleConfig& config);

// A panel is as wide as its text plus 8 pixels.
inline int StatusPanelWidth(int textWidth) {
    return textWidth + 8;
}

}  // namespace orlo::console
