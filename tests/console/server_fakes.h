// Stand-ins for the main window's logic: message boxes that answer from a script and
// record what they were asked; the engine started before a fixture's data module.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/commands/server_main.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"

namespace orlo::console::test {

// The engine and its SQL layer, started before any query component is made.
struct EngineStarted {
    EngineStarted() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }
};

class ScriptedMessages final : public ServerMessages {
  public:
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void InformationBox(const std::string& text) override { information.push_back(text); }
    bool ConfirmationBox(const std::string& text, bool defaultYes) override {
        questions.push_back(text);
        EXPECT_FALSE(defaultYes) << "the console's questions default to No";
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<bool> answers;
    std::vector<std::string> errors, information, questions;
};

}  // namespace orlo::console::test
