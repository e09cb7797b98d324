// The installer's message boxes on the screen: the platform's error and question boxes
// and an information box above the stay-on-top windows.
#pragma once

#include "setup/setup_messages.h"

namespace orlo::setup {

class ScreenMessages final : public SetupMessages {
  public:
    void ErrorBox(const std::string& text) override;
    void InformationBox(const std::string& text) override;
    bool AskYesNo(const std::string& text, bool defaultYes) override;
};

}  // namespace orlo::setup
