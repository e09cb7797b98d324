// The period and user of a console report over rows of November 2026: its date-time
// literals for the engine and for SQLite, the report opened with its named parameters
// (:DATEFROM, :DATETO, :USERNAME), and SQLite's text with its parameters (?1 from, ?2 to,
// ?3 user) written as literals.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "engine/components/query.h"
#include "engine/foundation/values/date_time.h"

namespace orlo::engine::testing {

struct ReportSpan {
    const char* shows;
    int fromDay, toDay;  // days after 2026-11-01, the end excluded
    const char* user;
};

// The day-th day after 2026-11-01 at the second, as a literal of the engine or of SQLite.
inline std::string ReportStamp(int day, int second, bool engine) {
    const TDateTime moment = StoredDateToDateTime(EncodeStoredDate(2026, 11, 1)) + day;
    int y = 0, m = 0, d = 0;
    DecodeStoredDate(DateTimeToStoredDate(moment), y, m, d);
    char text[48];
    std::snprintf(text, sizeof text, "%s'%04d-%02d-%02d %02d:%02d:%02d'",
                  engine ? "TIMESTAMP " : "", y, m, d, second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

inline std::unique_ptr<TZEMQuery> OpenedReport(const std::string& sql, const ReportSpan& span) {
    auto query = std::make_unique<TZEMQuery>();
    query->SetDatabaseName("db");
    query->SetSQL(sql);
    TVariantValue from, to, user;
    from.VType = to.VType = varDate;
    const TDateTime start = StoredDateToDateTime(EncodeStoredDate(2026, 11, 1));
    from.Real = start + span.fromDay;
    to.Real = start + span.toDay;
    user.VType = varString;
    user.Ansi = span.user;
    query->ParamByName("DATEFROM").SetValue(from);
    query->ParamByName("DATETO").SetValue(to);
    query->ParamByName("USERNAME").SetValue(user);
    query->Open();
    return query;
}

inline std::string SqliteReport(std::string sql, const ReportSpan& span) {
    const std::pair<const char*, std::string> values[] = {
        {"?1", ReportStamp(span.fromDay, 0, false)},
        {"?2", ReportStamp(span.toDay, 0, false)},
        {"?3", std::string("'") + span.user + "'"}};
    for (const auto& [mark, value] : values) {
        for (std::size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, 2, value);
    }
    return sql;
}

}  // namespace orlo::engine::testing
