// Conversion between Qt's UTF-16 strings and the system code page in which
// the programs keep every text (see platform/os/code_page.h).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orlo::platform {

std::string ToAnsi(const QString& text);
QString FromAnsi(std::string_view text);

}  // namespace orlo::platform
