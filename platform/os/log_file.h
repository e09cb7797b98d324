// The programs' log file: entries of a date-time stamp, CR LF, the text and
// an empty line, in the system code page. The file is kept within a size
// limit by cutting whole lines from its front before an entry is appended:
// the file never exceeds the limit when the cut lands on a line end, and an
// entry longer than the limit replaces the whole file. Logging never raises
// and never shows anything; a failure is only reported by the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace orlo::platform {

// The limit every caller of the client passes.
inline constexpr std::int64_t kLogLimit = 102400;

// <state folder>/orlo/<program name>.log, the state folder being
// $XDG_STATE_HOME or ~/.local/state; fixed at first use unless overridden.
std::string LogFileName();
// Tests and settings name another file; an empty name returns to the default.
void OverrideLogFileName(std::string file_name);

// The clock of the stamps; an empty one returns to the system clock.
using LogClock = std::function<std::chrono::system_clock::time_point()>;
void SetLogClock(LogClock clock);

// The moment in the user's locale: short date, a blank, time with seconds
// (the time is left out at exactly midnight, local time).
std::string LogStampText(std::chrono::system_clock::time_point when);

// Appends one entry: with `stamp`, the stamp and CR LF (blank_line) or two
// blanks before the text; CR LF after the text unless it ends with one; one
// more CR LF with `blank_line`. With limit > 0, first cuts the file's oldest
// lines so that the entry fits. Creates the file; not its folder.
bool AppendLogEntry(const std::string& file_name, std::string_view text, std::int64_t limit,
                    bool stamp, bool blank_line);
bool WriteLogToFile(const std::string& file_name, std::string_view text, std::int64_t limit);
// To LogFileName, whose folder is created when missing.
bool WriteLog(std::string_view text, std::int64_t limit);
bool WriteLogException(const std::exception& error, std::int64_t limit);

}  // namespace orlo::platform
