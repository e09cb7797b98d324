#include "platform/qt/ansi_text.h"

#include "platform/os/code_page.h"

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

}  // namespace orlo::platform
