/*
 * Computes the column widths, animation counter and cell texts that the main window paints. Each
 * public function works from its arguments alone and keeps no state, so the window can call them
 * in any order and as often as it repaints. The row functions return their texts in column order,
 * and a cell without a value stays an empty string.
 */
#include "console/commands/main_window_layout.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "common/display_texts.h"
#include "console/bills/bills.h"
#include "console/sessions/computer.h"
#include "console/sessions/sessions.h"

namespace orlo::console {
namespace {

// The change of each column, in tenths of its default width.
constexpr std::array<std::int32_t, kComputerGridColumns> kFactorTenths{6,  1, -1, -1, -3,
                                                                       -3, 2, -1, -3};

// hh:mm:ss of the time of day of a date-time, to the nearest second.
std::string TimeOfDayText(common::DateTime moment) {
    const double day = std::floor(moment);
    auto seconds = static_cast<std::int64_t>(std::llround((moment - day) * common::kSecondsPerDay));
    // Rounding can carry the last half second of a day up to 86400; the remainder turns that into
    // 00:00:00 instead of 24:00:00.
    seconds %= 86400;
    return common::TwoDigitText(static_cast<std::int32_t>(seconds / 3600)) + ":" +
           common::TwoDigitText(static_cast<std::int32_t>(seconds / 60 % 60)) + ":" +
           common::TwoDigitText(static_cast<std::int32_t>(seconds % 60));
}

std::string StatusText(const tcomputer& computer) {
    // The order decides the text: a lost connection hides whatever session the computer still has.
    if (ConnectionState(computer) == kOffline) return "Offline";
    if (IsFree(computer)) return "Logged out";
    if (!IsRunning(computer)) return "Waiting...";
    return "Logged in";
}

}  // namespace

std::array<std::int32_t, kComputerGridColumns> ComputerColumnWidths(std::int32_t clientWidth) {
    std::array<std::int32_t, kComputerGridColumns> widths{};
    const std::int32_t base = clientWidth / kComputerGridColumns - 1;
    // For a client width of 908 the base is 908 / 9 - 1 = 99; column 0 gets 99 + 594 / 10 = 158
    // and column 4 gets 99 - 297 / 10 = 70. Multiplying before dividing keeps the tenths.
    for (int i = 0; i < kComputerGridColumns; ++i) widths[i] = base + base * kFactorTenths[i] / 10;
    const std::int32_t total = std::accumulate(widths.begin(), widths.end(), 0);
    // In the 908 example the nine widths add up to 864, so column 0 grows by 44 to 202.
    widths[0] += clientWidth - total;
    return widths;
}

std::int32_t NextWaitFrame(std::int32_t counter, std::int32_t imageCount) {
    // The sign holds the direction: with 4 images the counter runs 0, 1, 2, 3, -2, -1, 0, whose
    // magnitudes show 3 and 0 once per sweep.
    return counter < imageCount - 1 ? counter + 1 : 2 - imageCount;
}

std::array<std::string, kComputerGridColumns> ComputerRowTexts(const tcomputer& computer,
                                                               const Sessions& sessions) {
    std::array<std::string, kComputerGridColumns> texts;
    texts[0] = computer.name;
    texts[1] = StatusText(computer);
    if (computer.login != 0) {
        texts[2] = TimeOfDayText(computer.login);
        if (computer.logout != 0) texts[3] = TimeOfDayText(computer.logout);
        texts[4] = common::ElapsedText(computer.login, computer.evaluation);
        texts[5] = sessions.LimitText(computer);
        texts[6] = common::MoneyText(computer.price);
        texts[7] = common::PercentTextOrEmpty(computer.discount.rate);
    }
    // Starting from a 64-bit value makes the whole sum 64-bit, so large counters and corrections
    // cannot overflow it.
    texts[8] = std::to_string(std::int64_t{computer.pages_mono} + computer.pages_color +
                              computer.correction_mono + computer.correction_color);
    return texts;
}

std::array<std::string, kBillGridColumns> BillRowTexts(const OpenBill& bill, const Bills& bills) {
    return {bill.name, common::MoneyText(bills.BillTotal(bill)),
            bill.computer != nullptr ? bill.computer->name : std::string()};
}

}  // namespace orlo::console
