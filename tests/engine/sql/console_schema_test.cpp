// The console schema script on an empty database file: the 15 tables read back against
// the schema written out table by table (types, sizes, NOT NULL, bounds, the default,
// keys and indexes), the default a new price-list record receives, and a second run
// stopping at its first table.
#include "setup/schema/console_schema.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;
using testing::SqlDatabase;
using Lines = std::vector<std::string>;

// The schema the console relies on, one entry per table.
const std::map<std::string, Lines>& ExpectedSchema() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // Each list holds columns in table order, then the primary key, then the indexes, and is
    // compared as exact text: attribute order counts, and the columns of a compound key are joined
    // by a semicolon, as in PBILLNO (BILLNO;PORDER). The map sorts by table name whatever the
    // order of the entries here, which the statement order test relies on.
    static const std::map<std::string, Lines> schema = {
        {"TRANSACTION",
         {"TID INTEGER NOT NULL", "USERNAME VARCHAR(32)", "COMPUTER VARCHAR(15) NOT NULL",
          "LOGIN DATETIME NOT NULL", "LOGOUT DATETIME NOT NULL",
          "DURATION INTEGER NOT NULL MINVALUE 0", "PRICE FLOAT NOT NULL MINVALUE 0",
          "DISCOUNT FLOAT MINVALUE 0 MAXVALUE 100", "NOTE VARCHAR(40)", "BILLNO INTEGER",
          "CUSTOMERNAME VARCHAR(40)", "PRIMARY KEY PTID (TID)", "INDEX IUSERNAME (USERNAME)",
          "INDEX ILOGOUT (LOGOUT)", "INDEX IBILLNO (BILLNO)",
          "INDEX ICUSTOMERNAME (CUSTOMERNAME)"}},
        {"PRICELIST",
         {"CATEGORY VARCHAR(40)", "ITEM VARCHAR(40) NOT NULL", "ABBREV VARCHAR(5)",
          "PRICE FLOAT NOT NULL MINVALUE 0", "VAT BYTE DEFAULT 2 MINVALUE 0 MAXVALUE 2",
          "ORDER INTEGER", "CLIENT LOGICAL NOT NULL", "PRIMARY KEY PMENU (ITEM)",
          "INDEX IABBREV (ABBREV)"}},
        {"GENERATOR",
         {"GENNAME VARCHAR(20) NOT NULL", "GENVALUE INTEGER NOT NULL",
          "PRIMARY KEY PGENNAME (GENNAME)"}},
        {"DISCOUNT",
         {"DESCRIPTION VARCHAR(40) NOT NULL", "DISCOUNT FLOAT NOT NULL MINVALUE 0 MAXVALUE 100",
          "PRIMARY KEY PDESCRIPTION (DESCRIPTION)"}},
        {"CONFIG", {"CKEY VARCHAR(20) NOT NULL", "CVALUE BLOB", "PRIMARY KEY PCKEY (CKEY)"}},
        {"COMPUTER",
         {"CNAME VARCHAR(20) NOT NULL", "CSTATE BLOB", "PRIMARY KEY PCOMPUTER (CNAME)"}},
        {"CARDTYPE",
         {"DESCRIPTION VARCHAR(40) NOT NULL", "AMOUNT INTEGER NOT NULL MINVALUE 1",
          "PRICE FLOAT NOT NULL MINVALUE 0", "PRIMARY KEY PDESCRIPTION (DESCRIPTION)"}},
        {"CARDHISTORY",
         {"CID INTEGER NOT NULL", "BILLNO INTEGER NOT NULL", "BALANCE INTEGER NOT NULL MINVALUE 1",
          "USED INTEGER NOT NULL MINVALUE 1", "PRIMARY KEY PCID (CID;BILLNO)"}},
        {"CARD",
         {"CID INTEGER NOT NULL", "CREATED DATETIME NOT NULL", "DESCRIPTION VARCHAR(40) NOT NULL",
          "AMOUNT INTEGER NOT NULL MINVALUE 1", "BALANCE INTEGER NOT NULL MINVALUE 0",
          "HOLDER VARCHAR(40)", "NOTE VARCHAR(40)", "PRIMARY KEY PCID (CID)",
          "INDEX IBALANCE (BALANCE)"}},
        {"CANCELLEDPAYMENT",
         {"BILLNO INTEGER NOT NULL", "PORDER INTEGER NOT NULL", "PAYMENT VARCHAR(20)",
          "AMOUNT FLOAT NOT NULL", "PRIMARY KEY PBILLNO (BILLNO;PORDER)"}},
        {"CANCELLEDITEM",
         {"BILLNO INTEGER NOT NULL", "ITEM VARCHAR(40) NOT NULL", "ITEMTYPE INTEGER NOT NULL",
          "REFNR INTEGER", "NUMBER INTEGER NOT NULL MINVALUE 1", "PRICE FLOAT NOT NULL MINVALUE 0",
          "VAT BYTE MINVALUE 0 MAXVALUE 2", "PRIMARY KEY PBILLNO (BILLNO;ITEM)"}},
        {"CANCELLED",
         {"BILLNO INTEGER NOT NULL", "BILLNAME VARCHAR(20)", "USERNAME VARCHAR(32)",
          "CTIME DATETIME NOT NULL", "PRIMARY KEY PBILLNO (BILLNO)", "INDEX IBILLNAME (BILLNAME)",
          "INDEX IUSERNAME (USERNAME)", "INDEX ICTIME (CTIME)"}},
        {"BILLPAYMENT",
         {"BILLNO INTEGER NOT NULL", "PORDER INTEGER NOT NULL", "PAYMENT VARCHAR(20)",
          "AMOUNT FLOAT NOT NULL", "PRIMARY KEY PBILLNO (BILLNO;PORDER)"}},
        {"BILLITEM",
         {"BILLNO INTEGER NOT NULL", "ITEM VARCHAR(40) NOT NULL", "ITEMTYPE INTEGER NOT NULL",
          "REFNR INTEGER", "NUMBER INTEGER NOT NULL MINVALUE 1", "PRICE FLOAT NOT NULL MINVALUE 0",
          "VAT BYTE MINVALUE 0 MAXVALUE 2", "PRIMARY KEY PBILLNO (BILLNO;ITEM)",
          "INDEX IITEM (ITEMTYPE;ITEM)"}},
        {"BILL",
         {"BILLNO INTEGER NOT NULL", "BILLNAME VARCHAR(20)", "USERNAME VARCHAR(32)",
          "PTIME DATETIME", "VAT LOGICAL", "VAT1 FLOAT MINVALUE 0 MAXVALUE 100",
          "VAT2 FLOAT MINVALUE 0 MAXVALUE 100", "RATE FLOAT MINVALUE 0", "CURRENCY2 VARCHAR(3)",
          "PRIMARY KEY PBILLNO (BILLNO)", "INDEX IBILLNAME (BILLNAME)",
          "INDEX IUSERNAME (USERNAME)", "INDEX IPTIME (PTIME)"}},
    };
    return schema;
}

