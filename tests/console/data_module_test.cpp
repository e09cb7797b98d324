// The data module over a real database file made from the console schema: CONFIG texts as
// older programs and other locales stored them, the whole configuration written and read
// back, computer rows, generators against a model of the used keys, RunSQL's transaction,
// and the backup (byte-identical, a failing target, the database connected again).
#include "console/data/data_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <set>

#include "console/data/config_text.h"
#include "console/data/console_config.h"
#include "console/data/data_change.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/user_locale.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using common::Money;

// The engine's process-wide objects go at the end, so the leak check sees only real leaks.
class EngineEnvironment : public ::testing::Environment {
  public:
    // GoogleTest calls this after the last test, when each fixture and its Tdata are already
    // destroyed, so no database is open when the engine goes down.
    void TearDown() override { engine::EngineShutdown(); }
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest owns and deletes the object; the pointer exists only to make the call.
const auto* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Each test gets its own temporary folder and a newly created database in it, so rows and
// generators never carry over from one test to another.
class DataModuleTest : public ::testing::Test {
  protected:
    // The engine and the expression parser are set up before the first Tdata is made. This repeats
    // for every test while the shutdown runs once at the end, so both calls have to bear being
    // made again.
    DataModuleTest() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        Reopen(folder.File("orlobak.zdb"));
        data->CreateIfMissing();
    }

    // A new module over the same file (one at a time: the component's name is global).
    void Reopen(const std::string& backupPath) {
        // The old module must go first: a plain assignment would build the new one while the old
        // one still exists, and two components would then share the global name.
        data.reset();
        data = std::make_unique<Tdata>(folder.File("orlosrv.zdb"), backupPath, "secret");
    }

    // The first column of every row the text selects, as text (BLOB texts come back with
    // the terminator the engine stores after a text parameter, dropped here as readers do).
    std::vector<std::string> Column(const std::string& text) {
        // This borrows the module's own sql2 query and replaces its text, so a test must not call
        // Column while it is still reading rows through sql2.
        engine::TZEMQuery& query = data->sql2();
        query.SetSQL(text);
        query.Open();
        std::vector<std::string> values;
        for (query.First(); !query.Eof(); query.Next()) {
            values.emplace_back(ConfigTextValue(query.Fields(0).GetAsString()));
        }
        query.Close();
        return values;
    }

    // Declared before data and therefore destroyed after it: the module lets go of the database
    // file before the folder is removed.
    test::TempFolder folder;
    std::unique_ptr<Tdata> data;
};

TEST_F(DataModuleTest, CreatesTheSchemaOnlyWhenTheFileIsMissing) {
    EXPECT_TRUE(std::filesystem::exists(folder.File("orlosrv.zdb")));
    // Nothing may be left under the .new name once the schema has been created.
    EXPECT_FALSE(std::filesystem::exists(folder.File("orlosrv.zdb.new")));
    data->WriteConfig("Company", "Cafe");
    // The second call must report that it made nothing, and the Company value read next shows that
    // the existing rows were left alone.
    EXPECT_FALSE(data->CreateIfMissing()) << "an existing file is kept";
    EXPECT_EQ(data->ReadConfigText("Company", ""), "Cafe");
    std::vector<std::string> tables;
    data->database().GetTableNamesChecked(tables);
    // The count covers the whole schema, so adding or removing a table means changing it here.
    EXPECT_EQ(tables.size(), 15u);
}

