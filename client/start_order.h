// What the program `orlo` does at start, decided from its switches, whether
// the user is an administrator, whether another copy runs and the answer to
// the administrator question. A switch is an argument "/NAME" or "-NAME" in
// any case.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlo::client {

bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name);

enum class StartChoice { kEnd, kConfigWindow, kLockWindow };

struct StartFacts {
    bool admin_switch = false;   // "ADMIN"
    bool config_switch = false;  // "CONFIG"
    bool is_admin = false;
    bool other_copy_runs = false;
};

// Without ADMIN: another copy ends this one silently; an administrator is
// asked (through `ask`) and ends unless the answer is Yes, which opens the
// configuration window. CONFIG also opens it; otherwise the lock window.
StartChoice ChooseStart(const StartFacts& facts, const std::function<bool()>& ask);

// The administrator question.
std::string AdminQuestionText();

}  // namespace orlo::client
