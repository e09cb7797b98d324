// The operator dialogs' logic: the password prompt and change through the salted verifier
// (CONFIG and the clients never see the clear text), the message's refusals, its count
// and its length limit against the client's line limit, "Delete all data" against
// database dumps and the backup file, and the price test over the hand-worked prices.
#include "console/commands/operator_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/password_verifier.h"
#include "common/system_names.h"
#include "console_data_rig.h"
#include "engine/components/database.h"
#include "price_cases.h"
#include "server_fakes.h"
#include "session_rig.h"
#include "tests/support/file_bytes.h"

namespace orlo::console {
namespace {

using common::Money;

// Each row pairs a typed text with a stored one. With nothing stored only the empty text passes,
// case matters, and the last row shows that a clear text in the store is not accepted as a
// verifier, even when the same text is typed.
TEST(OperatorDialogsTest, PasswordPrompt) {
    const std::string verifier = common::MakePasswordVerifier("Secret", 1000);
    const struct {
        const char* typed;
        const std::string stored;
        bool accepted;
    } cases[] = {
        {"", "", true},
        {"x", "", false},
        {"Secret", verifier, true},
        {"secret", verifier, false},
        {"", verifier, false},
        {"Secret", "Secret", false},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so the error count below belongs to this case alone: none when
        // accepted, exactly one when refused.
        test::ScriptedMessages messages;
        EXPECT_EQ(PasswordPromptOk(c.typed, c.stored, messages), c.accepted) << c.typed;
        EXPECT_EQ(messages.errors.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(messages.errors[0], "Invalid password");
        }
    }
}

TEST(OperatorDialogsTest, ChangePasswordStoresAndSendsTheVerifier) {
    test::SessionRig rig;
    test::ConsoleDataRig data;
    test::ScriptedMessages messages;
    auto [online, online_lines] = rig.Connect("PC1");
    auto [offline, offline_lines] = rig.Connect("PC2");
    // The session stays in the list without a connection, which is how this test models a computer
    // that is known but offline.
    offline->connection = nullptr;
    // The two entries differ only in case, and that is enough for a refusal.
    EXPECT_FALSE(
        ChangePassword("new", "New", rig.config, *data.data, rig.sessions, rig.sender, messages));
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Incorrect password confirmation"});
    EXPECT_TRUE(
        ChangePassword("new", "new", rig.config, *data.data, rig.sessions, rig.sender, messages));
    const std::string stored = data.data->ReadConfigText("Password", "?");
    EXPECT_TRUE(common::CheckPassword("new", stored)) << "CONFIG holds the verifier";
    EXPECT_EQ(stored.find("new"), std::string::npos);
    // CONFIG, the configuration in memory and the line sent to the client must hold the very same
    // string. A verifier made anew for one of them would differ from the others, because it is
    // salted.
    EXPECT_EQ(rig.config.Password, stored);
    EXPECT_EQ(online_lines->Take(), std::vector<std::string>{"PASSWORD " + stored});
    EXPECT_TRUE(offline_lines->Take().empty()) << "an offline computer gets it when it connects";
    // A single entry after two attempts also shows that the refused one reported no success.
    EXPECT_EQ(messages.information, std::vector<std::string>{"Password has been changed"});

    // An empty password is stored as empty text, not as a verifier of it, which matches the first
    // row of the PasswordPrompt cases.
    EXPECT_TRUE(ChangePassword("", "", rig.config, *data.data, rig.sessions, rig.sender, messages));
    EXPECT_EQ(data.data->ReadConfigText("Password", "?"), "");
    EXPECT_TRUE(PasswordMatches("", rig.config.Password)) << "an empty password stays valid";
}

// Walks one dialog through its refusals and then a send. The errors are not cleared between the
// steps, so the list compared later also proves their order: nobody logged in, nothing checked, no
// text.
TEST(OperatorDialogsTest, MessageToCustomers) {
    test::SessionRig rig;
    test::ScriptedMessages messages;
    auto [free, free_lines] = rig.Connect("PC1");
    auto [running, running_lines] = rig.Connect("PC2");
    auto [other, other_lines] = rig.Connect("PC3");
    rig.config.Message = "Closing at ten";
    MessageSend send(rig.config, rig.sessions, messages, "DESK");
    send.OnShow();
    EXPECT_EQ(send.text, "Closing at ten");
    EXPECT_EQ(send.computers, (std::vector<std::string>{"PC1", "PC2", "PC3"}));
    EXPECT_EQ(send.checked, std::vector<bool>(3, true));

    send.text = "Hello";
    EXPECT_FALSE(send.Send()) << "nobody logged in";
    EXPECT_EQ(rig.config.Message, "Hello") << "the text is kept all the same";
    rig.Login(*running);
    rig.Login(*other);
    // Logging in may itself send lines; they are taken away here so that the later checks see only
    // what the message caused.
    running_lines->Take();
    other_lines->Take();
    send.CheckAll(false);
    EXPECT_FALSE(send.Send());
    // Blanks and line breaks alone count as no text, although the string is not empty.
    send.text = " \r\n ";
    send.CheckAll(true);
    EXPECT_FALSE(send.Send());
    EXPECT_EQ(messages.errors, (std::vector<std::string>{
                                   "Message has not been sent\r\nThere is no computer logged in",
                                   "No selected computer", "No text to send"}));
    send.text = "Hello";
    // PC1 is checked but free, PC2 is checked and logged in, PC3 is logged in but not checked.
    // Only PC2 meets both conditions, hence "(1x)".
    send.checked = {true, true, false};
    EXPECT_TRUE(send.Send());
    EXPECT_EQ(messages.information, std::vector<std::string>{"Message has been sent (1x)"});
    EXPECT_EQ(running_lines->TakeCommands(), std::vector<std::string>{"MESSAGE"});
    EXPECT_TRUE(other_lines->Take().empty()) << "not checked";
    EXPECT_TRUE(free_lines->Take().empty()) << "free";
}

// Pins the limit from both sides: one character more is refused with a single error and nothing
// sent, and the limit itself goes through as one line.
TEST(OperatorDialogsTest, AMessageFitsOneProtocolLine) {
    test::SessionRig rig;
    test::ScriptedMessages messages;
    auto [pc, lines] = rig.Connect("PC1");
    rig.Login(*pc);
    lines->Take();
    // The limit is worked out for a given host name, so the dialog and MaxMessageLength must be
    // handed the same one, or the exact size below would not come out.
    const std::string host = common::LocalComputerName();
    MessageSend send(rig.config, rig.sessions, messages, host);
    send.OnShow();
    const std::size_t limit = MaxMessageLength(host);
    send.text = std::string(limit + 1, 'x');
    EXPECT_FALSE(send.Send());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_TRUE(lines->Take().empty());
    send.text = std::string(limit, 'x');
    EXPECT_TRUE(send.Send());
    const std::vector<std::string> sent = lines->Take();
    ASSERT_EQ(sent.size(), 1u);
    // Twice the line's size is 16384, so the line with its command and all else around the text is
    // 8192 bytes long.
    EXPECT_EQ(sent[0].size() * 2, 16384u) << "the longest text fills the client's line exactly";
}

// Gives the tables rows before each test, in those that are emptied as well as in others that must
// survive, such as PRICELIST, GENERATOR, CARD and CONFIG. Dump then lets a test compare the whole
// database before and after.
class DeleteAllTest : public ::testing::Test {
  protected:
    DeleteAllTest() {
        for (const char* insert : {
                 "insert into COMPUTER (CNAME, CSTATE) values ('PC1', 'x')",
                 "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) values (1, 1, 60, 10)",
                 "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) values (1, 1, 'Cash', "
                 "5)",
                 "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE) values (1, 'Tea', "
                 "0, 1, 2)",
                 "insert into BILL (BILLNO, BILLNAME) values (1, 'PC1')",
                 "insert into PRICELIST (ITEM, PRICE, CLIENT) values ('Tea', 2, false)",
                 "insert into GENERATOR (GENNAME, GENVALUE) values ('BILL-BILLNO--1', 9)",
             }) {
            rig.data->RunSQL(insert, false);
        }
        // The whole part is the day and the fraction the time, so .5 is noon. It is passed as a
        // parameter and serves every :AT in both inserts.
        const SqlParams when{{"AT", SqlDateTime(46000.5)}};
        // The table name is quoted because TRANSACTION is an SQL keyword; Dump quotes its names
        // too.
        rig.data->RunSQL(
            "insert into 'TRANSACTION' (TID, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, BILLNO) "
            "values (1, 'PC1', :AT, :AT, 10, 5, 1)",
            false, when);
        rig.data->RunSQL(
            "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
            "values (1, :AT, 'Hour', 60, 50)",
            false, when);
        rig.data->WriteConfig("Company", "Cafe");
    }

