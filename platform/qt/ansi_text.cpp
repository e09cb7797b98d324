/*
 * Converts between display text and code page text by way of UTF-16, and finds and reports letters
 * that would not survive. The check uses the two conversions themselves, so it follows whatever
 * code page they use.
 */
#include "platform/qt/ansi_text.h"

#include <QList>
#include <QStringView>

#include "platform/os/code_page.h"
#include "platform/qt/resource_module.h"

namespace orlo::platform {

std::string ToAnsi(const QString& text) {
    return WideToAnsi(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString FromAnsi(std::string_view text) {
    const std::u16string wide = AnsiToWide(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

std::optional<char32_t> LetterOutsideCodePage(const QString& text) {
    // A best-fit byte or '?' comes back as another letter, so only text that fits survives the
    // round trip unchanged.
    if (FromAnsi(ToAnsi(text)) == text) return std::nullopt;
    // Character by character only for the rare text that does not fit; a
    // surrogate pair is one character.
    for (qsizetype at = 0; at < text.size();) {
        // A high surrogate at the very end has no partner and counts as one unit, which keeps the
        // step inside the text.
        const qsizetype units = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QString letter = text.mid(at, units);
        if (FromAnsi(ToAnsi(letter)) != letter) return letter.toUcs4().value(0);
        at += units;
    }
    return std::nullopt;
}

QString OutsideCodePageMessage(char32_t letter) {
    const QString shown = QString::fromUcs4(&letter, 1);
    // At least four digits are shown: 0x3B1 becomes 03B1, while 0x1F600 keeps its five.
    const QString code = QString::number(static_cast<std::uint32_t>(letter), 16)
                             .toUpper()
                             .rightJustified(4, QLatin1Char('0'));
    return ResourceDisplayText(kCommonTextContext,
                               "The letter \"%1\" (U+%2) cannot be stored in the code page %3; "
                               "write the text without it.")
        .arg(shown, code, QLatin1String(SystemCodePage()));
}

}  // namespace orlo::platform
