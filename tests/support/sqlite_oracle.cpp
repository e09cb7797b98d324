/*
 * Wraps one SQLite connection to a database in memory and turns SQLite's result codes into
 * std::runtime_error. Queries that read whole results go through Column, which prepares, steps and
 * finalizes, while the caller's lambda reads one row. Integer binds parameters and reads a single
 * row, and ColumnNames only prepares. All share db_, so tables and collations set up earlier are
 * there for later queries.
 */
#include "tests/support/sqlite_oracle.h"

#include <stdexcept>
#include <utility>

namespace orlo::test {

SqliteOracle::SqliteOracle() {
    // SQLite usually hands out a connection even when opening fails, and the destructor does not
    // run after a throwing constructor, so it is closed here.
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("cannot open SQLite");
    }
}

SqliteOracle::~SqliteOracle() {
    // Runs before orders_ is destroyed, so no collation outlives its order.
    sqlite3_close(db_);
}

void SqliteOracle::Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
}

void SqliteOracle::AddCollation(const std::string& name, TextOrder order) {
    // SQLite keeps the raw pointer. The order lives on the heap, so its address holds when the
    // vector grows.
    orders_.push_back(std::make_unique<TextOrder>(std::move(order)));
    // Without captures the lambda converts to the C function pointer SQLite needs; the order
    // arrives through context. Lengths are in bytes, and the texts need not end in a null.
    auto compare = [](void* context, int lengthA, const void* a, int lengthB, const void* b) {
        return (*static_cast<TextOrder*>(context))(
            std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
            std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
    };
    if (sqlite3_create_collation(db_, name.c_str(), SQLITE_UTF8, orders_.back().get(), compare) !=
        SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
}

std::int64_t SqliteOracle::Integer(const std::string& expression,
                                   std::initializer_list<std::string_view> texts) {
    std::string sql = "SELECT " + expression;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy each text.
    int index = 1;
    for (std::string_view text : texts) {
        sqlite3_bind_text(statement, index++, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    if (sqlite3_step(statement) != SQLITE_ROW) {
        // Copied first, as finalizing may change the connection's message.
        std::string error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        throw std::runtime_error(error);
    }
    std::int64_t result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return result;
}

// The row type follows from what read returns: optional<double> for Reals, string for Rows.
template <typename Read>
auto SqliteOracle::Column(const std::string& sql, Read read) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    }
    std::vector<decltype(read(statement))> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) rows.push_back(read(statement));
    sqlite3_finalize(statement);
    // The loop also ends on an error, so anything but SQLITE_DONE throws and the rows read so far
    // are dropped.
    if (step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return rows;
}

std::vector<std::int64_t> SqliteOracle::Integers(const std::string& sql) {
    return Column(sql, [](sqlite3_stmt* s) -> std::int64_t { return sqlite3_column_int64(s, 0); });
}

std::vector<std::optional<double>> SqliteOracle::Reals(const std::string& sql) {
    return Column(sql, [](sqlite3_stmt* s) -> std::optional<double> {
        // Asked before the value is read, because SQLite would turn NULL into 0.0.
        if (sqlite3_column_type(s, 0) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_double(s, 0);
    });
}

std::vector<std::string> SqliteOracle::Rows(const std::string& sql) {
    return Column(sql, [](sqlite3_stmt* s) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // A null pointer means SQL NULL; numbers are converted to text. So 1, NULL, 'x' gives
            // "1|-|x".
            const unsigned char* text = sqlite3_column_text(s, i);
            row += (i != 0 ? "|" : "") +
                   (text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "-");
        }
        return row;
    });
}

// The names are known once the statement is prepared, so the query is never run.
std::vector<std::string> SqliteOracle::ColumnNames(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    }
    std::vector<std::string> names;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        names.emplace_back(sqlite3_column_name(statement, i));
    }
    sqlite3_finalize(statement);
    return names;
}

}  // namespace orlo::test
