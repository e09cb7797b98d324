// A grouping over a join, read as the join's rows come instead of from the join's copy where
// they come in group order: random tables of parents (a unique NOT NULL key) and children
// (duplicate, NULL and orphan keys), and grouped joins of every kind, grouped in an order
// the rows come in or in another, filtered through an index or not, with an empty side or
// no match; the same over text keys in two collations, with names that differ only in case
// or accents. Each statement gives SQLite's rows, and the same rows in the same order as the
// join's copy gives (the stream switched off) and as the stream gives when every row's group
// columns are read and compared (not only those of a new outer row). A filtered inner input
// that seeks its keys gives the rows, order and errors of one that steps, also on a file
// another process changes. Fixed seeds, printed with a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/index/btree_record_index.h"
#include "platform/os/code_page.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kDataSets = 6;

// Off: every grouped join is read from its copy, and temporary indexes sort their entries
// by the key comparison alone.
struct StreamSwitch {
    explicit StreamSwitch(bool allow) {
        TZEMAO::StreamedJoinsAllowed = allow;
        TZEMAO::GatheredGroupsAllowed = allow;
        TZEMBTreeRecordIndex::RankKeys = allow;
    }
    ~StreamSwitch() {
        TZEMAO::StreamedJoinsAllowed = true;
        TZEMAO::GatheredGroupsAllowed = true;
        TZEMBTreeRecordIndex::RankKeys = true;
    }
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// P: parents, PNO unique and NOT NULL; N: the same rows and maybe one of PNO NULL, PNO
// unique but nullable; D: the same rows, PNO without a unique index. C: children of PNO 0
// to 9, some NULL.
class GroupedJoinTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        // Open exclusively, as the console opens its database: the scans take no table
        // locks, which a stream would otherwise hold until the grouping ends.
        file_.ReopenExclusively();
        query_.SetDatabaseName("db");
        Both(
            "CREATE TABLE P (PNO INTEGER NOT NULL, NAME VARCHAR(8), GRP INTEGER, W FLOAT, "
            "DAY DATE, PRIMARY KEY PK (PNO), INDEX IGRP (GRP))",
            "CREATE TABLE P (PNO INTEGER, NAME TEXT, GRP INTEGER, W REAL, DAY TEXT)");
        Both(
            "CREATE TABLE N (PNO INTEGER, NAME VARCHAR(8), GRP INTEGER, W FLOAT, DAY DATE, "
            "UNIQUE INDEX UPNO (PNO))",
            "CREATE TABLE N (PNO INTEGER, NAME TEXT, GRP INTEGER, W REAL, DAY TEXT)");
        Both(
            "CREATE TABLE D (PNO INTEGER NOT NULL, NAME VARCHAR(8), GRP INTEGER, W FLOAT, "
            "DAY DATE)",
            "CREATE TABLE D (PNO INTEGER, NAME TEXT, GRP INTEGER, W REAL, DAY TEXT)");
        Both(
            "CREATE TABLE C (PNO INTEGER, ITEM VARCHAR(8), Q INTEGER, PRICE FLOAT, "
            "INDEX CPNO (PNO))",
            "CREATE TABLE C (PNO INTEGER, ITEM TEXT, Q INTEGER, PRICE REAL)");
    }

    void Both(const std::string& engine, const std::string& sqlite) {
        query_.SetSQL(engine);
        query_.ExecSQL();
        oracle_.Execute(sqlite);
    }
    void Both(const std::string& sql) { Both(sql, sql); }

    // Fills the tables from the seed: up to 8 parents, up to 14 children.
    void Fill(std::uint32_t seed) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<int> keys(10);
        for (int i = 0; i < 10; ++i) keys[static_cast<std::size_t>(i)] = i;
        std::shuffle(keys.begin(), keys.end(), random);
        const int parents = pick(9);
        for (int i = 0; i < parents; ++i) {
            const int key = keys[static_cast<std::size_t>(i)];
            // Names repeat, and may sort against the key's order.
            const std::string values = std::to_string(key) + ", '" +
                                       std::string(1, static_cast<char>('a' + pick(3))) + "', " +
                                       (pick(4) == 0 ? "NULL" : std::to_string(pick(3))) + ", " +
                                       std::to_string(pick(5)) + ".5";
            for (const char* table : {"P", "N", "D"}) {
                const std::string into = std::string("INSERT INTO ") + table +
                                         " (PNO, NAME, GRP, W, DAY) VALUES (" + values + ", ";
                const std::string day = "'2026-01-0" + std::to_string(1 + key % 3) + "')";
                Both(into + day, into + day);
            }
        }
        // N may also hold one parent without a key.
        if (pick(2) == 0) {
            Both("INSERT INTO N (PNO, NAME, GRP, W) VALUES (NULL, 'a', 1, 0.5)",
                 "INSERT INTO N (PNO, NAME, GRP, W) VALUES (NULL, 'a', 1, 0.5)");
        }
        const int children = pick(15);
        for (int i = 0; i < children; ++i) {
            const std::string key = pick(6) == 0 ? "NULL" : std::to_string(pick(10));
            const std::string values =
                key + ", '" + std::string(1, static_cast<char>('x' + pick(3))) + "', " +
                std::to_string(1 + pick(4)) + ", " + std::to_string(pick(7)) + ".25";
            Both("INSERT INTO C (PNO, ITEM, Q, PRICE) VALUES (" + values + ")",
                 "INSERT INTO C (PNO, ITEM, Q, PRICE) VALUES (" + values + ")");
        }
    }

    void Empty() {
        for (const char* table : {"P", "N", "D", "C"}) {
            Both(std::string("DELETE FROM ") + table, std::string("DELETE FROM ") + table);
        }
    }

    // The rows in the order they come, each its columns joined by "|" (NULL as "-").
    static std::vector<std::string> Run(const std::string& sql) {
        return testing::DataSetRows(*testing::OpenedQuery(sql));
    }

    // The statement over the table in place of <T> gives the rows of the join's copy in
    // their order, and SQLite's rows when asked.
    void ExpectTheCopysRows(const char* name, const std::string& text, const char* table,
                            bool sqliteAlso) {
        std::string sql = text;
        sql.replace(sql.find("<T>"), 3, table);
        SCOPED_TRACE(std::string(name) + ": " + sql);
        std::vector<std::string> copied;
        {
            const StreamSwitch off(false);
            copied = Run(sql);
        }
        const std::vector<std::string> streamed = Run(sql);
        EXPECT_EQ(streamed, copied);
        std::vector<std::string> everyRowCompared;
        {
            const orlo::test::ScopedSwitch off(TZEMAOGroupBy::OuterRowGroupsAllowed, false);
            everyRowCompared = Run(sql);
        }
        EXPECT_EQ(streamed, everyRowCompared);
        if (sqliteAlso) {
            EXPECT_EQ(Sorted(streamed), Sorted(oracle_.Rows(sql)));
        }
    }

    testing::TableFile file_;
    TZEMQuery query_;
    orlo::test::SqliteOracle oracle_;
};