    // Every row of every table, table by table.
    std::map<std::string, std::vector<std::string>> Dump() {
        std::vector<std::string> tables;
        // The names come from the database, not from a list here, so a table added later is
        // compared without a change to this fixture.
        rig.data->database().GetTableNamesChecked(tables);
        std::map<std::string, std::vector<std::string>> rows;
        for (const std::string& table : tables)
            rows[table] = rig.Rows("select * from '" + table + "'");
        return rows;
    }

    test::ConsoleDataRig rig;
    test::ScriptedMessages messages;
};

// The tables expected to be empty afterwards; the test takes every other table as kept.
// CARDHISTORY is listed but CARD is not, so prepaid cards keep their row. A change to what
// DeleteAllData empties needs the same change here.
const char* const kDeleted[] = {"TRANSACTION", "COMPUTER", "CARDHISTORY",
                                "BILLPAYMENT", "BILLITEM", "BILL"};

TEST_F(DeleteAllTest, DeletesTheSixTablesAfterAGoodBackup) {
    const auto before = Dump();
    ASSERT_EQ(before.at("BILLITEM").size(), 1u);
    // Closed before the file is read, so that the bytes are taken while this connection is not
    // using it.
    rig.data->database().Close();
    const std::string file_before = orlo::test::ReadFileBytes(rig.data->DatabasePath());
    // One answer for each of the two questions, in the order they are asked.
    messages.answers = {true, true};
    EXPECT_TRUE(DeleteAllData(*rig.data, messages, [] { return false; }));
    EXPECT_EQ(
        messages.questions,
        (std::vector<std::string>{
            "Are you sure you want to delete all data?",
            "Are you sure you want to delete all data?\r\nYou can not take this operation back!"}));
    // Equality with the bytes read earlier shows that the copy was made before any row was
    // deleted.
    EXPECT_EQ(orlo::test::ReadFileBytes(rig.data->BackupPath()), file_before);
    const auto after = Dump();
    for (const auto& [table, rows] : before) {
        const bool deleted =
            std::find_if(std::begin(kDeleted), std::end(kDeleted),
                         [&](const char* name) { return table == name; }) != std::end(kDeleted);
        if (deleted) {
            // Without rows beforehand, the check that the table is empty afterwards would prove
            // nothing.
            EXPECT_FALSE(rows.empty()) << table << " had rows";
            EXPECT_TRUE(after.at(table).empty()) << table;
        } else {
            EXPECT_EQ(after.at(table), rows) << table << " is kept";
        }
    }
}

// Three refusals in turn: an open bill stops the call before any question, a No to the second
// question stops it, and so does a bill that turns up after both were answered Yes.
TEST_F(DeleteAllTest, RefusalsDeleteNothing) {
    const auto before = Dump();
    EXPECT_FALSE(DeleteAllData(*rig.data, messages, [] { return true; }));
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{"All bills must be closed and paid before deleting data"});
    EXPECT_TRUE(messages.questions.empty());
    messages.answers = {true, false};
    EXPECT_FALSE(DeleteAllData(*rig.data, messages, [] { return false; }));
    // The first check reports no open bill and the second reports one. Were the check made only
    // once, the deletion would go ahead and the expectation fail.
    int checks = 0;
    messages.answers = {true, true};
    EXPECT_FALSE(DeleteAllData(*rig.data, messages, [&] { return ++checks == 2; }))
        << "a bill opened while the questions were asked";
    EXPECT_EQ(Dump(), before);
    // No backup file exists either, so all three refusals came before the backup step.
    EXPECT_FALSE(std::filesystem::exists(rig.data->BackupPath()));
}

TEST(DeleteAllBackupTest, AFailedBackupDeletesNothing) {
    // Declared first and therefore destroyed last, after the data object that works on the engine.
    test::EngineStarted engine;
    orlo::test::TempFolder folder;
    // The folder "missing" is never created, so the backup has nowhere to be written while the
    // database itself opens normally.
    Tdata data(folder.File("orlosrv.zdb"), folder.File("missing/orlobak.zdb"), "secret");
    data.CreateIfMissing();
    data.RunSQL("insert into BILL (BILLNO, BILLNAME) values (1, 'PC1')", false);
    test::ScriptedMessages messages;
    messages.answers = {true, true};
    EXPECT_FALSE(DeleteAllData(data, messages, [] { return false; }));
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find("Nothing has been deleted"), std::string::npos);
    data.sql2().SetSQL("select BILLNO from BILL");
    data.sql2().Open();
    EXPECT_FALSE(data.sql2().IsEmpty());
    data.sql2().Close();
}

