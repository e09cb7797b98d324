// Runs an SQL script through one query component on a database file and gives the outcome
// in one stable form, for tests that compare results, drive the engine from a second
// process, or feed it generated statements. Every row is its fields' texts joined by "|",
// NULL as "-" (the form of the SQLite oracle's rows). The engine must be started and the SQL
// layer registered by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo::engine {
class TDataSet;
}

namespace orlo::test {

struct SqlScriptResult {
    // The rows of the last statement's result, in its order; none without a result.
    std::vector<std::string> Rows;
    std::int64_t RowsAffected = 0;
    // 0 when the script ran to its end.
    std::int32_t ErrorCode = 0;
    std::string ErrorMessage;
    // The error is the dataset layer's own (EDatabaseError or a kind of it, such as a
    // record operation's result code, or its conversion error EConvertError), not the
    // engine's EZEMException (then ErrorCode -1).
    bool DatasetError = false;
};

// Every record of an open dataset from its first, in the runner's row form.
std::vector<std::string> DataSetRows(engine::TDataSet& dataSet);

// Creates the file when it does not exist. Every statement runs in one run of the query;
// an error stops the script with the statements before it done.
SqlScriptResult RunSqlScript(const std::string& databaseFile, const std::string& sql,
                             bool multiUser = false);

// The rows, one a line, then "rows affected: N", or "error N: message" after the rows.
std::string FormatSqlScriptResult(const SqlScriptResult& result);

}  // namespace orlo::test
