/*
 * Looks up an account and derives the operator's folders from its home.
 */
#include "setup/install_layout.h"

#include <pwd.h>

#include <vector>

#include "common/data_folder.h"

namespace orlo::setup {

std::optional<Account> LookupAccount(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown name returns 0 with a null result, so both are tested. The entry's strings lie in
    // the buffer; Account copies the home out before it goes.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return Account{name, entry.pw_uid, entry.pw_gid, entry.pw_dir};
}

std::string DesktopFolder(const Account& account) {
    return account.home + "/Desktop/";
}

std::string OperatorDataFolder(const Account& account) {
    return common::DataFolderFor({}, account.home);
}

}  // namespace orlo::setup