// What each reader makes of a stored text: the value, or the default kept.
TEST_F(DataModuleTest, ConfigTextsReadAsTheirTypes) {
    using namespace std::string_literals;
    // One stored text goes through three readers, which need not agree. Ticks are ten-thousandths
    // of a unit, so "12" gives 120000 and "2,5" gives 25000. A fraction is true as a boolean
    // because it is not zero, but the integer reader does not round it and keeps its default.
    struct Case {
        std::string stored;
        const char* shows;
        int boolean;                          // -1: the default is kept
        std::optional<std::int32_t> integer;  // none: the default is kept
        std::optional<std::int64_t> ticks;
    } cases[] = {
        {"-1", "minus one is true", 1, -1, -10000},
        {"0", "zero is false", 0, 0, 0},
        {"True", "the word in any case", 1, {}, {}},
        {"fALSE", "the word in any case", 0, {}, {}},
        {"yes", "other words keep the default", -1, {}, {}},
        {"-1\0"s, "a trailing NUL is dropped", 1, -1, -10000},
        {"12\0"s, "a trailing NUL is dropped", 1, 12, 120000},
        {"2,5", "a comma reads as the separator", 1, {}, 25000},
        {"2.5", "a point reads as the separator", 1, {}, 25000},
        {"", "an empty text keeps every default", -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        data->WriteConfig("K", c.stored);
        // Both starting values are tried because a kept default can't be told from a parsed value
        // with one alone: "yes" must leave false as false and true as true.
        for (bool fallback : {false, true}) {
            bool value = fallback;
            data->ReadConfigBool("K", value);
            EXPECT_EQ(value, c.boolean < 0 ? fallback : c.boolean == 1);
        }
        // 77 here and 3 ticks below are results that no row of the table expects from parsing, so
        // seeing them means the default was kept.
        EXPECT_EQ(data->ReadConfigInt("K", 77), c.integer.value_or(77));
        Money money = Money::FromTicks(3);
        data->ReadConfigCurr("K", money);
        EXPECT_EQ(money.ticks(), c.ticks.value_or(3));
    }
}

TEST_F(DataModuleTest, MissingKeysKeepTheVariableAndRewritesLeaveOneRow) {
    std::string text = "kept";
    data->ReadConfig("Nowhere", text);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(data->ReadConfigText("Nowhere", "fallback"), "fallback");
    data->WriteConfig("Message", "first");
    data->WriteConfig("Message", "second");
    // The whole list of rows is compared, so a second row for the key would fail as surely as the
    // old value would.
    EXPECT_EQ(Column("select CVALUE from CONFIG where CKEY='Message'"),
              std::vector<std::string>{"second"});
    // The typed writers store plain text: the number as "-4" and true as "-1", the form the
    // boolean reader takes for true.
    data->WriteConfigInt("Rounding", -4);
    data->WriteConfigBool("VAT", true);
    // 55000 ticks are 5.5, an amount with a fraction, so the decimal separator has to survive the
    // way through the stored text.
    data->WriteConfigCurr("VAT1", Money::FromTicks(55000));
    EXPECT_EQ(data->ReadConfigText("Rounding", ""), "-4");
    EXPECT_EQ(data->ReadConfigText("VAT", ""), "-1");
    Money rate;
    data->ReadConfigCurr("VAT1", rate);
    EXPECT_EQ(rate, Money::FromTicks(55000));
}

// Every key changed from its default survives a write and a read into fresh defaults, also
// when the amounts were written under a locale with a decimal comma.
TEST_F(DataModuleTest, WholeConfigurationRoundTrips) {
    // The locale applies only to the writing; the reading below is done under en_US in both
    // rounds. The cs_CZ round therefore reads amounts back under a different separator from the
    // one in force when they were written.
    for (const char* locale : {"en_US", "cs_CZ"}) {
        SCOPED_TRACE(locale);
        platform::SetUserLocale(locale);
        ConsoleConfig changed = DefaultConsoleConfig();
        // Raised before each use, so the replacements run 4, 5, 6 and so on. Since they all
        // differ, two numeric keys stored in each other's place would show up in the comparison.
        std::int32_t number = 3;
        for (std::string_view key : ConsoleConfigKeys()) {
            const std::string text = *ConfigText(changed, key);
            // Texts of "-1" and "0" are swapped for each other, which is a valid change for a
            // boolean key as well as for a number.
            const std::string other = text == "-1"  ? "0"
                                      : text == "0" ? "-1"
                                                    : std::to_string(++number);
            // Price holds a table rather than a single value, so it gets a text of several lines,
            // which must come back as one row at the end of the round.
            ApplyConfigText(changed, key, key == "Price" ? "3\r\n7,25\r\n8\\1.5\r\n" : other);
            // A key still at its default would prove nothing, because the configuration read back
            // starts from the same defaults and would match even if the key were never stored.
            ASSERT_NE(*ConfigText(changed, key), text) << key;
        }
        // Replaces the number given by the loop with an amount that uses all four decimals: 0,1234
        // must come back as exactly 1234 ticks, without rounding.
        ApplyConfigText(changed, "DCRate", "0,1234");
        data->WriteConsoleConfig(changed, ConsoleConfigKeys());
        platform::SetUserLocale("en_US");
        ConsoleConfig read = DefaultConsoleConfig();
        data->ReadConsoleConfig(read);
        // Both texts are produced now, under en_US, so the comparison is between values and not
        // between the separators of two locales.
        for (std::string_view key : ConsoleConfigKeys()) {
            EXPECT_EQ(*ConfigText(read, key), *ConfigText(changed, key)) << key;
        }
        EXPECT_EQ(read.DCRate, Money::FromTicks(1234));
        EXPECT_EQ(read.Price.rows().size(), 1u);
    }
}

TEST_F(DataModuleTest, ComputerRowIsInsertedThenUpdated) {
    data->SaveComputerRow("PC1", "State=1\r\n");
    data->SaveComputerRow("PC2", "State=2\r\n");
    data->SaveComputerRow("PC1", "State=3\r\n");
    // PC1 was saved twice and must have one row with the later state, while PC2's row stays as it
    // was. The order by CNAME fixes the sequence.
    EXPECT_EQ(Column("select CSTATE from COMPUTER order by CNAME"),
              (std::vector<std::string>{"State=3\r\n", "State=2\r\n"}));
}

TEST_F(DataModuleTest, GeneratorSkipsKeysInUse) {
    for (int bill : {1, 2, 5})
        data->RunSQL("insert into BILL (BILLNO) values (" + std::to_string(bill) + ")", false);
    // Without a stored generator the search starts after 0: 1 and 2 are taken, so 3 is drawn. It
    // is stored under a name ending in -1 for upwards, where the downward one ends in 0.
    EXPECT_EQ(data->NextBillNo(true), 3);
    EXPECT_EQ(Column("select GENVALUE from GENERATOR where GENNAME='BILL-BILLNO--1'"),
              std::vector<std::string>{"3"});
    // No bill 3 was inserted, yet 3 is not given out again, because the stored value has moved.
    // The next draw steps over the used 5 and gives 6.
    EXPECT_EQ(data->NextBillNo(true), 4) << "the generator moves on, not the table";
    EXPECT_EQ(data->NextBillNo(true), 6);
    // Downward numbers have their own generator, starting below 0 and unaffected by the upward
    // draws; transactions have another one.
    EXPECT_EQ(data->NextBillNo(false), -1);
    EXPECT_EQ(data->NextBillNo(false), -2);
    EXPECT_EQ(data->NextTransactionId(true), 1);
    EXPECT_EQ(Column("select GENNAME from GENERATOR order by GENNAME"),
              (std::vector<std::string>{"BILL-BILLNO--1", "BILL-BILLNO-0", "TRANSACTION-TID--1"}));
}

// Random bills inserted (some at numbers the generators will reach) and keys drawn, against
// a model: a key is the first one past the last drawn that no bill holds.
TEST_F(DataModuleTest, GeneratorAgainstModel) {
    // The seed is fixed and std::mt19937 is defined exactly by the standard. With plain remainders
    // instead of library distributions, a failing step can be repeated on any platform.
    const unsigned seed = 20261213;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Holds the signed numbers of the inserted bills only. Drawn keys are not added, since drawing
    // creates no bill; they are remembered through last.
    std::set<std::int32_t> used;
    // Indexed by the bool up, so element 0 belongs to the negative numbers and element 1 to the
    // positive ones.
    std::int32_t last[2] = {0, 0};  // down, up
    for (int step = 0; step < 120; ++step) {
        const bool up = random() % 2 == 0;
        if (random() % 3 == 0) {
            // Mostly single bills near the generators, now and then a run of used keys
            // longer than the range the generator reads at once.
            const bool run = random() % 8 == 0;
            const std::int32_t first = static_cast<std::int32_t>(1 + random() % (run ? 400 : 40));
            // A run has 200 to 599 numbers and starts at 1 to 400, so it may lie ahead of the
            // generator, across its position or wholly behind it.
            const std::int32_t length = run ? static_cast<std::int32_t>(200 + random() % 400) : 1;
            // One transaction covers the whole run; RunSQL is passed false so that it does not
            // start its own for each row. It is committed before the next key is drawn.
            DataChange change(data->database());
            for (std::int32_t number = first; number < first + length; ++number) {
                const std::int32_t signedNumber = up ? number : -number;
                // Runs can overlap earlier bills; a number already in the model is skipped, so
                // each BILLNO is inserted once.
                if (used.insert(signedNumber).second) {
                    data->RunSQL("insert into BILL (BILLNO) values (:B)", false,
                                 {{"B", SqlInt(signedNumber)}});
                }
            }
            change.Commit();
            continue;
        }
        // At least one step is always taken, so a drawn key is never repeated. With 4 drawn last
        // and bills 5 and 6 present, the expected key is 7; bills behind the last key play no
        // part.
        std::int32_t expected = last[up];
        do expected += up ? 1 : -1;
        while (used.count(expected) != 0);
        ASSERT_EQ(data->NextBillNo(up), expected) << "step " << step;
        last[up] = expected;
    }
}

// At the ends of the key range: the last free value is found, and a generator with none
// left fails without storing anything.
TEST_F(DataModuleTest, GeneratorAtTheEndsOfTheKeyRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Each case sets the generator's stored value and the bills in use. With kMax - 3 stored and
    // the next two numbers used, kMax itself must still be given out; once it is used too, the
    // search must stop there instead of wrapping round.
    const struct {
        const char* shows;
        bool upwards;
        std::int32_t stored;
        std::vector<std::int32_t> used;
        std::optional<std::int32_t> next;  // none: no values left
    } cases[] = {
        {"the highest value is free", true, kMax - 3, {kMax - 2, kMax - 1}, kMax},
        {"every value up to the highest is used", true, kMax - 3, {kMax - 2, kMax - 1, kMax}, {}},
        {"the stored value is the highest", true, kMax, {}, {}},
        {"the lowest value is free", false, kMin + 2, {kMin + 1}, kMin},
        {"every value down to the lowest is used", false, kMin + 2, {kMin + 1, kMin}, {}},
        {"a gap past a used run longer than one read", true, 0,
         [] {
             std::vector<std::int32_t> run(700);
             std::iota(run.begin(), run.end(), 1);
             return run;
         }(),
         701},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Both tables are emptied so that no case sees the bills or the generator of the one
        // before. Everything is committed before NextBillNo is called.
        DataChange change(data->database());
        data->RunSQL("delete from BILL", false);
        data->RunSQL("delete from GENERATOR", false);
        // This must be the name NextBillNo uses for the direction. Under another name the stored
        // value would be ignored and the draw would start from 0.
        const std::string name = c.upwards ? "BILL-BILLNO--1" : "BILL-BILLNO-0";
        data->RunSQL("insert into GENERATOR (GENNAME, GENVALUE) values (:N, :V)", false,
                     {{"N", SqlText(name)}, {"V", SqlInt(c.stored)}});
        for (std::int32_t bill : c.used) {
            data->RunSQL("insert into BILL (BILLNO) values (:B)", false, {{"B", SqlInt(bill)}});
        }
        change.Commit();
        if (c.next) {
            EXPECT_EQ(data->NextBillNo(c.upwards), *c.next);
            // The select has no condition, so it also shows that the existing generator row was
            // updated and no second one added.
            EXPECT_EQ(Column("select GENVALUE from GENERATOR"),
                      std::vector<std::string>{std::to_string(*c.next)});
        } else {
            // The failed draw must leave the stored value as it was, so a generator that has run
            // out stays at its position.
            EXPECT_THROW(data->NextBillNo(c.upwards), std::overflow_error);
            EXPECT_EQ(Column("select GENVALUE from GENERATOR"),
                      std::vector<std::string>{std::to_string(c.stored)});
        }
    }
}

TEST_F(DataModuleTest, RunSqlOwnTransactionRollsBackAFailure) {
    // The second insert repeats the key 'A' and fails. As the call has its own transaction, the
    // first insert, which succeeded, has to be undone with it.
    EXPECT_THROW(data->RunSQL("insert into CONFIG (CKEY) values ('A');\n"
                              "insert into CONFIG (CKEY) values ('A');",
                              true),
                 std::exception);
    EXPECT_FALSE(data->database().InTransaction());
    EXPECT_TRUE(Column("select CKEY from CONFIG").empty());
    // A later call must be able to start and commit a transaction of its own after the failure.
    data->RunSQL("insert into CONFIG (CKEY) values ('B')", true);
    EXPECT_EQ(Column("select CKEY from CONFIG"), std::vector<std::string>{"B"});
}

TEST_F(DataModuleTest, BackupIsByteIdenticalAndReconnects) {
    data->WriteConfig("Company", "Cafe");
    ASSERT_TRUE(data->database().GetConnected());
    ASSERT_TRUE(data->BackupDatabase());
    EXPECT_TRUE(data->database().GetConnected());
    // The database is closed before the files are compared, so the bytes are read while the module
    // does not have the file open.
    data->database().Close();
    EXPECT_EQ(test::ReadFileBytes(folder.File("orlobak.zdb")),
              test::ReadFileBytes(folder.File("orlosrv.zdb")));
    EXPECT_TRUE(data->BackupDatabase()) << "a disconnected database is copied as it is";
    // The backup restores the connection state it found: connected above, still disconnected here.
    EXPECT_FALSE(data->database().GetConnected());
}

TEST_F(DataModuleTest, FailedCopyKeepsTheEarlierBackup) {
    // These bytes are no database at all, so any replacement of the backup, even a partial one,
    // would be noticed.
    test::WriteFileBytes(folder.File("orlobak.zdb"), "earlier backup");
    // The copy's partial file cannot be made: a folder holds its name.
    std::filesystem::create_directories(folder.File("orlobak.zdb.new/x"));
    EXPECT_FALSE(data->BackupDatabase());
    EXPECT_EQ(test::ReadFileBytes(folder.File("orlobak.zdb")), "earlier backup");
    EXPECT_EQ(data->ReadConfigText("Company", "none"), "none") << "the database still answers";
}

TEST_F(DataModuleTest, UnwritableBackupGivesFalseAndReconnects) {
    // A plain file stands where the backup path needs a folder. The backup can't be created there
    // whatever rights the test runs with, which a read-only folder would not ensure for root.
    std::ofstream(folder.File("plain")) << "x";
    Reopen(folder.File("plain") + "/orlobak.zdb");
    data->WriteConfig("Company", "Cafe");
    EXPECT_FALSE(data->BackupDatabase());
    EXPECT_TRUE(data->database().GetConnected());
    EXPECT_EQ(data->ReadConfigText("Company", ""), "Cafe");
}

TEST_F(DataModuleTest, RefreshKeepsTheCurrentRecordAndSwallowsFailures) {
    for (const char* item : {"Cake", "Coffee", "Tea"}) {
        data->RunSQL("insert into PRICELIST (ITEM, PRICE, CLIENT) values (:I, 1.5, true)", false,
                     {{"I", SqlText(item)}});
    }
    // The list is opened and moved one row on, to Coffee, so that a refresh falling back to the
    // first row would show Cake instead.
    engine::TZEMQuery& list = data->qpricelist();
    list.Open();
    list.Next();
    // The change goes past the open list, so the new price can only appear in it if the refresh
    // really reads the rows again.
    data->RunSQL("update PRICELIST set PRICE=2 where ITEM='Coffee'", false);
    Tdata::RefreshQuery(list);
    EXPECT_EQ(list.FieldByName("ITEM").GetAsString(), "Coffee");
    EXPECT_EQ(list.FieldByName("PRICE").GetAsFloat(), 2.0) << "the rows were read again";
    list.Close();
    // With its table gone the query can't be opened. The refresh must let no exception out, and
    // must leave the query closed with its controls enabled again, or a grid bound to it would
    // stay frozen.
    data->RunSQL("drop table PRICELIST", false);
    Tdata::RefreshQuery(list);
    EXPECT_FALSE(list.ControlsDisabled());
    EXPECT_FALSE(list.GetActive());
}

TEST_F(DataModuleTest, DisplayHandlersOfTheListQueries) {
    platform::SetUserLocale("en_US");
    data->RunSQL("insert into DISCOUNT (DESCRIPTION, DISCOUNT) values ('Students', 12.5)", false);
    data->RunSQL(
        "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE) values "
        "(1, 'PC1', 1, 1, 2.675); insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, "
        "PRICE) values (1, 'Tea', 0, 1, 1.5)",
        false);
    common::ConsoleSettings settings = DefaultConsoleConfig();
    // Set to a text of the test's own, so the result below must come from the settings passed to
    // the handler.
    settings.ComputerItem = "Computer time";
    engine::TZEMQuery& discounts = data->qdiscount();
    discounts.Open();
    DisplayHandler percent = data->FieldHandler(discounts, "DISCOUNT");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent(discounts.FieldByName("DISCOUNT"), settings), "12.5%");
    // A null handler means the field has no special display; callers have to check for it before
    // calling.
    EXPECT_EQ(data->FieldHandler(discounts, "DESCRIPTION"), nullptr);
    // The price list has not been opened in this test, so the lookup must work on a closed query
    // too.
    EXPECT_NE(data->FieldHandler(data->qpricelist(), "PRICE"), nullptr);
    discounts.Close();

    data->RunSQL(
        "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
        "values (12345, :CREATED, 'Hour', 60, 60)",
        false, {{"CREATED", SqlDateTime(46000)}});
    engine::TZEMQuery& cards = data->qcards();
    cards.Open();
    DisplayHandler cid = data->FieldHandler(cards, "CID");
    ASSERT_NE(cid, nullptr);
    // The card number is not shown as it is stored: 12345 is padded with zeros to 0012345 and
    // followed by one more digit, here 5.
    EXPECT_EQ(cid(cards.FieldByName("CID"), settings), "00123455");
    cards.Close();

    engine::TZEMQuery& items = data->sql2();
    // NUMBER is 1 in both rows, so SECS is 60 and shows as "00:01", hours and minutes. VAT was
    // never inserted and is NULL.
    items.SetSQL(
        "select ITEM, ITEMTYPE, PRICE, VAT, NUMBER * 60 as SECS from BILLITEM order by ITEM");
    items.Open();
    std::vector<std::string> shown;
    for (items.First(); !items.Eof(); items.Next()) {
        // Three texts are added for each row, in the order item, VAT, minutes, so the expected
        // list is two groups of three. The row with ITEMTYPE 1 shows the ComputerItem text in
        // place of PC1; the one with 0 shows its own ITEM.
        for (DisplayHandler handler : {gettextasitem, gettextasvat, gettextasminutes}) {
            const char* field = handler == gettextasitem  ? "ITEM"
                                : handler == gettextasvat ? "VAT"
                                                          : "SECS";
            shown.push_back(handler(items.FieldByName(field), settings));
        }
    }
    items.Close();
    EXPECT_EQ(shown, (std::vector<std::string>{"Computer time", "", "00:01", "Tea", "", "00:01"}))
        << "a NULL VAT class shows nothing";
}

}  // namespace
}  // namespace orlo::console
