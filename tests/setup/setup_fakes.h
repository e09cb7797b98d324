// Message boxes that record what the installer showed and answer its questions from a
// list (Yes when the list is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "setup/setup_messages.h"

namespace orlo::setup {

class RecordedMessages : public SetupMessages {
  public:
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void InformationBox(const std::string& text) override { information.push_back(text); }
    bool AskYesNo(const std::string& text, bool) override {
        questions.push_back(text);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> errors, information, questions;
    std::deque<bool> answers;
};

}  // namespace orlo::setup