TEST_F(GroupedJoinTest, GivesTheRowsAndOrderOfTheJoinsCopy) {
    // Statements for both sides, with <T> for the parents' table. Group columns and
    // aggregates of integer values, so that both sides print them alike; the float and
    // date columns are compared with the copy only.
    const struct {
        const char* name;
        const char* sql;
        bool sqliteAlso;
    } cases[] = {
        {"left join grouped by the key, then the parent's columns",
         "select T.PNO, T.NAME, T.GRP, sum(C.Q), count(C.ITEM), count(*) from <T> T left outer "
         "join C on T.PNO=C.PNO group by T.PNO, T.NAME, T.GRP",
         true},
        {"ordered, with a condition served by the key's index",
         "select T.PNO, T.NAME, sum(C.Q*C.PNO) from <T> T left outer join C on T.PNO=C.PNO "
         "where T.PNO>2 group by T.PNO, T.NAME order by T.PNO",
         true},
        {"left join with a further ON condition",
         "select T.PNO, T.NAME, sum(C.Q), count(C.ITEM) from <T> T left outer join C on "
         "T.PNO=C.PNO and C.Q>2 group by T.PNO, T.NAME",
         true},
        {"a condition no index serves on either side",
         "select T.PNO, count(C.PNO), min(C.ITEM), max(T.NAME) from <T> T left outer join C on "
         "T.PNO=C.PNO where T.NAME<>'b' group by T.PNO",
         true},
        {"a condition on the group index",
         "select T.PNO, T.GRP, sum(C.Q) from <T> T join C on T.PNO=C.PNO where T.GRP=1 and "
         "C.Q>1 group by T.PNO, T.GRP",
         true},
        {"inner join, either side may lead",
         "select T.PNO, T.NAME, sum(C.Q), count(*) from <T> T join C on C.PNO=T.PNO group by "
         "T.PNO, T.NAME",
         true},
        {"inner join led by few children",
         "select T.PNO, sum(C.Q) from <T> T join C on C.PNO=T.PNO where C.Q=4 group by T.PNO",
         true},
        {"comma join",
         "select T.PNO, T.NAME, count(C.ITEM) from C, <T> T where T.PNO=C.PNO group by T.PNO, "
         "T.NAME",
         true},
        {"right join",
         "select T.PNO, T.NAME, sum(C.Q) from C right outer join <T> T on C.PNO=T.PNO group by "
         "T.PNO, T.NAME",
         true},
        {"grouped in another order than the key's",
         "select T.NAME, T.PNO, sum(C.Q) from <T> T left outer join C on T.PNO=C.PNO group by "
         "T.NAME, T.PNO",
         true},
        {"grouped also by a child's column",
         "select T.PNO, C.ITEM, sum(C.Q) from <T> T left outer join C on T.PNO=C.PNO group by "
         "T.PNO, C.ITEM",
         true},
        {"grouped by a child's key",
         "select C.PNO, count(*) from <T> T join C on T.PNO=C.PNO group by C.PNO", true},
        {"having",
         "select T.PNO, sum(C.Q) from <T> T left outer join C on T.PNO=C.PNO "
         "group by T.PNO having count(C.Q)>1",
         true},
        {"an expression over an aggregate",
         "select T.PNO, sum(C.Q)+1 from <T> T left outer join C on T.PNO=C.PNO group by T.PNO",
         true},
        {"float and date group columns, float sums in the rows' order",
         "select T.PNO, T.W, T.DAY, sum(C.PRICE*C.Q), avg(C.PRICE) from <T> T left outer join "
         "C on T.PNO=C.PNO group by T.PNO, T.W, T.DAY",
         false},
        {"full join",
         "select T.PNO, count(C.ITEM) from <T> T full outer join C on T.PNO=C.PNO "
         "group by T.PNO",
         false},
    };
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = kSeed + static_cast<std::uint32_t>(set);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Empty();
        // The last data set leaves the children empty, the one before the parents.
        if (set < kDataSets - 2) Fill(seed);
        if (set == kDataSets - 2) {
            Fill(seed);
            Both("DELETE FROM P", "DELETE FROM P");
        }
        if (set == kDataSets - 1) {
            Fill(seed);
            Both("DELETE FROM C", "DELETE FROM C");
        }
        for (const auto& c : cases) {
            for (const char* table : {"P", "N", "D"}) {
                ExpectTheCopysRows(c.name, c.sql, table, c.sqliteAlso);
            }
        }
    }
}

