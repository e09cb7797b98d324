/*
 * Turns locale names from the environment or a caller into ICU ids and shares one such id across
 * the process. Reading, replacing and counting changes all go through the one object behind
 * Setting, and both sources of a name pass through IcuLocaleFromPosix.
 */
#include "platform/os/user_locale.h"

#include <cstdlib>

#include "platform/os/process_setting.h"

namespace orlo::platform {
namespace {

ProcessSetting& Setting() {
    static ProcessSetting setting(UserLocaleFromEnvironment);
    return setting;
}

}  // namespace

std::string IcuLocaleFromPosix(std::string_view posixName) {
    std::string_view name = posixName;
    std::string_view modifier;
    // The modifier is cut off before the codeset: "sr_RS.UTF-8@latin" leaves "latin" and "sr_RS",
    // and ends as "sr_Latn_RS".
    if (auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    std::string id(name);
    for (char& c : id) {
        if (c == '-') c = '_';
    }
    if (modifier == "latin" || modifier == "cyrillic") {
        // A script modifier goes between language and territory.
        const char* script = modifier == "latin" ? "Latn" : "Cyrl";
        auto underscore = id.find('_');
        std::string language = id.substr(0, underscore);
        // Without a territory nothing follows the script: "sr@latin" gives "sr_Latn".
        std::string rest = underscore == std::string::npos ? "" : id.substr(underscore);
        id = language + "_" + script + rest;
    }
    return id;
}

std::string UserLocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, so the next one is tried.
        if (value != nullptr && *value != '\0') return IcuLocaleFromPosix(value);
    }
    return IcuLocaleFromPosix("");
}

std::string UserLocale() {
    return Setting().Get();
}

void SetUserLocale(std::string_view name) {
    Setting().Set(IcuLocaleFromPosix(name));
}

std::uint64_t UserLocaleGeneration() {
    return Setting().Generation();
}

}  // namespace orlo::platform
