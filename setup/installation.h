// The installation and removal of the console or the client under an InstallLayout.
// Every item an installation makes is recorded in the manifest in the setup folder
// (written after each item), and removal takes away what the manifest names (or, without
// one, what a complete installation makes), keeping orlo.ini, the console's database and
// the language values. Modes: programs and folders 0755, data 0644, owned by the
// installing user (root); the console's database 0600, owned by the operator.
// Failures show their error boxes and make a step return false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/install_layout.h"
#include "setup/install_manifest.h"

namespace orlo::setup {

class SetupMessages;

inline constexpr char kRunKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kServerName[] = "OrloServer";
inline constexpr char kClientName[] = "OrloClient";
inline constexpr char kServerProgram[] = "orlosrv";
inline constexpr char kClientProgram[] = "orlo";
inline constexpr char kSetupProgram[] = "setup";
inline constexpr char kShortcutFile[] = "Orlo Server.desktop";
inline constexpr char kManifestFile[] = "orlo-setup.manifest";
inline constexpr char kRegistryError[] = "Error writing to system registry";
inline constexpr char kDiskError[] = "Error writing to disk %s";
inline constexpr char kUnknownVersion[] = "?.?.?.?";

struct InstallSettings {
    InstallLayout layout;
    // The folder holding the programs to install (the installer's own).
    std::string sourceFolder;
    // Owner of the console's database and desktop entry.
    Account operatorAccount;
    std::uint32_t locale = 0;
    // The console version shown in the uninstall entry, and the publisher (web address).
    std::string version;
    std::string publisher;
};

class Installation {
  public:
    Installation(InstallSettings settings, SetupMessages& messages);

    bool InstallServer(const std::string& company, const std::string& password);
    bool InstallClient();
    bool UninstallServer();
    bool UninstallClient();

    bool WriteServerRunValue() { return WriteRunValue(kServerName, kServerProgram); }
    bool WriteClientRunValue() { return WriteRunValue(kClientName, kClientProgram); }

    // Whether the program's Run value is set; the program folder becomes its folder.
    bool DetectServer();
    bool DetectClient();
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& InstalledVersion() const { return installedVersion_; }

    // What the last removal could not take away.
    const std::vector<std::string>& NotRemoved() const { return notRemoved_; }

    bool CopyProgramFile(const std::string& name, const std::string& folder, unsigned mode);
    bool EnsureFile(const std::string& path, unsigned mode);
    bool EnsureFolder(const std::string& folder);
    bool StoreLanguageValue(std::uint32_t locale, const std::string& programPath);

    std::string ManifestPath() const { return settings_.layout.SetupFolder() + kManifestFile; }

  private:
    bool Detect(const char* name);
    bool WriteRunValue(const char* name, const char* program);
    bool DeleteRunValue(const char* name, const char* program, bool reportMissingKey);
    std::string AutostartFile(const char* program) const;
    // The program with its two language modules (a module the source lacks is skipped).
    bool CopyProgram(const char* program);
    bool CreateDatabase(const std::string& company, const std::string& password);
    bool CreateShortcuts();
    // The installer's copy and the uninstall entry: their failure ends an installation
    // as successful.
    void CopyInstaller(const char* name, const char* program);
    bool Uninstall(const char* name, const char* program);
    // A complete installation's items, for a removal without a manifest.
    InstallManifest StandardItems(const char* name, const char* program) const;
    void Record(const ManifestItem& item);
    void RemoveItems(const InstallManifest& manifest);
    void ShowDiskError(const std::string& path);

    InstallSettings settings_;
    SetupMessages& messages_;
    std::string programFolder_;
    std::string installedVersion_;
    InstallManifest manifest_;
    std::vector<std::string> notRemoved_;
};

}  // namespace orlo::setup
