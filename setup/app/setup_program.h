// The installer program: the engine started, the wizard over the real system (root
// rights, close requests to the running programs, the login manager's reboot) and its
// window. Options: --root DIR installs under DIR instead of "/" (the registry store then
// lives there too); --operator NAME names the account that owns the console's database
// and desktop entry (default: the account that ran sudo).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlo::setup {

struct SetupOptions {
    std::string root = "/";
    std::string operatorName;
};

// The options of the arguments (after the program name); nothing when one is unknown
// or lacks its value.
std::optional<SetupOptions> ParseSetupOptions(const std::vector<std::string>& arguments,
                                              const std::string& sudoUser);

int RunSetupProgram(int argc, char** argv);

}  // namespace orlo::setup
