// The SQL script a table writes of itself: exact texts for the option combinations, names
// and values that need quoting, numbers under a locale with "," as separator, and scripts
// run back through the query component into a new file that export the same text again
// and hold the same rows; the console schema exported table by table is its script.
#include "engine/components/export_to_sql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/table.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/user_locale.h"
#include "setup/schema/console_schema.h"
#include "tests/support/sql_script/sql_script.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using test::FormatSqlScriptResult;
using test::RunSqlScript;

// The defaults ask for the structure alone, so a case written {} expects just the CREATE TABLE
// statement. Cases use designated initializers, which must name the fields in this order.
struct Options {
    bool structure = true, addDropTable = false, blobSettings = false, data = false,
         fieldNames = false;
};

// A database component of its own over an existing file, for one export.
std::string ExportOf(const std::string& file, const std::string& tableName, Options options) {
    TZEMDatabase database;
    // The table finds its database by this name. A generated one keeps repeated exports, and
    // databases a test names itself, from clashing.
    database.SetDatabaseName(GenerateGuidName("EXPORT"));
    database.SetDatabaseFileName(file);
    database.SilentMode = true;
    TZEMTable table;
    table.SetDatabaseName(database.GetDatabaseName());
    table.SetTableName(tableName);
    // A reference to the table's own options: the assignments below take effect on the table
    // without being handed back, and must come before the export.
    TZEMExportToSqlOptions& o = table.ExportToSqlOptions();
    o.Structure = options.structure;
    o.AddDropTable = options.addDropTable;
    o.BlobSettings = options.blobSettings;
    o.Data = options.data;
    o.FieldNamesInInserts = options.fieldNames;
    std::string script = table.ExportToSqlString();
    // The table was never opened here, so the export has to leave it closed whatever it did to
    // read the structure and rows.
    EXPECT_FALSE(table.GetActive());
    return script;
}

// Runs a script, expecting it to succeed; the formatted outcome.
std::string RunScript(const std::string& file, const std::string& sql) {
    // A failed script is recorded but does not stop the test. The formatted outcome is still
    // returned, which lets a caller compare the results of the same SELECT run on two files.
    const test::SqlScriptResult result = RunSqlScript(file, sql);
    EXPECT_EQ(result.ErrorCode, 0) << result.ErrorMessage << "\n" << sql;
    return FormatSqlScriptResult(result);
}

// GoogleTest builds a new fixture for each test, so each gets its own folder and its file numbers
// start again: db1.zdb, then db2.zdb. The parser registration in SetUp therefore repeats within
// the process and has to tolerate that.
class ExportToSqlTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterSqlExpressionParser(); }
    std::string NewFile() { return folder_.File("db" + std::to_string(++files_) + ".zdb"); }

    test::TempFolder folder_;
    int files_ = 0;
};

TEST_F(ExportToSqlTest, WorkedExampleByteForByte) {
    const std::string file = NewFile();
    RunScript(file, "CREATE TABLE T (ID AUTOINC, NAME VARCHAR(20) NOT NULL, PRIMARY KEY PK (ID))");
    // The line ends matter here: a column followed by another ends in a bare comma, the last
    // column before the index part ends in a comma and a space, and an empty line closes the
    // script.
    EXPECT_EQ(ExportOf(file, "T", {}),
              "CREATE TABLE T (\r\n"
              "  ID AUTOINC,\r\n"
              "  NAME VARCHAR(20) NOT NULL, \r\n"
              "  PRIMARY KEY PK (ID)\r\n"
              ");\r\n"
              "\r\n");
}