// Checks only the tables listed in the expected schema; an additional table in the script would
// pass here and show up in the name comparison of the next test.
TEST(ConsoleSchemaTest, ScriptCreatesTheFifteenTables) {
    SqlDatabase db;
    EXPECT_EQ(db.Run(std::string(setup::ConsoleSchemaScript())), 0);
    // Guards the expectation itself: std::map silently drops an entry whose key is already
    // present, so a table listed twice or left out would otherwise just shorten the loop below.
    ASSERT_EQ(ExpectedSchema().size(), 15u);
    for (const auto& [table, lines] : ExpectedSchema()) {
        SCOPED_TRACE(table);
        // Compares whole lists, so a missing, extra or reordered column or index fails as much as
        // a wrong type or bound.
        EXPECT_EQ(db.Describe(table), lines);
    }
}

// Reads the table names out of the script's text without running it and compares them with the
// expected names backwards, which checks the set of tables as well as their order.
TEST(ConsoleSchemaTest, StatementsStandInDescendingOrderOfName) {
    const std::string script(setup::ConsoleSchemaScript());
    std::vector<std::string> names;
    // Searching again from at + 1 is enough to move past the current match, and the loop ends when
    // no further statement is found.
    for (std::size_t at = script.find("CREATE TABLE "); at != std::string::npos;
         at = script.find("CREATE TABLE ", at + 1)) {
        // 13 is the length of "CREATE TABLE " with its trailing space, so start is the first
        // character of the name.
        const std::size_t start = at + 13;
        // The name runs up to the next space, so the script has to keep one space before it and
        // one after it; an opening bracket or line break right behind the name would be taken as
        // part of it.
        std::string name = script.substr(start, script.find(' ', start) - start);
        // Removes the quotes from a quoted name: 'TRANSACTION' is 13 characters long, and the 11
        // from index 1 remain.
        if (name.front() == '\'') name = name.substr(1, name.size() - 2);
        names.push_back(name);
    }
    std::vector<std::string> expected;
    // Reverse iteration gives descending names. A name that is a prefix of others sorts before
    // them, so backwards it follows them: BILLPAYMENT, BILLITEM, BILL.
    for (auto it = ExpectedSchema().rbegin(); it != ExpectedSchema().rend(); ++it) {
        expected.push_back(it->first);
    }
    EXPECT_EQ(names, expected);
}

// Goes through the table component instead of an INSERT statement, so it shows that the default in
// the schema reaches records appended there.
TEST(ConsoleSchemaTest, PriceListRecordWithoutVatGetsTwo) {
    SqlDatabase db;
    db.Run(std::string(setup::ConsoleSchemaScript()));
    TZEMTable table;
    // The table finds its database by this name, so db has to stay alive until the table is
    // closed.
    table.SetDatabaseName("db");
    table.SetTableName("PRICELIST");
    table.Open();
    table.Append();
    // ITEM, PRICE and CLIENT are the NOT NULL columns of PRICELIST, so the record can be posted
    // with these alone. VAT is deliberately not touched, because a value set here would hide the
    // default.
    table.FieldByName("ITEM").SetAsString("Coffee");
    table.FieldByName("PRICE").SetAsFloat(1.5);
    table.FieldByName("CLIENT").SetAsBoolean(true);
    table.Post();
    EXPECT_EQ(table.FieldByName("VAT").GetAsInteger(), 2);
    table.Close();
}

// Depends on the script's descending order: TRANSACTION comes first, so it is the table the
// repeated run meets.
TEST(ConsoleSchemaTest, SecondRunStopsAtTheFirstTable) {
    SqlDatabase db;
    db.Run(std::string(setup::ConsoleSchemaScript()));
    // Only the second run sits inside the lambda, so an error raised by the first one is not
    // mistaken for the expected one.
    const EZEMException e =
        RaisedEngineError([&] { db.Run(std::string(setup::ConsoleSchemaScript())); });
    EXPECT_EQ(e.NativeError(), 30247);
    // The code alone does not say which table was refused; the name in the message shows that the
    // run stopped at the first statement and not at a later one.
    EXPECT_EQ(testing::MessageOf(e), "Cannot create table. Table 'TRANSACTION' already exists");
}

}  // namespace
}  // namespace orlo::engine
