// SQLite's side of a benchmark: a fresh file in the scratch folder with synchronous=OFF (the
// engine's commits without flush do not sync either), statements that stop the program when
// they fail (a broken set-up never gives figures), and a bulk fill through one prepared insert
// in one transaction. Exclusive locking mode matches an engine file open exclusively.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/bench_folder.h"

class SqliteBenchFile {
  public:
    explicit SqliteBenchFile(const std::string& fileName, bool exclusive = false) {
        const std::string file = BenchFolder() + "/" + fileName;
        std::filesystem::remove(file);
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        Exec("PRAGMA synchronous=OFF");
        if (exclusive) Exec("PRAGMA locking_mode=EXCLUSIVE");
    }
    ~SqliteBenchFile() { sqlite3_close(db); }
    SqliteBenchFile(const SqliteBenchFile&) = delete;
    SqliteBenchFile& operator=(const SqliteBenchFile&) = delete;

    // The rows the statement changed.
    std::int64_t Exec(const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
        return sqlite3_changes(db);
    }

    // Runs insertSql once per row, 0 to rows-1, after bind has set that row's values.
    void Fill(const std::string& insertSql, int rows,
              const std::function<void(sqlite3_stmt*, int)>& bind) {
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db, insertSql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
            Fail(insertSql);
        }
        for (int i = 0; i < rows; ++i) {
            bind(insert, i);
            if (sqlite3_step(insert) != SQLITE_DONE) Fail(insertSql);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }

    sqlite3* db = nullptr;

  private:
    [[noreturn]] void Fail(const std::string& sql) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::abort();
    }
};
