// Where an installation puts everything, derived from one root ("/" on a real system, a
// temporary folder in tests): the programs in opt/orlo/, the installer's copy in
// opt/orlo-setup/, the client's orlo.ini in etc/orlo/, autostart entries in
// etc/xdg/autostart/, menu entries in usr/share/applications/, and the sockets of running
// programs under run/user/. The operator's account owns the console's database (in its
// data folder) and the desktop entry on its desktop.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace orlo::setup {

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;  // no trailing "/"
};

// The account of that name from the system's user database.
std::optional<Account> LookupAccount(const std::string& name);

struct InstallLayout {
    std::string root;  // ends with "/"

    std::string ProgramFolder() const { return root + "opt/orlo/"; }
    std::string SetupFolder() const { return root + "opt/orlo-setup/"; }
    std::string ConfigFolder() const { return root + "etc/orlo/"; }
    std::string AutostartFolder() const { return root + "etc/xdg/autostart/"; }
    std::string ApplicationsFolder() const { return root + "usr/share/applications/"; }
    std::string RuntimeUsersFolder() const { return root + "run/user/"; }
};

// The account's desktop folder, with "/".
std::string DesktopFolder(const Account& account);
// The account's data folder (the console's), with "/".
std::string OperatorDataFolder(const Account& account);

}  // namespace orlo::setup
