/*
 * Records an installed program in the registry store and takes the record away again. Both
 * functions build the key from kUninstallKey and the name, so a removal needs the same name that
 * the entry was written with.
 */
#include "setup/uninstall_entry.h"

#include "platform/qt/registry.h"

namespace orlo::setup {

using platform::RegistryRoot;

bool WriteUninstallEntry(const std::string& name, const std::string& icon,
                         const std::string& version, const std::string& publisher,
                         const std::string& uninstallCommand) {
    const std::string key = kUninstallKey + name;
    try {
        const RegistryRoot root = RegistryRoot::kLocalMachine;
        platform::WriteRegistryValue(root, key, "DisplayName", name);
        platform::WriteRegistryValue(root, key, "DisplayIcon", icon);
        platform::WriteRegistryValue(root, key, "DisplayVersion", version);
        platform::WriteRegistryValue(root, key, "UninstallString", uninstallCommand);
        platform::WriteRegistryValue(root, key, "Publisher", publisher);
        return true;
    } catch (const platform::RegistryError&) {
        // Some values may already be written when a later one fails. DeleteUninstallEntry swallows
        // its own RegistryError, so false is returned even when the removal fails too.
        DeleteUninstallEntry(name);
        return false;
    }
}

void DeleteUninstallEntry(const std::string& name) {
    try {
        platform::DeleteRegistryKey(platform::RegistryRoot::kLocalMachine, kUninstallKey + name);
    } catch (const platform::RegistryError&) {
    }
}

}  // namespace orlo::setup
