// Per-row work of the engine's values beside SQLite doing the same over a table
// of the same rows: comparisons (INTEGER, ASCII and Czech text), conversions,
// and LIKE (with a pathological pattern on a long text). Every benchmark counts
// rows, so items per second compare directly between the pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/text/like_matching.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/foundation/values/value_conversion.h"
#include "platform/os/code_page.h"

namespace {

using namespace orlo::engine;

// Times the engine's value functions one row at a time and lets SQLite run an aggregate query over
// the same generated rows. Data() builds the rows once, as vectors for the engine loops and as a
// table in an in-memory database, and the per-row benchmarks share them unchanged. Each engine
// loop folds its results into one number handed to DoNotOptimize, so the calls cannot be dropped
// as unused. The pathological LIKE pair works on one long text of its own and borrows just the
// SQLite connection.
constexpr int kRows = 10000;

// Picks each character independently by a remainder, so a character that stands twice in letters
// would come up twice as often. letters must not be empty, since its size is the divisor. Every
// call advances the shared generator, so adding or reordering calls changes all the data generated
// afterwards.
std::string RandomWord(std::mt19937& random, const std::string& letters, int length) {
    std::string word;
    for (int i = 0; i < length; ++i) word += letters[random() % letters.size()];
    return word;
}

// The vectors and the SQLite table hold the same values by row index, except that the Czech texts
// exist in the vectors alone. The connection stays open for the life of the process.
struct Rows {
    std::vector<std::int32_t> a, b;
    std::vector<std::string> asciiA, asciiB, czechA, czechB, numbers, texts;
    sqlite3* db = nullptr;

