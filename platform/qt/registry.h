// Stand-in for the registry: text values under keys, in a machine scope and a
// user scope, each one INI file. Key paths use "\" between their parts
// ("\Software\Borland\Locales"); a value name is any text, a full file path
// included, and is stored escaped so that it reads back exactly.
// Default files: <system config folder>/orlo/registry.ini for the machine,
// <user config folder>/orlo/registry.ini for the user.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace orlo::platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// A value that could not be written.
class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The value, or nothing when the key or the value is missing or the store
// cannot be read.
std::optional<std::string> ReadRegistryValue(RegistryRoot root, const std::string& key,
                                             const std::string& name);

// Whether the key holds any value (an INI file keeps no empty keys).
bool RegistryKeyExists(RegistryRoot root, const std::string& key);

// Creates the key when missing and sets the value; throws RegistryError when
// the store cannot be written.
void WriteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name,
                        const std::string& value);

// Removes the value; true when it existed and is gone. Throws RegistryError when the
// store cannot be written.
bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name);

// Removes the key with its values and subkeys; throws RegistryError when the store
// cannot be written.
void DeleteRegistryKey(RegistryRoot root, const std::string& key);

// Makes a scope use the INI file at `path` (tests use temporary stores); an
// empty path returns to the default file.
void OverrideRegistryFile(RegistryRoot root, std::string path);

}  // namespace orlo::platform
