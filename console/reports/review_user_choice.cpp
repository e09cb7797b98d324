/*
 * Keeps the list of operators to choose from and the current choice, and puts a password question
 * in front of some choices. Show starts each round by locking again and rebuilding the list;
 * Select then works on that state.
 */
#include "console/reports/review_user_choice.h"

#include <algorithm>

#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

std::vector<std::string> BillUsers(Tdata& data) {
    return ReadRows<std::string>(
        data.sql(), "select distinct USERNAME from BILL order by USERNAME", {},
        [](engine::TZEMQuery& query) { return query.FieldByName("USERNAME").GetAsString(); });
}

ReviewUserChoice::ReviewUserChoice(bool ocn, std::string currentUser,
                                   std::function<bool()> askPassword)
    : ocn_(ocn), currentUser_(std::move(currentUser)), askPassword_(std::move(askPassword)) {}

// Looks for an exact match in the list, so entries_ must be filled before this is called.
std::optional<std::string> ReviewUserChoice::CurrentUserEntry() const {
    if (std::find(entries_.begin(), entries_.end(), currentUser_) == entries_.end()) {
        return std::nullopt;
    }
    return currentUser_;
}

void ReviewUserChoice::Show(std::vector<std::string> billUsers) {
    unlocked_ = false;
    entries_ = {kAllUsers};
    entries_.insert(entries_.end(), billUsers.begin(), billUsers.end());
    chosen_ = ocn_ ? CurrentUserEntry() : std::optional<std::string>(kAllUsers);
}

const std::optional<std::string>& ReviewUserChoice::Select(const std::string& entry) {
    // "*All*" also differs from the current operator and so needs the password too.
    if (ocn_ && !unlocked_ && entry != currentUser_) {
        if (askPassword_()) {
            unlocked_ = true;
        } else {
            chosen_ = CurrentUserEntry();
            return chosen_;
        }
    }
    // The entry is taken as given, without a check against entries_.
    chosen_ = entry;
    return chosen_;
}

}  // namespace orlo::console
