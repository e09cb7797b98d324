/*
 * Looks up the installer's texts and puts one value into them.
 */
#include "setup/setup_texts.h"

#include "platform/qt/resource_module.h"

namespace orlo::setup {

std::string SetupText(const char* source) {
    return platform::ResourceText(kSetupTextContext, source);
}

std::string FormatSetupText(const char* source, const std::string& value) {
    std::string text = SetupText(source);
    // "%s" is sought first in the whole text, so a text with both keeps its "%d".
    for (const char* placeholder : {"%s", "%d"}) {
        if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
            return text.replace(at, 2, value);
        }
    }
    return text;
}

}  // namespace orlo::setup