    Rows() {
        // Must come before WideToAnsi below. In windows-1250 each Czech letter is a single byte,
        // so RandomWord, which picks bytes, picks whole letters; in a multi-byte encoding it would
        // tear them apart.
        orlo::platform::SetSystemCodePage("windows-1250");
        // The fixed seed gives the same rows on every run, so results from separate runs can be
        // compared.
        std::mt19937 random(1);
        const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ ";
        const std::string czech =
            orlo::platform::WideToAnsi(u"aábcčdďeéěfghchiíjklmnňoópqrřsštťuúůvwxyýzž");
        for (int i = 0; i < kRows; ++i) {
            // The generator yields 32 unsigned bits; the cast spreads them over the whole signed
            // range, so about half of the values are negative.
            a.push_back(static_cast<std::int32_t>(random()));
            b.push_back(static_cast<std::int32_t>(random()));
            // Both texts of a pair share these 8 characters and then get 12 of their own, so a
            // comparison has to get past an equal start before it can decide.
            std::string prefix = RandomWord(random, ascii, 8);
            asciiA.push_back(prefix + RandomWord(random, ascii, 12));
            asciiB.push_back(prefix + RandomWord(random, ascii, 12));
            std::string czechPrefix = RandomWord(random, czech, 8);
            czechA.push_back(czechPrefix + RandomWord(random, czech, 12));
            czechB.push_back(czechPrefix + RandomWord(random, czech, 12));
            // Made from a 32-bit value, so the text always fits when it is converted back to
            // dtInteger.
            numbers.push_back(std::to_string(static_cast<std::int32_t>(random())));
            texts.push_back(RandomWord(random, "abcdefgh xyz", 40));
        }
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b INTEGER, sa TEXT, sb TEXT, n TEXT, s TEXT)",
                     nullptr, nullptr, nullptr);
        // One transaction around all inserts spares a commit for each row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(insert, 1, a[i]);
            sqlite3_bind_int(insert, 2, b[i]);
            // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds here because
            // the vectors are complete before this loop and do not change while the statement uses
            // them.
            sqlite3_bind_text(insert, 3, asciiA[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, asciiB[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, numbers[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, texts[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A statement has to be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

// The rows are built on the first call. The benchmarks call this ahead of their timing loops, so
// the set-up is not measured.
Rows& Data() {
    static Rows rows;
    return rows;
}

// Runs one query that visits every row once per iteration.
void Sqlite(benchmark::State& state, const char* sql, const char* parameter = nullptr) {
    // The query is prepared and its parameter bound once, outside the timing. The queries passed
    // in are aggregates, so a single step scans the table and yields the one result row; the reset
    // lets the next iteration run it again and keeps the binding. parameter is not copied and has
    // to outlive the statement, which the string literals passed here do.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Data().db, sql, -1, &statement, nullptr);
    if (parameter != nullptr) sqlite3_bind_text(statement, 1, parameter, -1, SQLITE_STATIC);
    for (auto _ : state) {
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CompareInteger(benchmark::State& state) {
    Rows& rows = Data();
    const Collation& locale = Collation::ForLocale("en_US");
    for (auto _ : state) {
        int less = 0;
        for (int i = 0; i < kRows; ++i) {
            // The comparison with cmpLess adds 1 or 0, so less ends as the number of rows with a
            // below b, the figure SQLite's count(*) query asks for.
            less += CompareValues(&rows.a[i], &rows.b[i], dtInteger, dtInteger, false, false, -1,
                                  false, locale) == cmpLess;
        }
        benchmark::DoNotOptimize(less);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_SqliteCompareInteger(benchmark::State& state) {
    Sqlite(state, "SELECT count(*) FROM t WHERE a < b");
}

void CompareTexts(benchmark::State& state, const std::vector<std::string>& a,
                  const std::vector<std::string>& b, const char* locale, bool ci) {
    // The collation is looked up once, so the loop times comparisons and not the lookup.
    const Collation& collation = Collation::ForLocale(locale);
    for (auto _ : state) {
        int less = 0;
        for (int i = 0; i < kRows; ++i) {
            less += CompareValues(a[i].c_str(), b[i].c_str(), dtString, dtString, false, false, -1,
                                  ci, collation) == cmpLess;
        }
        benchmark::DoNotOptimize(less);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_CompareAsciiString(benchmark::State& state) {
    CompareTexts(state, Data().asciiA, Data().asciiB, "en_US", false);
}
void BM_CompareAsciiStringNoCase(benchmark::State& state) {
    CompareTexts(state, Data().asciiA, Data().asciiB, "en_US", true);
}
void BM_CompareCzechString(benchmark::State& state) {
    // Has no SQLite partner, as the Czech texts are not in the table.
    CompareTexts(state, Data().czechA, Data().czechB, "cs_CZ", false);
}
void BM_SqliteCompareString(benchmark::State& state) {
    // SQLite compares bytes here by default, while the engine goes through the en_US collation, so
    // the two counts need not agree.
    Sqlite(state, "SELECT count(*) FROM t WHERE sa < sb");
}
void BM_SqliteCompareStringNoCase(benchmark::State& state) {
    // NOCASE folds just the 26 ASCII letters, which covers this data: its capitals are A to J.
    Sqlite(state, "SELECT count(*) FROM t WHERE sa < sb COLLATE NOCASE");
}

void BM_ConvertIntegerToString(benchmark::State& state) {
    Rows& rows = Data();
    // One result object is reused for all rows, so its construction is not part of the time per
    // row.
    TZEMConvertedValue out;
    for (auto _ : state) {
        std::int64_t length = 0;
        for (int i = 0; i < kRows; ++i) {
            ConvertInto(&rows.a[i], -1, dtInteger, dtString, out);
            length += out.Size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_SqliteCastIntegerToText(benchmark::State& state) {
    Sqlite(state, "SELECT sum(length(CAST(a AS TEXT))) FROM t");
}

void BM_ConvertStringToInteger(benchmark::State& state) {
    Rows& rows = Data();
    TZEMConvertedValue out;
    for (auto _ : state) {
        // Needs 64 bits: 10000 values of up to 2147483647 can reach about 2.1e13.
        std::int64_t sum = 0;
        for (int i = 0; i < kRows; ++i) {
            ConvertInto(rows.numbers[i].c_str(), -1, dtString, dtInteger, out);
            sum += *static_cast<const std::int32_t*>(out.Data());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_SqliteCastTextToInteger(benchmark::State& state) {
    Sqlite(state, "SELECT sum(CAST(n AS INTEGER)) FROM t");
}

void BM_ConvertFloatToString(benchmark::State& state) {
    Rows& rows = Data();
    TZEMConvertedValue out;
    for (auto _ : state) {
        std::int64_t length = 0;
        for (int i = 0; i < kRows; ++i) {
            // Dividing by 7 gives most values a long fraction, for example 1 / 7.0 = 0.142857...,
            // so the conversion has many digits to write. The SQL query divides by the same 7.0.
            double x = rows.a[i] / 7.0;
            ConvertInto(&x, -1, dtFloat, dtString, out);
            length += out.Size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_SqliteCastRealToText(benchmark::State& state) {
    Sqlite(state, "SELECT sum(length(CAST(a / 7.0 AS TEXT))) FROM t");
}

// Adds up the matches over the 40-character texts, with the pattern fixed for the whole run.
void Like(benchmark::State& state, const char* pattern) {
    Rows& rows = Data();
    const Collation& locale = Collation::ForLocale("en_US");
    for (auto _ : state) {
        int matches = 0;
        for (int i = 0; i < kRows; ++i) {
            matches += MatchLikePattern(rows.texts[i].c_str(), pattern, false, 0, true, locale);
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_LikeContains(benchmark::State& state) {
    Like(state, "%abc%");
}
void BM_SqliteLikeContains(benchmark::State& state) {
    Sqlite(state, "SELECT count(*) FROM t WHERE s LIKE ?1", "%abc%");
}
void BM_SqliteGlobContains(benchmark::State& state) {
    // GLOB writes * where LIKE writes %, and it is case-sensitive while SQLite's LIKE ignores
    // ASCII case. The texts are all lower case, so both queries count the same rows.
    Sqlite(state, "SELECT count(*) FROM t WHERE s GLOB ?1", "*abc*");
}
void BM_LikeWildcards(benchmark::State& state) {
    // The underscore takes exactly one character, and without a closing % the h must be the last
    // one: "xaybzcxh" matches through a, then b, z, c, then the final h.
    Like(state, "%a%b_c%h");
}
void BM_SqliteLikeWildcards(benchmark::State& state) {
    Sqlite(state, "SELECT count(*) FROM t WHERE s LIKE ?1", "%a%b_c%h");
}

// Patterns with many % on a text of 10000 a's: a backtracking matcher takes
// exponential time. '%a%a%a%b' ends in a fixed tail; '%a%a%a%b%' does not, so
// every start of the text is tried once.
void LikePathological(benchmark::State& state, const char* pattern) {
    // The text has no b, so no pattern used here can match and the matcher has to rule out every
    // possibility.
    const std::string text(10000, 'a');
    const Collation& locale = Collation::ForLocale("en_US");
    for (auto _ : state) {
        benchmark::DoNotOptimize(MatchLikePattern(text.c_str(), pattern, false, 0, false, locale));
    }
    // One item is one match of the whole text, not a row, so this rate compares only with the
    // SQLite version of the same pattern.
    state.SetItemsProcessed(state.iterations());
}
void SqliteLikePathological(benchmark::State& state, const char* pattern) {
    const std::string text(10000, 'a');
    sqlite3_stmt* statement = nullptr;
    // The text stands on the left of LIKE and the pattern on the right. Both are bound without a
    // copy, and text lives until after the statement is finalized.
    sqlite3_prepare_v2(Data().db, "SELECT ?1 LIKE ?2", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, pattern, -1, SQLITE_STATIC);
    for (auto _ : state) {
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations());
}
void BM_LikePathological(benchmark::State& state) {
    LikePathological(state, "%a%a%a%b");
}
void BM_SqliteLikePathological(benchmark::State& state) {
    SqliteLikePathological(state, "%a%a%a%b");
}
void BM_LikePathologicalOpenEnd(benchmark::State& state) {
    LikePathological(state, "%a%a%a%b%");
}
void BM_SqliteLikePathologicalOpenEnd(benchmark::State& state) {
    SqliteLikePathological(state, "%a%a%a%b%");
}

}  // namespace

// Registration order is also the order of the report, which keeps the engine's figures close to
// SQLite's for the same work.
BENCHMARK(BM_CompareInteger);
BENCHMARK(BM_SqliteCompareInteger);
BENCHMARK(BM_CompareAsciiString);
BENCHMARK(BM_CompareAsciiStringNoCase);
BENCHMARK(BM_CompareCzechString);
BENCHMARK(BM_SqliteCompareString);
BENCHMARK(BM_SqliteCompareStringNoCase);
BENCHMARK(BM_ConvertIntegerToString);
BENCHMARK(BM_SqliteCastIntegerToText);
BENCHMARK(BM_ConvertStringToInteger);
BENCHMARK(BM_SqliteCastTextToInteger);
BENCHMARK(BM_ConvertFloatToString);
BENCHMARK(BM_SqliteCastRealToText);
BENCHMARK(BM_LikeContains);
BENCHMARK(BM_SqliteLikeContains);
BENCHMARK(BM_SqliteGlobContains);
BENCHMARK(BM_LikeWildcards);
BENCHMARK(BM_SqliteLikeWildcards);
BENCHMARK(BM_LikePathological);
BENCHMARK(BM_SqliteLikePathological);
BENCHMARK(BM_LikePathologicalOpenEnd);
BENCHMARK(BM_SqliteLikePathologicalOpenEnd);
BENCHMARK_MAIN();
