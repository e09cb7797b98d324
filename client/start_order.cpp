/*
 * Turns the facts gathered at start into one choice of window or exit, and supplies the switch
 * test and the question text that go with it.
 */
#include "client/start_order.h"

#include "platform/os/command_line.h"
#include "platform/qt/resource_module.h"

namespace orlo::client {

bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name) {
    return platform::HasSwitch(arguments, name);
}

StartChoice ChooseStart(const StartFacts& facts, const std::function<bool()>& ask) {
    if (!facts.admin_switch) {
        // Tested before the administrator question, so a second copy ends without asking anything.
        // With ADMIN both tests are skipped, and only CONFIG decides which window opens.
        if (facts.other_copy_runs) return StartChoice::kEnd;
        if (facts.is_admin) return ask() ? StartChoice::kConfigWindow : StartChoice::kEnd;
    }
    return facts.config_switch ? StartChoice::kConfigWindow : StartChoice::kLockWindow;
}

std::string AdminQuestionText() {
    return platform::ResourceText(
        platform::kCommonTextContext,
        "Can not run the Orlo Client while you are logged on as an administrator\r\n"
        "Logoff and logon as an different user and run the program again\r\n\r\n"
        "Do you want to run the configuration program now?");
}

}  // namespace orlo::client