struct SeekAfter {
    explicit SeekAfter(std::int32_t steps) { TZEMAOJoin::StepsBeforeSeek = steps; }
    ~SeekAfter() { TZEMAOJoin::StepsBeforeSeek = 16; }
};

TEST_F(GroupedJoinTest, FilteredInnerSeeksGiveTheRowsOrderAndErrorsOfStepping) {
    // The children filtered by conditions that never raise (seeking past the rows below the
    // outer key), by one its own index serves, by one a range of another index serves, and by
    // one that raises on some rows (both stepping); the parents filtered, the inner input
    // where they are the more: the same rows in the same order, or the same error, as the
    // filtered inner stepping to each key, and SQLite's rows.
    Both("CREATE INDEX CQ ON C (Q)", "CREATE INDEX CQ ON C (Q)");
    const struct {
        const char* sql;
        bool raises;  // on some data sets
    } cases[] = {
        {"select T.PNO, C.ITEM, C.Q from <T> T join C on C.PNO=T.PNO where C.ITEM<>'y'", false},
        {"select T.PNO, C.ITEM from <T> T join C on C.PNO=T.PNO where C.ITEM='x' or not C.PRICE<2",
         false},
        {"select T.PNO, C.ITEM from <T> T left outer join C on T.PNO=C.PNO where C.PNO>3 and "
         "C.ITEM>'x'",
         false},
        {"select T.PNO, C.ITEM from <T> T join C on C.PNO=T.PNO where C.PNO>3 and C.ITEM>'x'",
         false},
        {"select T.PNO, C.ITEM from <T> T join C on C.PNO=T.PNO where C.Q=2 and C.ITEM<>'z'",
         false},
        {"select T.PNO, count(C.ITEM) from <T> T join C on T.PNO=C.PNO where C.PRICE>1 group by "
         "T.PNO",
         false},
        {"select T.PNO, T.NAME, C.ITEM from <T> T join C on C.PNO=T.PNO where T.W>1 and "
         "T.NAME<>'b'",
         false},
        {"select T.PNO, C.ITEM from <T> T join C on C.PNO=T.PNO where 10/(C.Q-2)>0", true},
    };
    const SeekAfter always(0);
    // The first data set is fixed: a child that raises lies between the first child and the
    // only parent's key, where a seek passes it untested (the choice of sides counts a
    // filter that may raise whole first, so the statement raises before any seek).
    for (int set = -1; set < kDataSets; ++set) {
        const std::uint32_t seed = kSeed + 200 + static_cast<std::uint32_t>(set);
        SCOPED_TRACE(set < 0 ? std::string("fixed rows") : "seed " + std::to_string(seed));
        Empty();
        if (set < 0) {
            for (const char* table : {"P", "N", "D"}) {
                Both("INSERT INTO " + std::string(table) +
                     " (PNO, NAME, GRP, W) VALUES (5, 'a', 1, 2.5)");
            }
            for (const char* child : {"1, 'x', 3", "2, 'y', 2", "5, 'x', 3", "6, 'z', 1"}) {
                Both("INSERT INTO C (PNO, ITEM, Q, PRICE) VALUES (" + std::string(child) +
                     ", 1.25)");
            }
        } else {
            Fill(seed);
        }
        for (const auto& c : cases) {
            for (const char* table : {"P", "N", "D"}) {
                std::string sql = c.sql;
                sql.replace(sql.find("<T>"), 3, table);
                SCOPED_TRACE(sql);
                std::vector<std::string> stepped, sought;
                std::string steppedError, soughtError;
                for (const bool seeks : {false, true}) {
                    const orlo::test::ScopedSwitch filtered(TZEMAOJoin::FilteredSeeksAllowed,
                                                            seeks);
                    try {
                        (seeks ? sought : stepped) = Run(sql);
                    } catch (const std::exception& error) {
                        (seeks ? soughtError : steppedError) = error.what();
                    }
                }
                EXPECT_EQ(sought, stepped);
                EXPECT_EQ(soughtError, steppedError);
                if (!c.raises) {
                    EXPECT_EQ(steppedError, "");
                    EXPECT_EQ(Sorted(sought), Sorted(oracle_.Rows(sql)));
                }
            }
        }
    }
}

