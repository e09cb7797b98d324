// The one boundary between the two forms of text. Stored and wire text (the
// database, settings, protocol lines, files the programs write) is in the
// system code page (see platform/os/code_page.h) and kept in std::string;
// display text is QString. Only the window and dialog layer converts, and
// only through this pair. A text a person typed is checked with
// LetterOutsideCodePage before it is stored or sent, so that a letter the
// code page cannot hold is refused rather than stored as '?'.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace orlo::platform {

// Display text to code page text; a character the code page lacks becomes its
// best-fit byte or '?', so check typed text first.
std::string ToAnsi(const QString& text);
// Code page text to display text.
QString FromAnsi(std::string_view text);

// The first character of `text` that the system code page cannot hold (one
// that ToAnsi would change); nothing when every character fits.
std::optional<char32_t> LetterOutsideCodePage(const QString& text);

// The message refusing such a letter, naming it and the code page; a display
// text in the language of the resource module.
QString OutsideCodePageMessage(char32_t letter);

}  // namespace orlo::platform
