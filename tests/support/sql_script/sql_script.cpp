// The script runner over a database component and a query component of their own.
#include "tests/support/sql_script/sql_script.h"

#include <filesystem>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"

namespace orlo::test {

using engine::EZEMException;

// Leaves the dataset at its end, since the walk moves its active record.
std::vector<std::string> DataSetRows(engine::TDataSet& dataSet) {
    std::vector<std::string> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        std::string row;
        for (std::int32_t i = 0; i < dataSet.FieldCount(); ++i) {
            engine::TField& field = dataSet.Fields(i);
            // Fields 7, NULL and tea give "7|-|tea". The separator goes before every field but the
            // first.
            row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.GetAsString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Engine and dataset errors come back in the result instead of being thrown, so a caller must look
// at ErrorCode before it trusts Rows.
SqlScriptResult RunSqlScript(const std::string& databaseFile, const std::string& sql,
                             bool multiUser) {
    SqlScriptResult result;
    engine::TZEMDatabase database;
    // A generated name for each call keeps runs apart. The query finds its database by this name,
    // not by a pointer.
    database.SetDatabaseName(engine::GenerateGuidName("SCRIPT_DB"));
    database.SetDatabaseFileName(databaseFile);
    database.MultiUser = multiUser;
    database.SilentMode = true;
    // Declared after the database, so it is destroyed before it.
    engine::TZEMQuery query;
    try {
        // Inside the try, so a failing file check or creation is also reported as a result.
        if (!std::filesystem::exists(databaseFile)) database.CreateDatabase();
        database.Open();
        query.SetDatabaseName(database.GetDatabaseName());
        query.SetSQL(sql);
        try {
            query.Open();
        } catch (const EZEMException& e) {
            // Every statement ran, the last without a result.
            if (e.NativeError() != 20001 || !query.NoResultCursor()) throw;
        }
        // After a script without a result the query is not active: Rows stays empty, but the count
        // is still read.
        if (query.GetActive()) result.Rows = DataSetRows(query);
        result.RowsAffected = query.RowsAffected();
    } catch (const EZEMException& e) {
        result.ErrorCode = e.NativeError();
        result.ErrorMessage = e.what();
    } catch (const std::exception& e) {
        // Errors of other types carry no engine code. The -1 keeps them distinct from success, and
        // DatasetError tells the dataset layer's own errors from the rest, such as a filesystem
        // error.
        result.ErrorCode = -1;
        result.ErrorMessage = e.what();
        result.DatasetError = dynamic_cast<const engine::EDatabaseError*>(&e) != nullptr ||
                              dynamic_cast<const engine::EConvertError*>(&e) != nullptr;
    }
    return result;
}

std::string FormatSqlScriptResult(const SqlScriptResult& result) {
    std::string text;
    for (const std::string& row : result.Rows) text += row + "\n";
    // An error replaces the count line, so the last line always tells how the script ended.
    if (result.ErrorCode != 0) {
        text += "error " + std::to_string(result.ErrorCode) + ": " + result.ErrorMessage + "\n";
    } else {
        text += "rows affected: " + std::to_string(result.RowsAffected) + "\n";
    }
    return text;
}

}  // namespace orlo::test
