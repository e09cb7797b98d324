// Small text chores of the programs: appending, tidying blanks and splitting
// protocol lines and fields. Texts are bytes of the system code page; a
// "blank" here is any byte of code 32 or below (blank and control characters),
// bytes above 127 count as ordinary characters.
#pragma once

#include <string>
#include <string_view>

namespace orlo::common {

// The text without blanks and control characters at either end.
std::string TrimBlanks(std::string_view text);

void AppendText(std::string_view text, std::string& target);
// Appends the text and CR LF.
void AppendLine(std::string_view text, std::string& target);

// Every run of blanks and control characters becomes one blank; leading ones
// go, and one trailing blank is dropped.
std::string CollapseBlanks(std::string_view text);

// Part := the trimmed text before the first separator, and `text` loses all up
// to and including it. Without a separator (an empty one included) both become
// empty, so a loop over the fields of `text` always ends.
void TakeToSeparator(std::string& text, std::string_view separator, std::string& part);

// Command := the trimmed text before the first blank (code 32), argument := the
// trimmed text after it; a line without a blank is the command as it is.
void SplitFirstWord(std::string_view line, std::string& command, std::string& argument);

}  // namespace orlo::common
