// The period and user of a console report over rows of November 2026: its date-time
// literals for the engine and for SQLite, the report opened with its named parameters
// (:DATEFROM, :DATETO, :USERNAME), and SQLite's text with its parameters (?1 from, ?2 to,
// ?3 user) written as literals.
#pragma once

#include <cstdio>
#include <functional>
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

// Bills 1 to count of November, each at a drawn moment of the month with up to four items
// (type, number and VAT drawn), inserted through both(head, engine's values, SQLite's values);
// pick(n) draws below n, user and price draw as their callers choose.
inline void AddReportBills(
    int count, const std::function<int(int)>& pick, const std::function<std::string()>& user,
    const std::function<std::string()>& price,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& both) {
    for (int bill = 1; bill <= count; ++bill) {
        const int day = pick(30), second = pick(24 * 3600);
        const std::string row =
            std::to_string(bill) + ", 'B-" + std::to_string(bill) + "', '" + user() + "', ";
        both("INSERT INTO BILL (BILLNO, BILLNAME, USERNAME, PTIME) VALUES (",
             row + ReportStamp(day, second, true), row + ReportStamp(day, second, false));
        for (int i = pick(5); i > 0; --i) {
            const std::string item = std::to_string(bill) + ", 'i" + std::to_string(i) + "', " +
                                     std::to_string(pick(3)) + ", " + std::to_string(1 + pick(20)) +
                                     ", " + price() + ", " + std::to_string(pick(3));
            both("INSERT INTO BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) VALUES (", item,
                 item);
        }
    }
}

}  // namespace orlo::engine::testing