TEST(OperatorDialogsTest, PriceTestShowsTheWorkedPrices) {
    using namespace price_cases;
    int checked = 0;
    for (const PriceCase& c : kCases) {
        // TestPrice takes whole minutes and is given neither cards nor a discount, so rows that
        // need these are passed over, as is the one of 3601 seconds.
        if (c.seconds % 60 != 0 || !c.card_balances.empty() || c.discount_percent != 0) continue;
        SCOPED_TRACE(c.what);
        // Leaves the fraction of the day alone: a login at 17:00 becomes about 0.7083.
        const common::DateTime time_of_day = At(c.login_hour, c.login_minute) - kDay;
        // The date picker carries a time of its own, the time picker a date: both ignored.
        EXPECT_EQ(
            TestPrice(kDay + 0.9, 3 + time_of_day, std::to_string(c.seconds / 60), ConfigOf(c)),
            Cents(c.expected_cents));
        ++checked;
    }
    // Guards against a filter or a table that lets hardly any row through, which would make the
    // loop pass without testing much.
    EXPECT_GT(checked, 10);
    ConsoleConfig config;
    EXPECT_EQ(TestPrice(kDay, 0.5, "abc", config), TestPrice(kDay, 0.5, "0", config))
        << "no number counts as 0 minutes";
    // With the default tariff the minimum of 15 minutes at 60.00 an hour comes to 15.00.
    EXPECT_EQ(TestPrice(kDay, 0.5, " 0 ", config), Money::FromUnits(15))
        << "the shortest billable session: the minimum";
}

}  // namespace
}  // namespace orlo::console
