// Reads a whole result of an SQL text into rows before anything else runs on the
// query, so that statements made while acting on the rows never disturb the walk.
// The query is closed on every path.
#pragma once

#include <string>
#include <vector>

#include "console/data/sql_value.h"
#include "engine/components/query.h"

namespace orlo::console {

// Each record of the text's result turned into a Row by `read(query)`.
template <typename Row, typename Read>
std::vector<Row> ReadRows(engine::TZEMQuery& query, const std::string& text,
                          const SqlParams& params, Read read) {
    query.Close();
    query.SetSQL(text);
    BindParams(query, params);
    std::vector<Row> rows;
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) rows.push_back(read(query));
    } catch (...) {
        query.Close();
        throw;
    }
    query.Close();
    return rows;
}

}  // namespace orlo::console
