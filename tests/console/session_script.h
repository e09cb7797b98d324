// A seeded, repeatable day in the room: four computers, logins with every
// limit kind and cards, logouts, undos, page counts, ticks, payments and the
// passing of time. Run twice from the same seed it makes the same calls with
// the same clock, so the saved rows of one run are a model for another.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "session_rig.h"

namespace orlo::console::test {

struct ScriptStep {
    enum Op { kWait, kLogin, kLogout, kUndo, kPagesMono, kPagesColor, kTick, kPay, kChange };
    Op op = kWait;
    int computer = 0;
    int a = 0;
    int b = 0;
};

inline const std::vector<std::string> kScriptComputers{"PC1", "PC2", "PC10", "Bar"};
// CARD rows 1 to 6 and their balances in minutes.
inline const std::vector<std::int32_t> kScriptCardBalances{30, 20, 0, 45, 10, 60};

inline std::vector<ScriptStep> MakeScript(unsigned seed, int steps) {
    std::mt19937 random(seed);
    std::vector<ScriptStep> script;
    for (int i = 0; i < steps; ++i) {
        ScriptStep step;
        step.op = static_cast<ScriptStep::Op>(random() % 9);
        step.computer = static_cast<int>(random() % kScriptComputers.size());
        step.a = static_cast<int>(random() % 1000);
        step.b = static_cast<int>(random() % 1000);
        script.push_back(step);
    }
    return script;
}

// The card ids whose bits are set in `bits` (cards 1 to 6).
inline std::vector<std::int32_t> ScriptCards(int bits) {
    std::vector<std::int32_t> ids;
    for (int card = 1; card <= 6; ++card)
        if (bits & (1 << (card - 1))) ids.push_back(card);
    return ids;
}

inline SessionTerms ScriptTerms(const ScriptStep& step) {
    SessionTerms terms;
    terms.limit_kind = static_cast<std::uint8_t>(step.a % 4);
    if (terms.limit_kind == kTimeLimit)
        terms.limit_value = common::Money::FromUnits(10 + step.b % 50);
    if (terms.limit_kind == kMoneyLimit)
        terms.limit_value = common::Money::FromUnits(5 + step.b % 40);
    terms.card_ids = ScriptCards(step.b % 64);
    terms.discount = {step.a % 3 == 0 ? "Club" : "", common::Money::FromUnits(step.a % 3 * 5)};
    terms.customer_name = step.b % 2 == 0 ? "Eva" : "";
    return terms;
}

// Connects the script's computers; nothing is saved yet.
inline void OpenScriptRoom(SessionRig& rig) {
    for (const std::string& name : kScriptComputers) rig.Connect(name);
}

inline void RunScriptStep(SessionRig& rig, const ScriptStep& step) {
    tcomputer& computer = *rig.sessions.FindComputer(kScriptComputers[step.computer]);
    switch (step.op) {
        case ScriptStep::kWait:
            rig.clock.Advance(step.a % 20 * 60 + step.b % 60);
            break;
        case ScriptStep::kLogin:
            rig.sessions.LoginComputer(computer, ScriptTerms(step), 0);
            break;
        case ScriptStep::kLogout:
            rig.sessions.LogoutComputer(computer, step.a % 2 == 0);
            break;
        case ScriptStep::kUndo:
            rig.sessions.UndoLogout(computer);
            break;
        case ScriptStep::kPagesMono:
            rig.sessions.AddPagesMono(computer, step.a % 5);
            break;
        case ScriptStep::kPagesColor:
            rig.sessions.AddPagesColor(computer, step.a % 3);
            break;
        case ScriptStep::kTick:
            for (int i = 0; i <= step.a % 4; ++i) rig.sessions.Tick();
            break;
        case ScriptStep::kPay:
            // What payment does to the computer (its bill's own steps aside).
            if (IsRunning(computer) || computer.bill_number == 0) break;
            computer.bill_number = 0;
            computer.cards.clear();
            computer.customer_name.clear();
            rig.sessions.SaveComputerState(computer);
            break;
        case ScriptStep::kChange:
            if (IsRunning(computer)) rig.sessions.ChangeSession(computer, ScriptTerms(step));
            break;
    }
    for (RecordingConnection& connection : rig.connections) connection.lines.clear();
}

}  // namespace orlo::console::test