TEST_F(GroupedJoinTest, FilteredInnerSeeksKeepTheRowsOfTheirOpeningOnASharedFile) {
    // A filtered inner input seeking its keys on a file shared with another process, which
    // changes the children once the result is open: the result keeps the rows of its
    // opening, the rows stepping gives; opened again, it shows the rows stepping and SQLite
    // give after the change.
    const char* const select =
        "select T.PNO, C.ITEM, C.Q from P T join C on C.PNO=T.PNO where C.ITEM<>'y'";
    const std::vector<std::string> changes = {
        "DELETE FROM C WHERE Q = 1",
        "UPDATE C SET PNO = PNO + 1 WHERE PNO < 5",
        "INSERT INTO C (PNO, ITEM, Q, PRICE) VALUES (9, 'x', 3, 1.25)",
    };
    // Three parents far apart, each below a stretch of children the seek passes over.
    for (const int key : {2, 5, 9}) {
        Both("INSERT INTO P (PNO, NAME, GRP, W) VALUES (" + std::to_string(key) + ", 'a', 1, 1.5)");
    }
    for (int i = 0; i < 40; ++i) {
        const std::string values = std::to_string(i % 10) + ", '" +
                                   std::string(1, static_cast<char>('x' + i % 3)) + "', " +
                                   std::to_string(1 + i % 4) + ", 0.25";
        Both("INSERT INTO C (PNO, ITEM, Q, PRICE) VALUES (" + values + ")");
    }
    const SeekAfter always(0);
    auto stepped = [&] {
        const orlo::test::ScopedSwitch off(TZEMAOJoin::FilteredSeeksAllowed, false);
        return Run(select);
    };
    const std::vector<std::string> before = stepped();
    file_.database.Close();
    const auto other = testing::ForkedChanger(file_.storage.file, changes);
    file_.database.Exclusive = false;
    file_.database.MultiUser = true;
    file_.database.Open();
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
    ASSERT_TRUE(testing::ChangesRan(*other));
    EXPECT_EQ(testing::DataSetRows(*result), before);
    for (const std::string& change : changes) oracle_.Execute(change);
    result->Close();
    result->Open();
    const std::vector<std::string> after = testing::DataSetRows(*result);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, stepped());
    EXPECT_EQ(Sorted(after), Sorted(oracle_.Rows(select)));
}

