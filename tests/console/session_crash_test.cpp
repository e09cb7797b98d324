// Sessions over a real database file: a console child killed (SIGKILL) at a
// random point of its logins, logouts, page counts and payments leaves the
// COMPUTER rows exactly as after its last finished step or the one it was in,
// and a restarted console restores every computer and session from them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "session_script.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using Rows = std::map<std::string, std::string>;

class SessionDatabase : public ::testing::Test {
  protected:
    SessionDatabase() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        Tdata data = Open();
        data.CreateIfMissing();
        for (std::size_t i = 0; i < test::kScriptCardBalances.size(); ++i) {
            data.RunSQL(
                "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE)",
                false,
                {{"CID", SqlInt(static_cast<std::int64_t>(i + 1))},
                 {"CREATED", SqlDateTime(46000)},
                 {"DESCRIPTION", SqlText("card")},
                 {"AMOUNT", SqlInt(60)},
                 {"BALANCE", SqlInt(test::kScriptCardBalances[i])}});
        }
    }

    // One module at a time: the database component's name is process-wide.
    Tdata Open() const {
        return Tdata(folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"), "secret");
    }

    Rows ReadRows() const {
        Tdata data = Open();
        DataComputerRows rows(data);
        const auto read = rows.ReadComputerRows();
        return {read.begin(), read.end()};
    }

    // The rows the script leaves after its first `steps` steps, computed in
    // memory.
    static Rows ModelRows(const std::vector<test::ScriptStep>& script, std::size_t steps) {
        test::SessionRig model;
        for (std::size_t i = 0; i < test::kScriptCardBalances.size(); ++i)
            model.rows.cards[static_cast<std::int32_t>(i + 1)] = {"card", 60,
                                                                  test::kScriptCardBalances[i]};
        test::OpenScriptRoom(model);
        for (std::size_t i = 0; i < steps && i < script.size(); ++i)
            test::RunScriptStep(model, script[i]);
        return model.rows.computers;
    }

    orlo::test::TempFolder folder;
};

TEST_F(SessionDatabase, KilledConsoleRestoresWhatItCommitted) {
    constexpr int kSteps = 90;
    for (const unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<test::ScriptStep> script = test::MakeScript(seed, kSteps);
        const int kill_after = 5 + static_cast<int>(random() % (kSteps - 15));
        const auto delay = std::chrono::microseconds(random() % 4000);

        orlo::test::ForkedChild console([&](const orlo::test::ChildChannel& channel) {
            Tdata data = Open();
            DataComputerRows rows(data);
            test::SessionRig rig(DefaultConsoleConfig(), &rows);
            test::OpenScriptRoom(rig);
            for (const test::ScriptStep& step : script) {
                test::RunScriptStep(rig, step);
                channel.Send('s');
            }
            return 0;
        });
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(kill_after) && console.Receive() == 's') ++done;
        std::this_thread::sleep_for(delay);
        console.Kill();
        console.Wait();
        while (console.Receive() == 's') ++done;

        const Rows committed = ReadRows();
        const Rows after_done = ModelRows(script, done);
        const Rows after_next = ModelRows(script, done + 1);
        EXPECT_TRUE(committed == after_done || committed == after_next)
            << "killed after step " << done;

        // A restarted console restores each computer as its row holds it.
        Tdata data = Open();
        DataComputerRows rows(data);
        test::SessionRig restarted(DefaultConsoleConfig(), &rows);
        restarted.sessions.LoadComputers();
        EXPECT_EQ(restarted.sessions.computers().size(), committed.size());
        for (const auto& [name, state] : committed) {
            const tcomputer* computer = restarted.sessions.FindComputer(name);
            ASSERT_NE(computer, nullptr) << name;
            EXPECT_EQ(ComputerStateText(*computer), state) << name;
        }
        // The next seed starts from an empty room.
        data.RunSQL("delete from COMPUTER", false);
    }
}

// The rows through the data module: a removed computer's row goes, a row of
// a computer this run never restored stays.
TEST_F(SessionDatabase, RemovingDeletesOnlyTheRemovedRow) {
    Tdata data = Open();
    DataComputerRows rows(data);
    data.SaveComputerRow("Ghost", "Login=46000.5\r\nBillNo=-3\r\n");
    test::SessionRig rig(DefaultConsoleConfig(), &rows);
    auto [computer, connection] = rig.Connect("PC1");
    rig.Login(*computer, kCardLimit, {}, {1, 3, 9});
    ASSERT_EQ(computer->cards.size(), 1u);  // card 3 has no minutes, 9 is no card
    EXPECT_EQ(computer->cards[0].balance, 30);
    rig.clock.Advance(60);
    rig.sessions.LogoutComputer(*computer, false);
    computer->bill_number = 0;
    computer->connection = nullptr;
    ASSERT_TRUE(rig.sessions.RemoveComputer(*computer));
    const auto read = rows.ReadComputerRows();
    EXPECT_EQ(Rows(read.begin(), read.end()), (Rows{{"Ghost", "Login=46000.5\r\nBillNo=-3\r\n"}}));
}

}  // namespace
}  // namespace orlo::console
