/*
 * Takes one line off a receive buffer, which stays untouched when nothing is returned.
 */
#include "platform/qt/line_buffer.h"

namespace orlo::platform {

std::optional<std::string> TakeLine(QByteArray& buffer, std::size_t max_length, bool& too_long) {
    too_long = false;
    const qsizetype end = buffer.indexOf('\n');
    const auto length_of = [&](qsizetype stop) {
        return stop > 0 && buffer[stop - 1] == '\r' ? stop - 1 : stop;
    };
    const auto limit = static_cast<qsizetype>(max_length);
    if (end < 0) {
        // With a limit of 3, "abcd" is refused before its LF arrives, while "abc\r" still fits.
        too_long = length_of(buffer.size()) > limit;
        return std::nullopt;
    }
    if (length_of(end) > limit) {
        too_long = true;
        return std::nullopt;
    }
    // A CR before the LF stays in the returned line.
    std::string line(buffer.constData(), static_cast<std::size_t>(end));
    buffer.remove(0, end + 1);
    return line;
}

}  // namespace orlo::platform
