/*
 * Chooses the language module of a program and keeps the stored choice per program path. At start
 * the module comes from the stored value or else the user's locale; after that the machine value
 * may be copied to the user scope, and a successful copy is followed by loading its module.
 * Loading goes through one helper that sets the resource module only when the file loads, so a
 * failed attempt leaves the earlier one in force.
 */
#include "common/language.h"

#include <cctype>

#include "common/text_helpers.h"
#include "platform/os/program_path.h"
#include "platform/os/user_locale.h"

namespace orlo::common {
namespace {

using platform::RegistryRoot;

// Numeric locale ids as settings store them, the three-letter language
// abbreviations that name language modules, and this system's locale names.
struct KnownLocale {
    std::uint32_t id;
    const char* name;
    const char* abbreviation;
};
// Each abbreviation needs at least two characters, because the start-up search cuts it to two for
// its second attempt.
constexpr KnownLocale kKnownLocales[] = {
    {kLocaleCzech, "cs_CZ", "csy"},
    {kLocaleEnglish, "en_GB", "eng"},
    {1033, "en_US", "enu"},
};

std::string LowerCase(std::string text) {
    // The cast keeps bytes above 127 within the range that tolower accepts.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The program's file name with `extension` in place of its own; programs
// without one get it appended (orlosrv -> orlosrv.csy).
std::string ModuleFileName(const std::string& program, const std::string& extension) {
    if (program.empty() || extension.empty()) return {};
    const std::size_t slash = program.rfind('/');
    const std::size_t dot = program.rfind('.');
    // A dot counts only after the last slash, so "/opt/a.b/orlosrv" with "csy" gives
    // "/opt/a.b/orlosrv.csy" and not "/opt/a.csy".
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? program.substr(0, dot) : program) + "." + extension;
}

platform::ResourceModuleHandle LoadModuleWithExtension(const std::string& extension) {
    const std::string file = ModuleFileName(platform::ProgramFilePath(), extension);
    if (file.empty()) return nullptr;
    platform::ResourceModulePtr module = platform::LoadResourceModuleFile(file);
    return module ? platform::SetResourceModule(std::move(module)) : nullptr;
}

// The module in force before start-up synchronisation: the stored value (up to
// four characters; an existing user key ends the search even without a value
// for this program), else the user's locale in three and then two letters.
void LoadStartupLanguageModule() {
    std::string stored;
    for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
        if (!platform::RegistryKeyExists(root, kLocalesKey)) continue;
        stored = platform::ReadRegistryValue(root, kLocalesKey, ProgramValueName()).value_or("");
        break;
    }
    // A stored value whose module does not load falls through to the locale; unlike in
    // LoadLanguageModule, its two-letter form is not tried.
    if (!stored.empty() && LoadModuleWithExtension(stored.substr(0, 4)) != nullptr) return;
    const std::string locale = platform::UserLocale();
    for (const KnownLocale& known : kKnownLocales) {
        if (locale != known.name) continue;
        if (LoadModuleWithExtension(known.abbreviation) == nullptr) {
            LoadModuleWithExtension(std::string(known.abbreviation, 2));
        }
    }
}

}  // namespace

std::string LanguageAbbreviation(std::uint32_t locale) {
    for (const KnownLocale& known : kKnownLocales) {
        if (known.id == locale) return known.abbreviation;
    }
    return {};
}

std::string ReadProgramLanguage(RegistryRoot root, const std::string& value_name) {
    return LowerCase(
        TrimBlanks(platform::ReadRegistryValue(root, kLocalesKey, value_name).value_or("")));
}

void WriteProgramLanguage(const std::string& abbreviation, RegistryRoot root,
                          const std::string& value_name) {
    if (abbreviation.empty()) return;
    // A missing value compares unequal to any text, so a first store goes through.
    if (platform::ReadRegistryValue(root, kLocalesKey, value_name) == abbreviation) return;
    platform::WriteRegistryValue(root, kLocalesKey, value_name, abbreviation);
}

void StoreProgramLanguage(std::uint32_t locale, RegistryRoot root,
                          const std::string& program_path) {
    // An unknown locale id gives an empty abbreviation, which WriteProgramLanguage ignores, so the
    // stored value survives.
    WriteProgramLanguage(LanguageAbbreviation(locale), root, program_path);
}

void SetProgramLanguage(std::uint32_t locale, RegistryRoot root) {
    StoreProgramLanguage(locale, root, ProgramValueName());
}

void SyncProgramLanguage(bool mode) {
    // The start-up module goes first so that a value copied by the second step can replace it.
    LoadStartupLanguageModule();
    SyncLanguageValue(ProgramValueName(), mode);
}

void SyncLanguageValue(const std::string& value_name, bool mode) {
    const std::string machine = ReadProgramLanguage(RegistryRoot::kLocalMachine, value_name);
    const std::string user = ReadProgramLanguage(RegistryRoot::kCurrentUser, value_name);
    // With "csy" for the machine and "eng" for the user, mode true copies csy over eng, while mode
    // false keeps eng because the user has a value. With an empty machine value nothing is written
    // or loaded, whatever the outcome here.
    const bool copy = mode ? machine != user : user.empty();
    if (!copy) return;
    try {
        WriteProgramLanguage(machine, RegistryRoot::kCurrentUser, value_name);
    } catch (const platform::RegistryError&) {
        return;  // the language stays as it is
    }
    LoadLanguageModule(machine);
}

platform::ResourceModuleHandle LoadLanguageModule(const std::string& abbreviation) {
    const std::string extension = abbreviation.substr(0, 4);
    if (extension.empty()) return nullptr;
    platform::ResourceModuleHandle module = LoadModuleWithExtension(extension);
    // For "enug" the second attempt uses the extension "en".
    return module != nullptr ? module : LoadModuleWithExtension(extension.substr(0, 2));
}

std::string ProgramValueName() {
    return platform::ProgramFilePath();
}

}  // namespace orlo::common