TEST_F(GroupedJoinTest, InnerSeeksGiveTheRowsAndOrderOfStepping) {
    // Joins whose inner side passes rows below the outer key by a search of its index
    // (after no step at all) against the same joins stepping row by row, and SQLite.
    const char* const cases[] = {
        "select T.PNO, T.NAME, C.ITEM, C.Q from <T> T left outer join C on T.PNO=C.PNO",
        "select T.PNO, C.ITEM from <T> T left outer join C on T.PNO=C.PNO and C.Q>1",
        "select T.PNO, C.ITEM, C.Q from <T> T join C on C.PNO=T.PNO where C.Q>1",
        "select T.PNO, C.ITEM from <T> T join C on C.PNO=T.PNO where C.PNO>3 and T.PNO<8",
        "select T.PNO, C.ITEM from C right outer join <T> T on C.PNO=T.PNO where T.GRP=1",
        "select T.NAME, C.ITEM from C, <T> T where T.PNO=C.PNO",
        "select T.PNO, count(C.ITEM), sum(C.Q) from <T> T left outer join C on T.PNO=C.PNO "
        "group by T.PNO",
        "select C.ITEM, count(*) from <T> T join C on T.PNO=C.PNO group by C.ITEM",
    };
    for (int set = 0; set < kDataSets; ++set) {
        const std::uint32_t seed = kSeed + 100 + static_cast<std::uint32_t>(set);
        SCOPED_TRACE("seed " + std::to_string(seed));
        Empty();
        Fill(seed);
        for (const char* text : cases) {
            for (const char* table : {"P", "N", "D"}) {
                std::string sql = text;
                sql.replace(sql.find("<T>"), 3, table);
                SCOPED_TRACE(sql);
                std::vector<std::string> stepped;
                {
                    const SeekAfter never(1 << 30);
                    stepped = Run(sql);
                }
                const SeekAfter always(0);
                const std::vector<std::string> sought = Run(sql);
                EXPECT_EQ(sought, stepped);
                EXPECT_EQ(Sorted(sought), Sorted(oracle_.Rows(sql)));
            }
        }
    }
}

