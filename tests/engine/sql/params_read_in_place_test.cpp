// A query component hands each run's parameter list to the statements shared, and the lexer
// reads its values in place instead of copying them into the tokens: runs with values of every
// kind the component passes (NULLs of each type, text with bytes above 127, BLOBs and memos,
// dates, times and booleans), read as inserted values, conditions, a LIKE escape, a table
// name, "?" and in a nested query, give the rows, affected counts, errors and file bytes of
// copying them, through kept lexes and fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr const char* kCreate =
    "create table T (K integer, S varchar(20), W memo, X blob, F float, M money, B boolean, "
    "D date, TM time, DT datetime, L largeint)";
constexpr const char* kInsert =
    "insert into T (K, S, W, X, F, M, B, D, TM, DT, L) values (:K, :S, :W, :X, :F, :M, :B, :D, "
    ":TM, :DT, :L)";
constexpr const char* kUpdate = "update T set S=:S, X=:X, W=:W where K=:K";
constexpr const char* kSelect = "select K, S from T where S like :P escape :E or K=:K order by K";
constexpr const char* kNamedTable = "insert into :TAB (K, S) values (:K, :S)";
constexpr const char* kPositional = "update T set F=? where K=?";
constexpr const char* kNested = "select K from T where K in (select K from T where S=:S)";

// A parameter as the component holds it: its field type (ftUnknown to follow the value) and
// its value.
struct Param {
    const char* name;
    TFieldType type;
    TVariantValue value;
};

TVariantValue Null() {
    TVariantValue value;
    value.VType = varNull;
    return value;
}
TVariantValue Integer(std::int64_t n) {
    TVariantValue value;
    value.VType = varInt64;
    value.Integer = n;
    return value;
}
TVariantValue Real(double x, std::uint16_t kind = varDouble) {
    TVariantValue value;
    value.VType = kind;
    value.Real = x;
    return value;
}
TVariantValue Text(std::string text) {
    TVariantValue value;
    value.VType = varString;
    value.Ansi = std::move(text);
    return value;
}
TVariantValue Boolean(bool flag) {
    TVariantValue value;
    value.VType = varBoolean;
    value.Boolean = flag;
    return value;
}

// The values of one insert, K its key.
std::vector<Param> Row(std::int64_t k, const std::string& text, const std::string& bytes,
                       bool nulls) {
    if (nulls) {
        return {{"K", ftInteger, Integer(k)}, {"S", ftString, Null()},  {"W", ftMemo, Null()},
                {"X", ftBlob, Null()},        {"F", ftFloat, Null()},   {"M", ftCurrency, Null()},
                {"B", ftBoolean, Null()},     {"D", ftDate, Null()},    {"TM", ftTime, Null()},
                {"DT", ftDateTime, Null()},   {"L", ftLargeint, Null()}};
    }
    return {{"K", ftUnknown, Integer(k)},
            {"S", ftUnknown, Text(text)},
            {"W", ftUnknown, Text(text + text)},
            {"X", ftBlob, Text(bytes)},
            {"F", ftUnknown, Real(k + 0.25)},
            {"M", ftCurrency, Real(k * 1.5, varCurrency)},
            {"B", ftUnknown, Boolean(k % 2 == 0)},
            {"D", ftDate, Real(45000 + k, varDate)},
            {"TM", ftTime, Real(0.5 + k / 100.0, varDate)},
            {"DT", ftUnknown, Real(45000.75 + k, varDate)},
            {"L", ftLargeint, Integer(k << 40)}};
}

struct Step {
    const char* sql;
    std::vector<Param> params;
    bool open = false;  // read the result's rows instead of running for the count
};

