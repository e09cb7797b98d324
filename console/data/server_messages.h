// The console's three message boxes, as the logic of every folder asks for them: the
// program fills the interface with its windows at start-up, tests with stand-ins.
#pragma once

#include <string>

namespace orlo::console {

class ServerMessages {
  public:
    virtual ~ServerMessages() = default;
    virtual void ErrorBox(const std::string& text) = 0;
    virtual void InformationBox(const std::string& text) = 0;
    // True for "Yes"; the default button is "No" unless defaultYes.
    virtual bool ConfirmationBox(const std::string& text, bool defaultYes) = 0;
};

}  // namespace orlo::console
