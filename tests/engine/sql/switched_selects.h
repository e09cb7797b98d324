// Statements whose rows a test compares three ways: with a fast path's test-only switch on,
// with it off, and from SQLite. A statement is one of the console's reports over a span
// (opened with its parameters) or a plain one; rows are compared one by one, so that a
// mismatch shows the row.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sql/console_report_queries.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/report_span.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

struct SwitchedSelect {
    std::string engine, sqlite;
    bool report = false;
};

// The console's reports over the span, each for both sides.
inline std::vector<SwitchedSelect> ReportSelects(const ReportSpan& span) {
    std::vector<SwitchedSelect> selects;
    for (const ConsoleReport& report : kConsoleReports) {
        selects.push_back({report.engine, SqliteReport(report.sqlite, span), true});
    }
    return selects;
}

// The statement's rows, opened with the switch set to on.
inline std::vector<std::string> SwitchedRows(bool& flag, bool on, const SwitchedSelect& select,
                                             const ReportSpan& span) {
    const test::ScopedSwitch path(flag, on);
    return DataSetRows(
        *(select.report ? OpenedReport(select.engine, span) : OpenedQuery(select.engine)));
}

inline void ExpectRows(const std::vector<std::string>& rows,
                       const std::vector<std::string>& expected, const char* from) {
    ASSERT_EQ(rows.size(), expected.size()) << from;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << from;
}

// The rows with the switch on are those with it off (the path named offPath) and SQLite's.
inline void ExpectRowsOfBothPathsAndSqlite(bool& flag, const SwitchedSelect& select,
                                           const ReportSpan& span, test::SqliteOracle& oracle,
                                           const char* offPath) {
    const std::vector<std::string> rows = SwitchedRows(flag, true, select, span);
    ExpectRows(rows, SwitchedRows(flag, false, select, span), offPath);
    ExpectRows(rows, WholeRealsTrimmed(oracle.Rows(select.sqlite)), "SQLite");
}

}  // namespace orlo::engine::testing
