// An in-memory SQLite database as an outside oracle: tests evaluate one SQL
// expression with text parameters and compare its answer with the engine's, or run a
// query over tables they filled and compare the rows it selects, in collations of their own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::test {

class SqliteOracle {
  public:
    SqliteOracle();
    ~SqliteOracle();
    SqliteOracle(const SqliteOracle&) = delete;
    SqliteOracle& operator=(const SqliteOracle&) = delete;

    // Runs a statement that returns nothing (a PRAGMA, say).
    void Execute(const std::string& sql);
    // Orders UTF-8 texts: below, at or above 0 as the first sorts before, with or after the
    // second.
    using TextOrder = std::function<int(std::string_view, std::string_view)>;
    // Makes the order a collation of this database, for "COLLATE name".
    void AddCollation(const std::string& name, TextOrder order);
    // "SELECT <expression>" with ?1, ?2 ... bound to the texts; the integer answer.
    std::int64_t Integer(const std::string& expression,
                         std::initializer_list<std::string_view> texts);

    // The first column of every row of a query, as integers (NULL reads as 0).
    std::vector<std::int64_t> Integers(const std::string& sql);
    // The same as numbers, NULL as none.
    std::vector<std::optional<double>> Reals(const std::string& sql);
    // Every row of a query as its columns' texts joined by "|", NULL as "-".
    std::vector<std::string> Rows(const std::string& sql);
    // The names of a query's columns, as it shows them.
    std::vector<std::string> ColumnNames(const std::string& sql);

  private:
    template <typename Read>
    auto Column(const std::string& sql, Read read);

    sqlite3* db_ = nullptr;
    // The orders of the collations, alive as long as the database.
    std::vector<std::unique_ptr<TextOrder>> orders_;
};

}  // namespace orlo::test
