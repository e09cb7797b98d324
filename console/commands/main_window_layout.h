// The main window's figures that do not need the window: the widths of the computer
// grid's nine columns for a client width (the columns always fill it exactly), the
// frames of the wait animation (0, 1, ..., n-1, n-2, ..., 1, 0, 1, ...), and the texts
// of one computer's or one open bill's grid row.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orlo::console {

struct tcomputer;
struct OpenBill;
class Sessions;
class Bills;

inline constexpr int kComputerGridColumns = 9;
inline constexpr int kBillGridColumns = 3;

// Each column starts at clientWidth / 9 - 1 and changes by its factor (truncated);
// column 0 then takes up what is left.
std::array<std::int32_t, kComputerGridColumns> ComputerColumnWidths(std::int32_t clientWidth);

// The next value of the animation's counter; the frame shown is its magnitude.
std::int32_t NextWaitFrame(std::int32_t counter, std::int32_t imageCount);

// Name, status, login, logout, time, limit, price, discount and pages of a computer;
// the session columns stay empty without a login time.
std::array<std::string, kComputerGridColumns> ComputerRowTexts(const tcomputer& computer,
                                                               const Sessions& sessions);

// Name, total and (for a computer's bill) the computer's name of an open bill.
std::array<std::string, kBillGridColumns> BillRowTexts(const OpenBill& bill, const Bills& bills);

}  // namespace orlo::console
