// An installation root in a temporary folder for the installer's tests: the programs to
// install in src/, the registry store in the root, an operator whose home is in the
// root (owned by "nobody" when the tests run as root, so that owners show), and the tree
// of the root as (path, kind, mode, owner) rows.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/qt/registry.h"
#include "setup/installation.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::setup::test {

struct TreeEntry {
    char kind;  // 'f' file, 'd' folder
    unsigned mode;
    uid_t owner;
    bool operator==(const TreeEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TreeEntry& e) {
    return out << e.kind << " " << std::oct << e.mode << std::dec << " uid " << e.owner;
}

class InstallRig {
  public:
    InstallRig() {
        for (const char* name : {"orlosrv", "orlosrv.eng", "orlosrv.csy", "orlo", "orlo.eng",
                                 "orlo.csy", "setup", "setup.eng", "setup.csy"}) {
            std::filesystem::create_directories(Source());
            orlo::test::WriteFileBytes(Source() + name, std::string("bytes of ") + name);
        }
        platform::OverrideRegistryFile(platform::RegistryRoot::kLocalMachine,
                                       root.File("machine-registry.ini"));
        platform::OverrideRegistryFile(platform::RegistryRoot::kCurrentUser,
                                       root.File("user-registry.ini"));
        operatorAccount = {"operator", geteuid() == 0 ? 65534u : geteuid(),
                           geteuid() == 0 ? 65534u : getegid(), root.File("home/operator")};
        std::filesystem::create_directories(operatorAccount.home);
        if (chown(operatorAccount.home.c_str(), operatorAccount.uid, operatorAccount.gid) != 0) {
            throw std::runtime_error("cannot give the home folder away");
        }
    }
    ~InstallRig() {
        platform::OverrideRegistryFile(platform::RegistryRoot::kLocalMachine, {});
        platform::OverrideRegistryFile(platform::RegistryRoot::kCurrentUser, {});
    }

    std::string Root() const { return root.Path() + "/"; }
    std::string Source() const { return root.File("src/"); }
    InstallSettings Settings() const {
        return {InstallLayout{Root()}, Source(), operatorAccount, 1029, "1.2.3.4",
                "https://orlo.example"};
    }

    // Every path under the root but the sources and the registry stores.
    std::map<std::string, TreeEntry> Tree() const {
        std::map<std::string, TreeEntry> tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
            const std::string path = entry.path().string().substr(root.Path().size() + 1);
            if (path.rfind("src", 0) == 0 || path.find("registry.ini") != std::string::npos) {
                continue;
            }
            struct stat status {};
            lstat(entry.path().c_str(), &status);
            tree[path] = {S_ISDIR(status.st_mode) ? 'd' : 'f', status.st_mode & 07777u,
                          status.st_uid};
        }
        return tree;
    }

    static unsigned Mode(const std::string& path) {
        struct stat status {};
        lstat(path.c_str(), &status);
        return status.st_mode & 07777u;
    }

    std::string Value(const std::string& key, const std::string& name) const {
        return platform::ReadRegistryValue(platform::RegistryRoot::kLocalMachine, key, name)
            .value_or("<missing>");
    }

    orlo::test::TempFolder root;
    Account operatorAccount;
};

}  // namespace orlo::setup::test
