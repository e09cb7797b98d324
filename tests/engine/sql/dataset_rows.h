// The rows of an open dataset in the SQLite oracle's form, for tests that compare whole
// results: fields joined by "|", NULL as "-", dates and date-times in ISO form (SQLite's
// text). SQLite writes a whole real as "4.0" where the engine writes "4"; WholeRealsTrimmed
// brings SQLite's rows to the engine's spelling; OpenedQuery opens a query of "db",
// OpenedDatabase a database component over a file, RunOn a statement on a component,
// ForkedChanger another process that changes a shared file when told to (ChangesRan tells
// it and waits); SortedRows puts rows in text order where a result's order is not fixed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/foundation/values/date_time.h"
#include "tests/support/forked_child.h"

namespace orlo::engine::testing {

// Dates and date-times in ISO form so that they read as SQLite's text.
inline std::string IsoText(TField& field) {
    const TFieldType type = field.DataType();
    if (type != ftDate && type != ftDateTime) return field.GetAsString();
    int y = 0, m = 0, d = 0;
    const TDateTime value = field.GetAsDateTime();
    DecodeStoredDate(DateTimeToStoredDate(value), y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    if (type == ftDate) return text;
    const std::int32_t seconds = (DateTimeToStoredTime(value) + 500) / 1000;
    std::snprintf(text + 10, sizeof text - 10, " %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

inline std::string RowText(TZEMDataSet& set) {
    std::string row;
    for (std::int32_t i = 0; i < set.FieldCount(); ++i) {
        TField& field = set.Fields(i);
        row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : IsoText(field));
    }
    return row;
}

// Each row of the open dataset, from its first.
inline std::vector<std::string> DataSetRows(TZEMDataSet& set) {
    std::vector<std::string> rows;
    for (set.First(); !set.Eof(); set.Next()) rows.push_back(RowText(set));
    return rows;
}

// The rows in text order, for comparing results whose order is not fixed.
inline std::vector<std::string> SortedRows(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A query of the database component "db" over the text, open; live asks for a result
// that edits its table.
inline std::unique_ptr<TZEMQuery> OpenedQuery(const std::string& sql, bool live = false) {
    auto query = std::make_unique<TZEMQuery>();
    query->SetDatabaseName("db");
    query->RequestLive = live;
    query->SetSQL(sql);
    query->Open();
    return query;
}

// A database component named name over the file: exclusive, or shared by processes.
inline std::unique_ptr<TZEMDatabase> OpenedDatabase(const std::string& file,
                                                    const std::string& name, bool exclusive) {
    auto database = std::make_unique<TZEMDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->Exclusive = exclusive;
    database->MultiUser = !exclusive;
    database->Open();
    return database;
}

inline void RunOn(const std::string& database, const std::string& sql) {
    TZEMQuery query;
    query.SetDatabaseName(database);
    query.SetSQL(sql);
    query.ExecSQL();
}

// A process forked now, before this one opens the file again (so that it inherits none of
// it): sent 'g', it opens the file shared as "other", runs the statements and sends 'd'.
inline std::unique_ptr<test::ForkedChild> ForkedChanger(
    const std::string& file, const std::vector<std::string>& statements) {
    return std::make_unique<test::ForkedChild>([&](const test::ChildChannel& channel) {
        if (channel.Receive() != 'g') return 1;
        const auto database = OpenedDatabase(file, "other", false);
        for (const std::string& sql : statements) RunOn("other", sql);
        channel.Send('d');
        return 0;
    });
}

// Lets a ForkedChanger run its statements and waits for its end: whether it ran them all.
inline bool ChangesRan(test::ForkedChild& changer) {
    changer.Send('g');
    return changer.Receive() == 'd' && changer.Wait() == 0;
}

inline std::vector<std::string> WholeRealsTrimmed(std::vector<std::string> rows) {
    for (std::string& row : rows) {
        for (std::size_t at; (at = row.find(".0|")) != std::string::npos;) row.erase(at, 2);
        if (row.size() > 2 && row.ends_with(".0")) row.resize(row.size() - 2);
    }
    return rows;
}

}  // namespace orlo::engine::testing
