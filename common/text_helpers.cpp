/*
 * Trims, joins and splits byte texts. The splitting functions trim their parts with TrimBlanks,
 * which shares its idea of a blank with CollapseBlanks.
 */
#include "common/text_helpers.h"

namespace orlo::common {
namespace {

bool IsBlank(char c) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and would pass
    // for a blank.
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

void AppendText(std::string_view text, std::string& target) {
    target += text;
}

void AppendLine(std::string_view text, std::string& target) {
    target += text;
    target += "\r\n";
}

std::string CollapseBlanks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsBlank(text[i])) {
            result += text[i];
        } else if (i > 0 && !IsBlank(text[i - 1])) {
            // Only the first blank of a run gets here: "a", tab, blank, "b" becomes "a b".
            result += ' ';
        }
    }
    if (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

void TakeToSeparator(std::string& text, std::string_view separator, std::string& part) {
    // Searching for an empty separator would match at 0 and erase nothing, hence the special case.
    const std::size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos) {
        part.clear();
        text.clear();
        return;
    }
    part = TrimBlanks(std::string_view(text).substr(0, at));
    text.erase(0, at + separator.size());
}

void SplitFirstWord(std::string_view line, std::string& command, std::string& argument) {
    // A leading blank gives an empty command: " X" splits into "" and "X".
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        command = std::string(line);
        argument.clear();
        return;
    }
    command = TrimBlanks(line.substr(0, blank));
    argument = TrimBlanks(line.substr(blank + 1));
}

}  // namespace orlo::common