std::vector<Step> Steps() {
    const std::string bytes("\x01\xff\xfe zero\x00", 10);
    return {
        {kCreate, {}},
        {"create unique index TK on T (K)", {}},
        {kInsert, Row(1, "caf\xe9 \xc4\xd6", bytes, false)},
        {kInsert, Row(2, "plain", std::string(5000, '\xab'), false)},
        {kInsert, Row(3, "", "", true)},
        {kInsert, Row(4, "\xb5\xdf\xf8 und", "", false)},
        {kInsert, Row(1, "clash", bytes, false)},
        {kUpdate,
         {{"S", ftUnknown, Text("\xe0 long text")},
          {"X", ftBlob, Text(bytes + bytes)},
          {"W", ftMemo, Null()},
          {"K", ftUnknown, Integer(2)}}},
        {kUpdate,
         {{"S", ftString, Null()},
          {"X", ftBlob, Null()},
          {"W", ftUnknown, Text("\xf1 memo")},
          {"K", ftUnknown, Integer(1)}}},
        {kUpdate, {{"S", ftUnknown, Text("x")}, {"K", ftUnknown, Integer(9)}}},
        {kSelect,
         {{"P", ftUnknown, Text("%\xe0!%%")},
          {"E", ftUnknown, Text("!")},
          {"K", ftUnknown, Integer(4)}},
         true},
        {kSelect,
         {{"P", ftUnknown, Text("pl%")}, {"E", ftUnknown, Text("\\")}, {"K", ftInteger, Null()}},
         true},
        {kNamedTable,
         {{"TAB", ftUnknown, Text("T")},
          {"K", ftUnknown, Integer(5)},
          {"S", ftUnknown, Text("named")}}},
        {kNamedTable,
         {{"TAB", ftUnknown, Text("NOSUCH")},
          {"K", ftUnknown, Integer(6)},
          {"S", ftUnknown, Text("none")}}},
        {kPositional, {{"Param1", ftUnknown, Real(7.5)}, {"Param2", ftUnknown, Integer(4)}}},
        {kPositional, {{"Param1", ftFloat, Null()}, {"Param2", ftUnknown, Integer(5)}}},
        {kNested, {{"S", ftUnknown, Text("named")}}, true},
        {kNested, {{"S", ftUnknown, Text("\xb5\xdf\xf8 und")}}, true},
        {"select * from T order by K", {}, true},
        {"select K from T where X is not null order by K", {}, true},
    };
}

// Each step's affected rows, rows or error (code and text), then the file's bytes. Each text
// runs through its own component, kept from run to run as the console keeps its queries.
std::vector<std::string> RunSteps() {
    std::vector<std::string> lines;
    std::map<std::string, TZEMQuery> queries;
    testing::TableFile file;
    file.ReopenExclusively();
    for (const Step& step : Steps()) {
        TZEMQuery& query = queries[step.sql];
        if (query.GetSQL().empty()) {
            query.SetDatabaseName("db");
            query.SetSQL(step.sql);
        }
        for (const Param& param : step.params) {
            TParam& target = query.ParamByName(param.name);
            target.DataType = param.type;
            target.SetValue(param.value);
        }
        try {
            if (step.open) {
                query.Open();
                for (const std::string& row : testing::DataSetRows(query)) lines.push_back(row);
                query.Close();
            } else {
                query.ExecSQL();
                lines.push_back(std::to_string(query.RowsAffected()));
            }
        } catch (const EZEMException& e) {
            lines.push_back(std::to_string(e.NativeError()) + " " + e.what());
        } catch (const std::exception& e) {
            lines.push_back(e.what());
        }
    }
    queries.clear();
    file.database.Close();
    lines.push_back(test::DatabaseBytesWithoutWriteCounters(file.storage.file));
    return lines;
}

class ParamsReadInPlace : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }
};

TEST_P(ParamsReadInPlace, RunsGiveWhatCopiedValuesGive) {
    const test::ScopedSwitch kept(TZEMLexedTextCache::KeptTextsAllowed, GetParam());
    const std::vector<std::string> inPlace = RunSteps();
    const test::ScopedSwitch copied(TZEMLexer::SharedParamsReadInPlaceAllowed, false);
    EXPECT_EQ(inPlace, RunSteps());
    // The values arrived: row 2 holds the update's text with a byte above 127.
    EXPECT_TRUE(std::any_of(inPlace.begin(), inPlace.end(), [](const std::string& line) {
        return line.rfind("2|\xe0 long text|", 0) == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(KeptAndFreshLexes, ParamsReadInPlace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kept" : "Fresh";
                         });

}  // namespace
}  // namespace orlo::engine
