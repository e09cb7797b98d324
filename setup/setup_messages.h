// The message boxes of the installer, passed to its logic so that tests answer the
// questions and read what was shown; the wizard window implements them with Qt.
#pragma once

#include <string>

namespace orlo::setup {

class SetupMessages {
  public:
    virtual ~SetupMessages() = default;
    virtual void ErrorBox(const std::string& text) = 0;
    virtual void InformationBox(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text, bool defaultYes) = 0;
};

}  // namespace orlo::setup
