// The console's message boxes on the screen: the error and question boxes of the
// platform layer (the question's answerer replaceable by tests), and an information box
// shown above the stay-on-top windows.
#pragma once

#include "console/commands/server_main.h"

namespace orlo::console {

class ScreenMessages final : public ServerMessages {
  public:
    void ErrorBox(const std::string& text) override;
    void InformationBox(const std::string& text) override;
    bool ConfirmationBox(const std::string& text, bool defaultYes) override;
};

}  // namespace orlo::console
