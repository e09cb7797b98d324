// Who the review shows, per showing of the window: "*All*" and every operator that wrote
// a bill; with "OCN" on the current operator is chosen first, and choosing anyone else
// asks for the password once per showing (a refusal returns to the current operator).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlo::console {

class Tdata;

inline constexpr char kAllUsers[] = "*All*";

// Every operator that wrote a bill, by name.
std::vector<std::string> BillUsers(Tdata& data);

class ReviewUserChoice {
  public:
    // AskPassword: true when the operator typed the password.
    ReviewUserChoice(bool ocn, std::string currentUser, std::function<bool()> askPassword);

    // A new showing: the list ("*All*" then the bills' operators) and the entry chosen
    // first (none when "OCN" is on and the current operator has no bills yet).
    void Show(std::vector<std::string> billUsers);
    const std::vector<std::string>& Entries() const { return entries_; }
    const std::optional<std::string>& Chosen() const { return chosen_; }

    // The operator picks an entry; what is chosen afterwards.
    const std::optional<std::string>& Select(const std::string& entry);

  private:
    std::optional<std::string> CurrentUserEntry() const;

    bool ocn_;
    std::string currentUser_;
    std::function<bool()> askPassword_;
    bool unlocked_ = false;
    std::vector<std::string> entries_;
    std::optional<std::string> chosen_;
};

}  // namespace orlo::console
