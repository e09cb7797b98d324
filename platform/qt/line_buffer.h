// Lines taken one at a time from the front of a connection's receive buffer.
// A line ends with LF; a CR before the LF does not count towards its length.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>
#include <string>

namespace orlo::platform {

// Takes the first complete line (up to LF, LF removed) from the front of
// `buffer`. Nothing when no LF has arrived yet; sets too_long instead when the
// line is (or is bound to become) longer than max_length.
std::optional<std::string> TakeLine(QByteArray& buffer, std::size_t max_length, bool& too_long);

}  // namespace orlo::platform
