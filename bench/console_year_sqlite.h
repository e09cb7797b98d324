// The bills of a year of console data written into SQLite as the engine side writes them.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/console_year_data.h"
#include "bench/sqlite_bench_file.h"

namespace orlo::bench {

// BILL rows 1..bills and three BILLITEM rows each; vat gives an item's VAT column.
inline void FillSqliteBills(SqliteBenchFile& file, int bills, int (*vat)(const Item&)) {
    file.Fill("INSERT INTO BILL (BILLNO, BILLNAME, USERNAME, PTIME) VALUES (?, ?, ?, ?)", bills,
              [bills](sqlite3_stmt* s, int i) {
                  sqlite3_bind_int(s, 1, i + 1);
                  sqlite3_bind_text(s, 2, ("B-" + std::to_string(i + 1)).c_str(), -1,
                                    SQLITE_TRANSIENT);
                  sqlite3_bind_text(s, 3, kOperators[i % 4], -1, SQLITE_STATIC);
                  sqlite3_bind_text(s, 4, BillTime(i, bills).text.c_str(), -1, SQLITE_TRANSIENT);
              });
    file.Fill(
        "INSERT INTO BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        3 * bills, [vat](sqlite3_stmt* s, int row) {
            const Item item = ItemsOf(row / 3)[static_cast<std::size_t>(row % 3)];
            sqlite3_bind_int(s, 1, row / 3 + 1);
            sqlite3_bind_text(s, 2, item.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 3, item.type);
            sqlite3_bind_int(s, 4, item.number);
            sqlite3_bind_double(s, 5, item.price);
            sqlite3_bind_int(s, 6, vat(item));
        });
}

}  // namespace orlo::bench