TEST_F(GroupedJoinTest, TextKeysGiveTheRowsAndOrderOfTheJoinsCopy) {
    // Computers by name, as the console's review joins its sessions: K under a
    // case-sensitive primary key, KI under a case-insensitive one, KD with names twice and
    // no unique index, KN unique but nullable with a NULL name. Names that differ only in
    // case stay two groups, as the copy's grouping compares them.
    const struct {
        const char16_t* name;
        bool caseUnique;  // no name before it equals it but for case
    } names[] = {
        {u"Počítač 1", true}, {u"POČÍTAČ 1", false}, {u"počítač 1", false}, {u"Pocitac 1", true},
        {u"Chata", true},     {u"Cihla", true},      {u"Hrad", true},       {u"ch", false},
        {u"Z", true},         {u"Ž", true},          {u"a", true},          {u"A", false},
        {u"á", true},         {u"PC-2", true},       {u"pc-2", false},
    };
    const struct {
        const char* name;
        const char* sql;
        bool sqliteAlso;
    } cases[] = {
        {"the console's review",
         "select T.CNAME, count(S.TID), sum(S.DURATION) from <T> T join S on S.COMPUTER=T.CNAME "
         "where S.LOGOUT>=40 and S.LOGOUT<80 group by T.CNAME order by T.CNAME",
         true},
        {"in the groups' own order",
         "select T.CNAME, count(S.TID), sum(S.DURATION) from <T> T join S on S.COMPUTER=T.CNAME "
         "where S.LOGOUT>=40 and S.LOGOUT<80 group by T.CNAME",
         true},
        {"float sums in the rows' order",
         "select T.CNAME, sum(S.PRICE), avg(S.PRICE*S.DURATION) from <T> T join S on "
         "S.COMPUTER=T.CNAME where S.LOGOUT>=20 group by T.CNAME",
         false},
        {"a division by zero only outside the range",
         "select T.CNAME, count(*) from <T> T join S on S.COMPUTER=T.CNAME where S.LOGOUT>=40 "
         "and S.LOGOUT<80 and 100/S.D>0 group by T.CNAME",
         false},
        {"no session in the range",
         "select T.CNAME, count(S.TID) from <T> T join S on S.COMPUTER=T.CNAME where "
         "S.LOGOUT>=1000 group by T.CNAME",
         true},
        {"left join grouped also by another column of the computers",
         "select T.CNAME, T.NOTE, count(S.TID), sum(S.DURATION) from <T> T left outer join S on "
         "S.COMPUTER=T.CNAME and S.LOGOUT<50 group by T.CNAME, T.NOTE",
         true},
        {"right join",
         "select T.CNAME, count(S.TID) from S right outer join <T> T on S.COMPUTER=T.CNAME "
         "group by T.CNAME",
         true},
        {"comma join, few sessions",
         "select T.CNAME, sum(S.DURATION) from S, <T> T where T.CNAME=S.COMPUTER and "
         "S.LOGOUT=41 group by T.CNAME",
         true},
        {"grouped by the sessions' key",
         "select S.COMPUTER, count(*) from <T> T join S on S.COMPUTER=T.CNAME group by "
         "S.COMPUTER",
         true},
    };
    const char* const locales[] = {"cs_CZ", "en_US"};
    for (const char* locale : locales) {
        const test::LocaleScope scope(locale, "windows-1250");
        Both("CREATE TABLE K (CNAME VARCHAR(20) NOT NULL, NOTE VARCHAR(8), PRIMARY KEY PK (CNAME))",
             "CREATE TABLE K (CNAME TEXT, NOTE TEXT)");
        Both(
            "CREATE TABLE KI (CNAME VARCHAR(20) NOT NULL, NOTE VARCHAR(8), PRIMARY KEY PKI "
            "(CNAME NOCASE))",
            "CREATE TABLE KI (CNAME TEXT, NOTE TEXT)");
        Both("CREATE TABLE KD (CNAME VARCHAR(20) NOT NULL, NOTE VARCHAR(8))",
             "CREATE TABLE KD (CNAME TEXT, NOTE TEXT)");
        Both("CREATE TABLE KN (CNAME VARCHAR(20), NOTE VARCHAR(8), UNIQUE INDEX UKN (CNAME))",
             "CREATE TABLE KN (CNAME TEXT, NOTE TEXT)");
        Both(
            "CREATE TABLE S (TID INTEGER, COMPUTER VARCHAR(15), LOGOUT INTEGER, DURATION "
            "INTEGER, PRICE FLOAT, D INTEGER, INDEX ILOGOUT (LOGOUT))",
            "CREATE TABLE S (TID INTEGER, COMPUTER TEXT, LOGOUT INTEGER, DURATION INTEGER, PRICE "
            "REAL, D INTEGER)");
        const std::uint32_t seed = kSeed + 200;
        SCOPED_TRACE(std::string(locale) + ", seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto quoted = [](const char16_t* text) { return "'" + platform::WideToAnsi(text) + "'"; };
        for (const auto& name : names) {
            const std::string values = "(" + quoted(name.name) + ", '" +
                                       std::string(1, static_cast<char>('m' + pick(2))) + "')";
            for (const char* table : {"K", "KD", "KN"}) {
                const std::string insert =
                    std::string("INSERT INTO ") + table + " (CNAME, NOTE) VALUES " + values;
                Both(insert, insert);
            }
            if (name.caseUnique) {
                Both("INSERT INTO KI (CNAME, NOTE) VALUES " + values,
                     "INSERT INTO KI (CNAME, NOTE) VALUES " + values);
            }
            if (pick(3) == 0) {
                Both("INSERT INTO KD (CNAME, NOTE) VALUES " + values,
                     "INSERT INTO KD (CNAME, NOTE) VALUES " + values);
            }
        }
        Both("INSERT INTO KN (CNAME, NOTE) VALUES (NULL, 'n')",
             "INSERT INTO KN (CNAME, NOTE) VALUES (NULL, 'n')");
        // Sessions on every name, on an unknown one and on none; D is zero only before
        // LOGOUT 20.
        for (int tid = 1; tid <= 120; ++tid) {
            const int which = pick(static_cast<int>(std::size(names)) + 2);
            std::string computer = "NULL";
            if (which < static_cast<int>(std::size(names))) {
                computer = quoted(names[static_cast<std::size_t>(which)].name);
            } else if (which == static_cast<int>(std::size(names))) {
                computer = "'Nikde'";
            }
            const int logout = pick(100);
            const int d = logout < 20 ? pick(2) : 1 + pick(3);
            const std::string insert =
                "INSERT INTO S (TID, COMPUTER, LOGOUT, DURATION, PRICE, D) VALUES (" +
                std::to_string(tid) + ", " + computer + ", " + std::to_string(logout) + ", " +
                std::to_string(1 + pick(90)) + ", " + std::to_string(pick(40)) + "." +
                std::to_string(pick(10)) + ", " + std::to_string(d) + ")";
            Both(insert, insert);
        }
        for (const auto& c : cases) {
            for (const char* table : {"K", "KI", "KD", "KN"}) {
                ExpectTheCopysRows(c.name, c.sql, table, c.sqliteAlso);
            }
        }
        // Names alike but for case are groups of their own under the case-sensitive key.
        const std::vector<std::string> review =
            Run("select T.CNAME, count(*) from K T join S on S.COMPUTER=T.CNAME group by T.CNAME");
        for (const char16_t* name : {u"Počítač 1", u"POČÍTAČ 1"}) {
            const std::string text = platform::WideToAnsi(name) + "|";
            EXPECT_EQ(
                std::count_if(review.begin(), review.end(),
                              [&](const std::string& row) { return row.rfind(text, 0) == 0; }),
                1);
        }
        for (const char* table : {"K", "KI", "KD", "KN", "S"}) {
            Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
        }
    }
}

TEST_F(GroupedJoinTest, TemporaryIndexesOverFewDistinctKeysOrderAsTheComparison) {
    // Rows ordered through a temporary index built from few distinct keys (ranked among
    // them) or many (sorted by the comparison): names alike but for case or accents, NULLs,
    // ties left to record order, falling keys and two columns.
    const char16_t* const names[] = {u"Počítač", u"POČÍTAČ", u"pocitac", u"Chata", u"Cihla",
                                     u"ch",      u"Z",       u"Ž",       u"a",     u"A",
                                     u"á",       u"PC-2",    u"pc-2",    nullptr};
    const char* const orders[] = {"NAME", "NAME DESC", "NAME, N DESC", "N, NAME", "NAME DESC, N"};
    for (const char* locale : {"cs_CZ", "en_US"}) {
        const test::LocaleScope scope(locale, "windows-1250");
        for (const int distinctNames : {14, 1000}) {
            const std::uint32_t seed = kSeed + 300 + static_cast<std::uint32_t>(distinctNames);
            SCOPED_TRACE(std::string(locale) + ", " + std::to_string(distinctNames) +
                         " names, seed " + std::to_string(seed));
            std::mt19937 random(seed);
            auto pick = [&](int n) {
                return static_cast<int>(random() % static_cast<unsigned>(n));
            };
            Both("CREATE TABLE W (ID INTEGER, NAME VARCHAR(20), N INTEGER)",
                 "CREATE TABLE W (ID INTEGER, NAME TEXT, N INTEGER)");
            for (int id = 1; id <= 300; ++id) {
                const int which = pick(distinctNames);
                std::string name = "NULL";
                if (which < 13) {
                    name = "'" + platform::WideToAnsi(names[which]) + "'";
                } else if (which > 13) {
                    name = "'n" + std::to_string(which) + "'";
                }
                const std::string insert = "INSERT INTO W (ID, NAME, N) VALUES (" +
                                           std::to_string(id) + ", " + name + ", " +
                                           std::to_string(pick(4)) + ")";
                Both(insert, insert);
            }
            for (const char* order : orders) {
                const std::string sql = std::string("select ID, NAME, N from W order by ") + order;
                SCOPED_TRACE(sql);
                std::vector<std::string> compared;
                {
                    const StreamSwitch off(false);
                    compared = Run(sql);
                }
                EXPECT_EQ(Run(sql), compared);
                EXPECT_EQ(compared.size(), 300u);
            }
            Both("DROP TABLE W", "DROP TABLE W");
        }
    }
}

}  // namespace
}  // namespace orlo::engine