TEST_F(ExportToSqlTest, OptionsAndIndexForms) {
    const std::string file = NewFile();
    // Table A has no index, which gives the short form of the statement. Table B brings together a
    // descending field, a case-insensitive field, an index without a name and a BLOB column with
    // explicit settings.
    RunScript(
        file,
        "CREATE TABLE A (X INTEGER);"
        "INSERT INTO A VALUES (7);"
        "CREATE TABLE B (K INTEGER, S VARCHAR(4), M BLOB BLOBBlockSize 4096 "
        "BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 6, UNIQUE INDEX U (K DESC, S NOCASE),"
        " INDEX (S));"
        "INSERT INTO B VALUES (1, 'a', NULL);");
    struct Case {
        const char* what;
        const char* table;
        Options options;
        const char* script;
    };
    const Case cases[] = {
        {"without indexes the last column line ends the statement",
         "A",
         {},
         "CREATE TABLE A (\r\n  X INTEGER\r\n);\r\n\r\n"},
        {"DROP TABLE first",
         "A",
         {.addDropTable = true},
         "DROP TABLE A;\r\nCREATE TABLE A (\r\n  X INTEGER\r\n);\r\n\r\n"},
        {"data alone",
         "A",
         {.structure = false, .data = true},
         "INSERT INTO A values (7);\r\n\r\n"},
        {"data with column names",
         "A",
         {.structure = false, .data = true, .fieldNames = true},
         "INSERT INTO A (X) values (7);\r\n\r\n"},
        {"nothing but the final line end", "A", {.structure = false}, "\r\n"},
        // An index made without a name is named by the SQL layer; "$" needs quotes.
        {"descending and case-insensitive index fields",
         "B",
         {},
         "CREATE TABLE B (\r\n  K INTEGER,\r\n  S VARCHAR(4),\r\n  M BLOB, \r\n"
         "  UNIQUE INDEX U (K DESC, S NOCASE), \r\n  INDEX 'i$S' (S)\r\n);\r\n\r\n"},
        {"BLOB settings",
         "B",
         {.blobSettings = true, .data = true},
         "CREATE TABLE B (\r\n  K INTEGER,\r\n  S VARCHAR(4),\r\n  M BLOB BLOBBlockSize 4096 "
         "BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 6, \r\n"
         "  UNIQUE INDEX U (K DESC, S NOCASE), \r\n  INDEX 'i$S' (S)\r\n);\r\n"
         "INSERT INTO B values (1, 'a', NULL);\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases can share one file because an export only writes text: the DROP TABLE case
        // puts the statement in the script and leaves table A in place for the cases after it.
        EXPECT_EQ(ExportOf(file, c.table, c.options), c.script);
    }
}

TEST_F(ExportToSqlTest, NamesAreQuotedWhereTheReaderWouldNotTakeThemAsOneName) {
    struct Case {
        const char* name;
        const char* written;
    };
    // A plain identifier stays bare. A word the SQL reader knows is quoted in either letter case,
    // as are names with a leading digit, a space or punctuation; a quote inside a name is doubled,
    // and an empty name still yields a pair of quotes.
    const Case cases[] = {
        {"Plain_1", "Plain_1"},
        {"DATE", "'DATE'"},
        {"date", "'date'"},
        {"two words", "'two words'"},
        {"a-b", "'a-b'"},
        {"O'Brien", "'O''Brien'"},
        {"1st", "'1st'"},
        {"a;b", "'a;b'"},
        {"a.b", "'a.b'"},
        {"a(b)", "'a(b)'"},
        {"x/*y", "'x/*y'"},
        {":p", "':p'"},
        {"", "''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuotedSqlName(c.name), c.written);
    }
}

TEST(ExportToSqlValues, DateTimeFormsDropMilliseconds) {
    // One millisecond as a fraction of a day: 24 * 60 * 60 * 1000 = 86400000 of them make a day.
    constexpr double kMs = 1.0 / 86400000;
    struct Case {
        const char* what;
        double value;  // days after 1899-12-30
        const char* date;
        const char* time;
        const char* dateTime;
    };
    // Day 43890 plus 86399999 ms is 23:59:59.999; rounding to seconds would move it to midnight of
    // the next day, so the milliseconds are cut off. For -1.25 the whole part gives the day, one
    // before 1899-12-30, and the size of the fraction gives the time, 0.25 of a day or 06:00.
    // Taking the floor instead would give 1899-12-28 18:00.
    const Case cases[] = {
        {"the last millisecond of a day stays in it", 43890 + 86399999 * kMs, "'2020-02-29'",
         "ToDate('23:59:59','HH24:NN:SS')", "'2020-02-29 23:59:59'"},
        {"before 1899-12-30 the fraction counts back", -1.25, "'1899-12-29'",
         "ToDate('06:00:00','HH24:NN:SS')", "'1899-12-29 06:00:00'"},
        {"four-digit year of year 1", -693593, "'0001-01-01'", "ToDate('00:00:00','HH24:NN:SS')",
         "'0001-01-01 00:00:00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SqlDateText(c.value), c.date);
        // The time form alone goes through ToDate with an explicit format; the date and the
        // combined form are plain quoted literals.
        EXPECT_EQ(SqlTimeText(c.value), c.time);
        EXPECT_EQ(SqlDateTimeText(c.value), c.dateTime);
    }
}

TEST_F(ExportToSqlTest, NumbersCarryAPointUnderAnyLocale) {
    const std::string file = NewFile();
    RunScript(file,
              "CREATE TABLE F (V FLOAT DEFAULT 0.25 MINVALUE -1.5 MAXVALUE 1E20, C CURRENCY);"
              "INSERT INTO F VALUES (0.5, 12.75);");
    // The old locale is kept and put back before the comparison, so only the export runs under the
    // changed one; the table was filled before the switch.
    const std::string before = platform::UserLocale();
    platform::SetUserLocale("cs_CZ");
    const std::string script = ExportOf(file, "F", {.data = true});
    platform::SetUserLocale(before);
    // With a comma as decimal separator the row would read (0,5, 12,75), four values for two
    // columns. The default and the bounds of V are checked as well, since they are written by the
    // structure part and not by the data part.
    EXPECT_EQ(script,
              "CREATE TABLE F (\r\n"
              "  V FLOAT DEFAULT 0.25 MINVALUE -1.5 MAXVALUE 1E20,\r\n"
              "  C CURRENCY\r\n"
              ");\r\n"
              "INSERT INTO F values (0.5, 12.75);\r\n"
              "\r\n");
}

// Every column type with edge-case names, values and constant defaults and bounds: the
// script runs into a new file, which exports the same text and holds the same rows.
TEST_F(ExportToSqlTest, ScriptRunsBackIntoTheSameTableAndRows) {
    const std::string first = NewFile();
    // The first row fills each column but ID, several at the edge of their range: SI equals its
    // MINVALUE, BY, W and CA hold the largest value of their width. The second row names only four
    // columns, two of them set to NULL although they have defaults, so defaults and unset columns
    // are exported too.
    RunScript(
        first,
        "CREATE TABLE 'O''Brien table' ("
        " ID AUTOINC,"
        " 'DATE' DATE DEFAULT '2020-02-29' MINVALUE '1500-01-01' MAXVALUE '2100-12-31',"
        " 'a b' VARCHAR(20) DEFAULT 'it''s' NOT NULL,"
        " '-' CHAR(3),"
        " 'q''' WIDESTRING(10),"
        " WC WIDECHAR(2),"
        " SI SHORTINT MINVALUE -5, SM SMALLINT, I INTEGER, L LARGEINT, BY BYTE, W WORD,"
        " CA CARDINAL,"
        " SG SINGLE, FL FLOAT DEFAULT 0.5, EX EXTENDED, CU CURRENCY, LO LOGICAL,"
        " TI TIME DEFAULT '12:30:00', DT DATETIME DEFAULT NOW, TS TIMESTAMP,"
        " BL BLOB, GR GRAPHIC, ME MEMO, FM FORMATTEDMEMO, WM WIDEMEMO, GU GUID,"
        " PRIMARY KEY 'P K' (ID), INDEX 'DATE' ('DATE' DESC, 'a b' NOCASE));"
        "INSERT INTO 'O''Brien table' ('DATE', 'a b', '-', 'q''', WC, SI, SM, I, L, BY, W, CA,"
        " SG, FL, EX, CU, LO, TI, DT, TS, BL, GR, ME, FM, WM, GU) VALUES ("
        " '1999-12-31', 'O''Brien', ' - ', 'x''y', 'ab', -5, -32768, 2147483647,"
        " -9223372036854775807, 255, 65535, 4294967295, 0.1, 3.14159265358979, 1E300,"
        " 922337203685477.5807, TRUE, ToDate('23:59:59','HH24:NN:SS'), '1900-02-28 01:02:03', "
        "'2038-01-19 03:14:07',"
        " MimeToBin('AAEC/w=='), MimeToBin(''), 'line1\r\nline2 ''q''', 'fm', 'wm',"
        " '{01234567-89AB-CDEF-0123-456789ABCDEF}');"
        "INSERT INTO 'O''Brien table' ('a b', FL, 'DATE', DT) VALUES ('-', NULL, '1600-02-29', "
        "NULL);");
    const Options all{.data = true};
    // The component takes the table name as it is, with a single quote; only inside SQL text is
    // the quote doubled.
    const std::string script = ExportOf(first, "O'Brien table", all);
    SCOPED_TRACE(script);
    const std::string second = NewFile();
    RunScript(second, script);
    // Equal texts alone are not enough: a value the export wrote wrongly would be read back and
    // written the same way again. The SELECT on both files catches that.
    EXPECT_EQ(ExportOf(second, "O'Brien table", all), script);
    // Ordering by ID gives both files the same row order, so the formatted results can be compared
    // as whole texts.
    const std::string select = "SELECT * FROM 'O''Brien table' ORDER BY ID";
    EXPECT_EQ(RunScript(second, select), RunScript(first, select));
}

// BYTES and VARBYTES values travel as MimeToBin, which the engine reads back into them.
TEST_F(ExportToSqlTest, ByteColumnsRunBack) {
    const std::string first = NewFile();
    RunScript(first,
              "CREATE TABLE BB (B BYTES(4), V VARBYTES(3));"
              "INSERT INTO BB VALUES (MimeToBin('AAEC/w=='), MimeToBin('/wA='));");
    const Options all{.data = true};
    const std::string script = ExportOf(first, "BB", all);
    SCOPED_TRACE(script);
    const std::string second = NewFile();
    RunScript(second, script);
    // Only the exported texts are compared here, with no SELECT: a byte value changed on the way
    // back would show as a different MimeToBin argument.
    EXPECT_EQ(ExportOf(second, "BB", all), script);
}

TEST_F(ExportToSqlTest, ConsoleSchemaExportsAsItsScript) {
    const std::string file = NewFile();
    const std::string schema(setup::ConsoleSchemaScript());
    RunScript(file, schema);
    std::vector<std::string> names;
    {
        // The block ends this component's life before ExportOf opens the same file through
        // components of its own.
        TZEMDatabase database;
        database.SetDatabaseName("schema");
        database.SetDatabaseFileName(file);
        database.GetTableNamesChecked(names);
    }
    // Sorting through reverse iterators leaves the names in descending order: A, B, C becomes C,
    // B, A. The joined text can equal the schema script only if the script lists its tables in
    // that order, so a table added there has to keep it.
    std::sort(names.rbegin(), names.rend());
    std::string joined;
    for (const std::string& name : names) {
        std::string script = ExportOf(file, name, {});
        // Stops the test on a shorter text, because size() is unsigned and the subtraction below
        // would wrap to a huge length.
        ASSERT_GE(script.size(), 2u);
        script.resize(script.size() - 2);  // the final line end
        // Turns each CR LF into LF, the line end the schema script uses. An export ending in ");",
        // CR LF, CR LF has already lost its last pair, so it ends here in ");" and one LF. The
        // search restarts from the beginning each time and ends because the replacement holds no
        // CR.
        for (std::size_t at; (at = script.find("\r\n")) != std::string::npos;) {
            script.replace(at, 2, "\n");
        }
        joined += script;
    }
    EXPECT_EQ(joined, schema);
    // And the export itself runs: a new file gets the same tables.
    std::string exported;
    // Exported afresh, because the texts joined above had their line ends changed; this run uses
    // the scripts exactly as the export writes them.
    for (const std::string& name : names) exported += ExportOf(file, name, {});
    const std::string copy = NewFile();
    RunScript(copy, exported);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // With default options only the structure is compared, table by table, so the trace names
        // the table that differs.
        EXPECT_EQ(ExportOf(copy, name, {}), ExportOf(file, name, {}));
    }
}

TEST_F(ExportToSqlTest, RefusesAnOpenTableAndLeavesItClosedOnFailure) {
    const std::string file = NewFile();
    RunScript(file, "CREATE TABLE A (X INTEGER)");
    TZEMDatabase database;
    database.SetDatabaseName("refuse");
    database.SetDatabaseFileName(file);
    TZEMTable table;
    table.SetDatabaseName("refuse");
    table.SetTableName("A");
    table.Open();
    // The refusal must come before the export touches the table's state: the component is still
    // open afterwards.
    EXPECT_THROW(table.ExportToSqlString(), EDatabaseError);
    EXPECT_TRUE(table.GetActive());
    table.Close();
    table.SetTableName("Missing");
    // Any exception will do, since the kind of error for a table that does not exist is not fixed
    // here. What counts is that a failed export leaves the component closed.
    EXPECT_ANY_THROW(table.ExportToSqlString());
    EXPECT_FALSE(table.GetActive());
}

}  // namespace
}  // namespace orlo::engine
