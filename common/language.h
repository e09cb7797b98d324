// The language of each program: a lower-case abbreviation ("eng", "csy")
// stored per program file under "\Software\Borland\Locales" in the machine
// and the user scope of the registry store, and the language module beside
// the program (its name with the abbreviation as extension, orlosrv.csy) that
// becomes the resource module. The installer writes the machine value; at
// start the client copies it to the user scope whenever the two differ, the
// console only when the user has none; the console's menu writes the user's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/qt/registry.h"
#include "platform/qt/resource_module.h"

namespace orlo::common {

inline constexpr char kLocalesKey[] = "\\Software\\Borland\\Locales";

// Locale ids of the two languages the programs offer.
inline constexpr std::uint32_t kLocaleEnglish = 2057;
inline constexpr std::uint32_t kLocaleCzech = 1029;

// The abbreviated language name of a locale id in lower case ("eng" for 2057,
// "csy" for 1029); empty for a locale this system does not know.
std::string LanguageAbbreviation(std::uint32_t locale);

// The value named `value_name`, lower-cased and trimmed; empty when the key or
// the value is missing or the store cannot be read.
std::string ReadProgramLanguage(platform::RegistryRoot root, const std::string& value_name);

// Writes the abbreviation when it is not empty and differs from the stored
// value. Throws platform::RegistryError when the store cannot be written.
void WriteProgramLanguage(const std::string& abbreviation, platform::RegistryRoot root,
                          const std::string& value_name);
void StoreProgramLanguage(std::uint32_t locale, platform::RegistryRoot root,
                          const std::string& program_path);
// StoreProgramLanguage for the running program.
void SetProgramLanguage(std::uint32_t locale, platform::RegistryRoot root);

// The start-up language of the running program: the module that the stored
// value names (user scope when its key exists, else machine scope), else the
// one of the user's locale; then SyncLanguageValue. mode: true for the
// client, false for the console. Registry failures leave the language as it is.
void SyncProgramLanguage(bool mode);
void SyncLanguageValue(const std::string& value_name, bool mode);

// The module of the abbreviation (cut to four characters), else of its first
// two characters, made the resource module; nullptr when neither loads.
platform::ResourceModuleHandle LoadLanguageModule(const std::string& abbreviation);

// The value name of the running program: its full path.
std::string ProgramValueName();

}  // namespace orlo::common
