/*
 * Derives a computer's state from its session fields and connection instead of storing it, and
 * orders names by text and trailing number.
 */
#include "console/sessions/computer.h"

#include <charconv>

namespace orlo::console {

bool IsRunning(const tcomputer& computer) {
    return computer.login != 0 && computer.logout == 0;
}

int ConnectionState(const tcomputer& computer) {
    // The connection is tested first, so a computer whose session still runs counts as offline
    // while it has none.
    if (computer.connection == nullptr) return kOffline;
    return IsRunning(computer) ? kConnectedRunning : kConnectedIdle;
}

bool IsFree(const tcomputer& computer) {
    return ConnectionState(computer) == kConnectedIdle && computer.bill_number == 0;
}

bool IsRemovable(const tcomputer& computer) {
    return ConnectionState(computer) == kOffline && computer.bill_number == 0;
}

std::int64_t CardMinutes(const tcomputer& computer) {
    return CardMinutes(computer.cards);
}

// The text part is a view into the name, which must outlive the result.
SplitName SplitTrailingNumber(std::string_view name) {
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    SplitName split{name.substr(0, digits)};
    const std::string_view tail = name.substr(digits);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), number);
    // "PC10" gives "PC" and 10. An empty tail or a number too large for 32 bits fails the
    // conversion and leaves 0, so "PC" and "PC0" are equivalent.
    if (error == std::errc() && end == tail.data() + tail.size()) split.number = number;
    return split;
}

bool ComputerNameLess(std::string_view a, std::string_view b) {
    const SplitName left = SplitTrailingNumber(a);
    const SplitName right = SplitTrailingNumber(b);
    const int order = left.text.compare(right.text);  // bytes as unsigned, like memcmp
    if (order != 0) return order < 0;
    return left.number < right.number;
}

}  // namespace orlo::console
