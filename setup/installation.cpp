/*
 * Installs and removes the server or the client: program files, database, shortcuts, registry
 * values and the installer's own copy. Steps that make something record it in manifest_, which is
 * saved after each item and later drives the removal. programFolder_ comes from the layout until a
 * detection replaces it with the folder found in the run value, so detection belongs before an
 * uninstall of programs kept elsewhere. Failures are mostly shown where they happen, and the
 * callers decide whether they stop the run.
 */
#include "setup/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/key_settings.h"
#include "common/language.h"
#include "common/version_text.h"
#include "platform/os/file_replace.h"
#include "platform/qt/registry.h"
#include "setup/database_installer.h"
#include "setup/durable_file.h"
#include "setup/setup_messages.h"
#include "setup/shell_link.h"
#include "setup/uninstall_entry.h"

namespace orlo::setup {
namespace {

using platform::RegistryRoot;
namespace fs = std::filesystem;

constexpr unsigned kProgramMode = 0755;
constexpr unsigned kDataMode = 0644;
constexpr unsigned kPrivateMode = 0600;
constexpr const char* kModuleExtensions[] = {".eng", ".csy"};

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the folder with its parents below `base`, giving the ones it makes to the account.
void MakeOwnedFolders(const std::string& base, const std::string& folder, const Account& owner) {
    fs::path path = base;
    // Walks down one part at a time: for base "/home/op" and folder "/home/op/Desktop/" the parts
    // are "Desktop" and an empty one, which is skipped. Only folders made here change owner;
    // existing ones keep theirs.
    for (const fs::path& part : fs::path(folder).lexically_relative(base)) {
        if (part.empty() || part == ".") continue;
        path /= part;
        if (mkdir(path.c_str(), 0755) == 0) {
            if (chown(path.c_str(), owner.uid, owner.gid) != 0) {
                throw fs::filesystem_error("cannot give the folder to " + owner.name, path,
                                           std::error_code(errno, std::generic_category()));
            }
        } else if (errno != EEXIST) {
            throw fs::filesystem_error("cannot create", path,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

}  // namespace

Installation::Installation(InstallSettings settings, SetupMessages& messages)
    : settings_(std::move(settings)), messages_(messages) {
    programFolder_ = settings_.layout.ProgramFolder();
    // Loads the record of an earlier run, so that items added without a new install extend it
    // instead of replacing it.
    if (Exists(ManifestPath())) manifest_ = InstallManifest::Parse(ReadText(ManifestPath()));
}

void Installation::ShowDiskError(const std::string& path) {
    std::string text = kDiskError;
    // kDiskError must contain "%s": without it find gives npos and replace throws.
    text.replace(text.find("%s"), 2, path);
    messages_.ErrorBox(text);
}

// Rewrites the whole record after every item, so a run that is cut short still leaves a list of
// what it made. If writing fails, the item stays in manifest_ and goes out with the next
// successful write.
void Installation::Record(const ManifestItem& item) {
    manifest_.Add(item);
    try {
        platform::ReplaceFileContents(ManifestPath(), manifest_.Text(), kDataMode);
    } catch (const std::exception&) {
        // without the setup folder the record waits for the next item
    }
}

bool Installation::EnsureFolder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // An existing folder is no error, but its mode is reset as well. The chmod also undoes what
    // the umask took from a new one.
    return !error && chmod(folder.c_str(), kProgramMode) == 0;
}

bool Installation::EnsureFile(const std::string& path, unsigned mode) {
    // Opened without O_TRUNC, so an existing file keeps its contents. The mode given here applies
    // only to a new file, hence the chmod.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0 || close(fd) != 0 || chmod(path.c_str(), mode) != 0) {
        ShowDiskError(path);
        return false;
    }
    return true;
}

bool Installation::CopyProgramFile(const std::string& name, const std::string& folder,
                                   unsigned mode) {
    try {
        CopyFileDurably(settings_.sourceFolder + name, folder + name, mode);
    } catch (const std::exception&) {
        ShowDiskError(folder);
        return false;
    }
    // Recorded only after the copy is in place, so a failed copy adds nothing to the removal list.
    Record({ManifestItem::kFile, folder + name, {}});
    return true;
}

// Shows its own error box; both installs ignore the result, so a missing language value does not
// fail them.
bool Installation::StoreLanguageValue(std::uint32_t locale, const std::string& programPath) {
    try {
        common::StoreProgramLanguage(locale, RegistryRoot::kLocalMachine, programPath);
        return true;
    } catch (const platform::RegistryError&) {
        messages_.ErrorBox(kRegistryError);
        return false;
    }
}

bool Installation::CopyProgram(const char* program) {
    if (!CopyProgramFile(program, programFolder_, kProgramMode)) return false;
    for (const char* extension : kModuleExtensions) {
        const std::string module = std::string(program) + extension;
        // The modules are optional: one absent from the source is skipped, but one that is present
        // and cannot be copied fails the program.
        if (!Exists(settings_.sourceFolder + module)) continue;
        if (!CopyProgramFile(module, programFolder_, kDataMode)) return false;
    }
    return true;
}

// The folder comes first, since the key settings are read from it and the database is created in
// it. The settings' password must be known before DatabaseInstaller is built, which takes it once
// for all its work.
bool Installation::CreateDatabase(const std::string& company, const std::string& password) {
    const Account& owner = settings_.operatorAccount;
    const std::string folder = OperatorDataFolder(owner);
    try {
        MakeOwnedFolders(owner.home, folder, owner);
        // Repeated for the folder itself because MakeOwnedFolders leaves an existing one
        // untouched.
        if (chmod(folder.c_str(), 0700) != 0 || chown(folder.c_str(), owner.uid, owner.gid) != 0) {
            throw fs::filesystem_error("cannot secure", folder,
                                       std::error_code(errno, std::generic_category()));
        }
    } catch (const std::exception& e) {
        messages_.ErrorBox(e.what());
        return false;
    }
    const common::KeySettings keys = common::ReadKeySettings(folder + common::kKeySettingsFileName);
    DatabaseInstaller database(folder, keys.DatabasePassword, messages_);
    if (!database.CreateOrUpgradeDatabase(company, password)) return false;
    // The files belong to the account running the installer until they are handed over here; the
    // operator's console needs them as its own. A first installation has no backup file, hence the
    // test.
    for (const std::string& file : {database.DatabasePath(), database.BackupPath()}) {
        if (!Exists(file)) continue;
        if (chown(file.c_str(), owner.uid, owner.gid) != 0 ||
            chmod(file.c_str(), kPrivateMode) != 0) {
            ShowDiskError(file);
            return false;
        }
    }
    return true;
}

// A failed menu entry does not prevent the desktop one; the result is true only when both were
// made. InstallServer ignores it, so shortcuts cannot fail an installation.
bool Installation::CreateShortcuts() {
    const std::string program = programFolder_ + kServerProgram;
    const Account& owner = settings_.operatorAccount;
    bool created = true;
    const std::string menuEntry = settings_.layout.ApplicationsFolder() + kShortcutFile;
    if (CreateShellLink(program, {}, {}, 0, program, {}, menuEntry)) {
        Record({ManifestItem::kFile, menuEntry, {}});
    } else {
        created = false;
    }
    const std::string desktopEntry = DesktopFolder(owner) + kShortcutFile;
    try {
        // Makes a missing desktop folder in the operator's name, so that it does not end up owned
        // by the installer's account.
        MakeOwnedFolders(owner.home, DesktopFolder(owner), owner);
    } catch (const std::exception&) {
        return false;
    }
    if (CreateShellLink(program, {}, {}, 0, program, {}, desktopEntry) &&
        chown(desktopEntry.c_str(), owner.uid, owner.gid) == 0) {
        Record({ManifestItem::kFile, desktopEntry, {}});
    } else {
        created = false;
    }
    return created;
}

// The uninstall entry points to the installer's copy, so it is written only after the program and
// its present modules are there. An earlier return leaves the installation without that entry but
// does not fail it.
void Installation::CopyInstaller(const char* name, const char* program) {
    const std::string folder = settings_.layout.SetupFolder();
    if (!CopyProgramFile(kSetupProgram, folder, kProgramMode)) return;
    for (const char* extension : kModuleExtensions) {
        const std::string module = std::string(kSetupProgram) + extension;
        if (Exists(settings_.sourceFolder + module) &&
            !CopyProgramFile(module, folder, kDataMode)) {
            return;
        }
    }
    if (WriteUninstallEntry(name, programFolder_ + program, settings_.version, settings_.publisher,
                            folder + kSetupProgram)) {
        Record({ManifestItem::kKey, kUninstallKey + std::string(name), {}});
    }
}

// Only the program files and the database decide the result; the steps after them are attempted
// without a check. The record starts empty, so WriteRunValue has to come after this call or its
// items would be missing from the list.
bool Installation::InstallServer(const std::string& company, const std::string& password) {
    manifest_ = {};
    // Made first because the record is kept there. A folder that cannot be made is not reported
    // here; the copy into it then fails and shows the box.
    if (EnsureFolder(settings_.layout.SetupFolder())) {
        Record({ManifestItem::kFolder, settings_.layout.SetupFolder(), {}});
    }
    if (EnsureFolder(programFolder_)) Record({ManifestItem::kFolder, programFolder_, {}});
    if (!CopyProgram(kServerProgram)) return false;
    if (!CreateDatabase(company, password)) return false;
    CreateShortcuts();
    StoreLanguageValue(settings_.locale, programFolder_ + kServerProgram);
    CopyInstaller(kServerName, kServerProgram);
    return true;
}

// Follows the server's order, with a configuration file in place of the database and shortcuts.
// The configuration folder and orlo.ini are not recorded, so an uninstall leaves them and a later
// installation finds the old settings.
bool Installation::InstallClient() {
    manifest_ = {};
    if (EnsureFolder(settings_.layout.SetupFolder())) {
        Record({ManifestItem::kFolder, settings_.layout.SetupFolder(), {}});
    }
    if (EnsureFolder(programFolder_)) Record({ManifestItem::kFolder, programFolder_, {}});
    if (!CopyProgram(kClientProgram)) return false;
    EnsureFolder(settings_.layout.ConfigFolder());
    if (!EnsureFile(settings_.layout.ConfigFolder() + "orlo.ini", kDataMode)) return false;
    StoreLanguageValue(settings_.locale, programFolder_ + kClientProgram);
    CopyInstaller(kClientName, kClientProgram);
    return true;
}

std::string Installation::AutostartFile(const char* program) const {
    return settings_.layout.AutostartFolder() + program + ".desktop";
}

// Writes two things: the registry value, from which Detect later learns the program's path, and
// the desktop file in the autostart folder. Each is recorded as soon as it exists, so if the
// second fails the first is still on the removal list.
bool Installation::WriteRunValue(const char* name, const char* program) {
    const std::string path = programFolder_ + program;
    try {
        platform::WriteRegistryValue(RegistryRoot::kLocalMachine, kRunKey, name, path);
    } catch (const platform::RegistryError&) {
        messages_.ErrorBox(kRegistryError);
        return false;
    }
    Record({ManifestItem::kValue, kRunKey, name});
    const std::string entry = AutostartFile(program);
    if (!CreateShellLink(path, {}, {}, 0, path, {}, entry)) {
        ShowDiskError(entry);
        return false;
    }
    Record({ManifestItem::kFile, entry, {}});
    return true;
}

// False when the key is missing, when the registry raises an error or when DeleteRegistryValue
// itself says so. In that last case the autostart file has still been removed. The missing key is
// shown only on request, which Uninstall makes for the server and not for the client.
bool Installation::DeleteRunValue(const char* name, const char* program, bool reportMissingKey) {
    if (!platform::RegistryKeyExists(RegistryRoot::kLocalMachine, kRunKey)) {
        if (reportMissingKey) messages_.ErrorBox(kRegistryError);
        return false;
    }
    bool deleted;
    try {
        deleted = platform::DeleteRegistryValue(RegistryRoot::kLocalMachine, kRunKey, name);
    } catch (const platform::RegistryError&) {
        messages_.ErrorBox(kRegistryError);
        return false;
    }
    std::error_code ignored;
    fs::remove(AutostartFile(program), ignored);
    return deleted;
}

// The run value doubles as the sign of an installation; a missing and an empty one both mean none.
// A value of "/opt/orlo/prog" sets programFolder_ to "/opt/orlo/", which the uninstall methods
// then use. Only the server's version is read, with a fixed text when the file gives none.
bool Installation::Detect(const char* name) {
    const std::string path =
        platform::ReadRegistryValue(RegistryRoot::kLocalMachine, kRunKey, name).value_or("");
    if (path.empty()) return false;
    programFolder_ = fs::path(path).parent_path().string() + "/";
    if (std::string(name) == kServerName) {
        installedVersion_ = common::GetFileVersionText(path);
        if (installedVersion_.empty()) installedVersion_ = kUnknownVersion;
    }
    return true;
}

bool Installation::DetectServer() {
    return Detect(kServerName);
}
bool Installation::DetectClient() {
    return Detect(kClientName);
}

// Stands in for the record when no manifest file exists, by listing what an installation usually
// makes. Some entries may not exist, such as absent modules; RemoveItems accepts missing files. It
// depends on programFolder_, so the folder must be known by then.
InstallManifest Installation::StandardItems(const char* name, const char* program) const {
    InstallManifest items;
    const std::string setupFolder = settings_.layout.SetupFolder();
    items.Add({ManifestItem::kFolder, setupFolder, {}});
    items.Add({ManifestItem::kFolder, programFolder_, {}});
    for (const std::string& suffix : {std::string(), std::string(".eng"), std::string(".csy")}) {
        items.Add({ManifestItem::kFile, programFolder_ + program + suffix, {}});
        items.Add({ManifestItem::kFile, setupFolder + kSetupProgram + suffix, {}});
    }
    if (std::string(program) == kServerProgram) {
        items.Add({ManifestItem::kFile, settings_.layout.ApplicationsFolder() + kShortcutFile, {}});
        items.Add(
            {ManifestItem::kFile, DesktopFolder(settings_.operatorAccount) + kShortcutFile, {}});
    }
    items.Add({ManifestItem::kValue, kRunKey, name});
    items.Add({ManifestItem::kFile, AutostartFile(program), {}});
    items.Add({ManifestItem::kKey, kUninstallKey + std::string(name), {}});
    return items;
}

// Works in three steps: files and registry items, then the manifest file, then the folders. A
// failure does not stop it; the item goes to notRemoved_ and the rest continues.
void Installation::RemoveItems(const InstallManifest& manifest) {
    for (const ManifestItem& item : manifest.Items()) {
        switch (item.kind) {
            case ManifestItem::kFile:
                // A file already gone counts as removed. On Linux unlink also works on a program
                // that is running, such as the installer's own copy.
                if (unlink(item.path.c_str()) != 0 && errno != ENOENT) {
                    notRemoved_.push_back(item.path);
                }
                break;
            case ManifestItem::kValue:
                try {
                    platform::DeleteRegistryValue(RegistryRoot::kLocalMachine, item.path,
                                                  item.name);
                } catch (const platform::RegistryError&) {
                    notRemoved_.push_back(item.path + "\\" + item.name);
                }
                break;
            case ManifestItem::kKey:
                try {
                    platform::DeleteRegistryKey(RegistryRoot::kLocalMachine, item.path);
                } catch (const platform::RegistryError&) {
                    notRemoved_.push_back(item.path);
                }
                break;
            case ManifestItem::kFolder:
                // Left for the second loop, as a folder can go only after its files.
                break;
        }
    }
    // The manifest is not an item of its own list, and while it exists its folder is not empty.
    std::error_code ignored;
    fs::remove(ManifestPath(), ignored);
    // Folders last, the latest made first; one that still holds files keeps them.
    const auto& items = manifest.Items();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (item->kind != ManifestItem::kFolder) continue;
        // A folder with other files in it is left without being reported; systems may give either
        // ENOTEMPTY or EEXIST for that.
        if (rmdir(item->path.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY &&
            errno != EEXIST) {
            notRemoved_.push_back(item->path);
        }
    }
}

// The run value goes first and acts as a gate: if it cannot be deleted, no recorded item is
// touched. The record is read again from the disk, and StandardItems is used only when there is no
// such file.
bool Installation::Uninstall(const char* name, const char* program) {
    notRemoved_.clear();
    if (!DeleteRunValue(name, program, std::string(name) == kServerName)) return false;
    RemoveItems(Exists(ManifestPath()) ? InstallManifest::Parse(ReadText(ManifestPath()))
                                       : StandardItems(name, program));
    DeleteUninstallEntry(name);
    // Emptied so that a later Record does not write the removed items back.
    manifest_ = {};
    return true;
}

bool Installation::UninstallServer() {
    return Uninstall(kServerName, kServerProgram);
}
bool Installation::UninstallClient() {
    return Uninstall(kClientName, kClientProgram);
}

}  // namespace orlo::setup
