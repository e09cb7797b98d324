/*
 * Builds an entry in memory and writes it behind the end of the file, first moving the newer part
 * of the file to the front when the entry would pass the limit. WriteLog finds the file name,
 * creates the folder and goes through WriteLogToFile to AppendLogEntry, which does the file work.
 * The file name and the clock are shared by the whole process and are read and replaced under one
 * mutex.
 */
#include "platform/os/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/os/code_page.h"
#include "platform/os/program_path.h"
#include "platform/os/user_locale.h"

namespace orlo::platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// An empty file_name means that none is chosen yet, which is why overriding with an empty name
// brings the default back.
struct LogState {
    std::mutex mutex;
    std::string file_name;
    LogClock clock;
};

// Built at the first call, so logging also works from the initialisers of other static objects.
LogState& State() {
    static LogState state;
    return state;
}

std::string DefaultLogFileName() {
    std::filesystem::path folder;
    // A relative folder is passed over like a missing one; it would make the place of the log
    // depend on the current folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "state";
    }
    // The stem drops the last extension: /opt/tool.bin logs to tool.log.
    const std::string program = std::filesystem::path(ProgramFilePath()).stem().string();
    return (folder / "orlo" / (program + ".log")).string();
}

std::chrono::system_clock::time_point Now() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // The clock runs with the mutex held, so it must not call LogFileName, SetLogClock or anything
    // else that takes this lock.
    return state.clock ? state.clock() : std::chrono::system_clock::now();
}

// The formatted moment in the code page; the narrow and thin no-break spaces
// some locales put before AM/PM become plain blanks, which every code page has.
std::string IcuText(const icu::DateFormat* format, UDate when) {
    // Without a format the text is empty, so the entry is still written, only with that part of
    // its stamp missing.
    if (format == nullptr) return {};
    icu::UnicodeString text;
    format->format(when, text);
    for (const char16_t blank : {u'\u202F', u'\u00A0', u'\u2009'}) {
        text.findAndReplace(icu::UnicodeString(blank), icu::UnicodeString(u' '));
    }
    return WideToAnsi(std::u16string_view(text.getBuffer(), text.length()));
}

// Closes the descriptor when it goes.
class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

  private:
    int fd_;
};

// Writes at an explicit offset and goes on after partial writes and interruptions. A write of 0
// bytes counts as failure, since repeating it might never end.
bool WriteAll(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// Reaching the end of the file before `size` bytes is a failure, so the zeros left by resize never
// pass for content.
bool ReadAll(int fd, std::string& bytes, std::size_t size) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t read = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        done += static_cast<std::size_t>(read);
    }
    return true;
}

// Where the kept part of the file starts so that `must_go` bytes go: just
// behind the first line end at or after that point and the empty lines that
// follow it; the whole file when the point is not before its last byte.
std::size_t CutPosition(std::string_view content, std::size_t must_go) {
    // The empty case comes first because size() - 1 would wrap around. With "aa", CR LF, "bb", CR
    // LF (8 bytes), must_go 1 finds the line end at 2 and cuts at 4, while must_go 7 drops
    // everything.
    if (content.empty() || must_go >= content.size() - 1) return content.size();
    std::size_t cut = must_go;
    const std::size_t line_end = content.find(kLineEnd, cut);
    // With no line end left, the cut falls inside a line, at exactly the bytes that must go.
    if (line_end == std::string_view::npos) return cut;
    cut = line_end + kLineEnd.size();
    while (content.substr(cut, kLineEnd.size()) == kLineEnd) cut += kLineEnd.size();
    return cut;
}

}  // namespace

std::string LogFileName() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // Runs under the lock, so DefaultLogFileName must not call back into functions that use
    // State().
    if (state.file_name.empty()) state.file_name = DefaultLogFileName();
    return state.file_name;
}

void OverrideLogFileName(std::string file_name) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.file_name = std::move(file_name);
}

void SetLogClock(LogClock clock) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.clock = std::move(clock);
}

std::string LogStampText(std::chrono::system_clock::time_point when) {
    const icu::Locale locale(UserLocale().c_str());
    const std::unique_ptr<icu::DateFormat> date(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    const std::unique_ptr<icu::DateFormat> time(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const UDate moment = static_cast<UDate>(milliseconds);
    std::string text = IcuText(date.get(), moment);
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The milliseconds count too: a quarter of a second after midnight still shows the time.
    const bool midnight =
        local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 && milliseconds % 1000 == 0;
    if (!midnight) {
        text += ' ';
        text += IcuText(time.get(), moment);
    }
    return text;
}

// The try spans the whole body, so a throwing clock or a failed allocation also ends as false,
// with the descriptor already closed by FileCloser.
bool AppendLogEntry(const std::string& file_name, std::string_view text, std::int64_t limit,
                    bool stamp, bool blank_line) try {
    std::string entry;
    if (stamp) {
        entry = LogStampText(Now());
        entry += blank_line ? kLineEnd : std::string_view("  ");
    }
    entry += text;
    // The test sees the stamp as well: an empty text behind a stamp and its CR LF gets no second
    // line end here.
    if (!entry.ends_with(kLineEnd)) entry += kLineEnd;
    if (blank_line) entry += kLineEnd;

    // O_APPEND must stay out: on Linux it makes pwrite ignore its offset, and the cut below has to
    // write at 0. Reading is needed for the cut as well.
    const int fd = open(file_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    FileCloser closer(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    std::size_t size = static_cast<std::size_t>(info.st_size);
    if (limit > 0 && static_cast<std::int64_t>(size + entry.size()) > limit) {
        std::string content;
        if (!ReadAll(fd, content, size)) return false;
        // With limit 100, size 90 and an entry of 30, at least 20 bytes must go; a line end at 24
        // makes the cut 26, and the file ends at 64 + 30 = 94.
        const std::size_t cut = CutPosition(content, size + entry.size() - limit);
        // The view points into the copy in memory, so writing to the front of the file cannot
        // destroy bytes still to be moved.
        const std::string_view kept = std::string_view(content).substr(cut);
        // Kept bytes move to the front, then the file is cut behind them (a cut
        // to zero length would make the file system flush the file on close).
        if (!WriteAll(fd, kept, 0) || ftruncate(fd, static_cast<off_t>(kept.size())) != 0) {
            return false;
        }
        size = kept.size();
    }
    return WriteAll(fd, entry, static_cast<off_t>(size));
} catch (...) {
    return false;  // a log must never take its caller down
}

bool WriteLogToFile(const std::string& file_name, std::string_view text, std::int64_t limit) {
    return AppendLogEntry(file_name, text, limit, true, true);
}

bool WriteLog(std::string_view text, std::int64_t limit) {
    const std::string file_name = LogFileName();
    // A folder that could not be created shows up as a failed open, so the error needs no handling
    // of its own.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file_name).parent_path(), ignored);
    return WriteLogToFile(file_name, text, limit);
}

bool WriteLogException(const std::exception& error, std::int64_t limit) {
    return WriteLog(error.what(), limit);
}

}  // namespace orlo::platform
