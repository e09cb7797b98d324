// A query's opening and closing, each fast step against its switch off
// (TZEMSession::LookupUnderOneLockAllowed: a database component looked up under one entry of
// SessionsLock; TZEMFieldDefCopy::ExactTypeAllowed: a column definition copied without a
// dynamic_cast): the fields and rows, the component that serves the query and its count of
// uses, the components a session makes for a name no component carries, errors with their
// codes and what "TEMP" holds once the results are closed; over exclusive and shared files,
// through a form's own component that shares handles, and while another process changes
// the table of a shared file.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/component.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/metadata/field_def_copy.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// The fast steps compared, each against itself turned off.
struct Switch {
    const char* name;
    bool* allowed;
};

const Switch kSwitches[] = {
    {"database components looked up under one lock", &TZEMSession::LookupUnderOneLockAllowed},
    {"column definitions copied without a dynamic_cast", &TZEMFieldDefCopy::ExactTypeAllowed},
};

// Runs `run` into its lines with each switch off and then on, expects the same lines both
// ways, and hands the lines with the switch on to `check`.
template <typename Run, typename Check>
void ExpectSameLinesBothWays(Run run, Check check) {
    for (const Switch& fastPath : kSwitches) {
        SCOPED_TRACE(fastPath.name);
        std::vector<std::string> seen[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(*fastPath.allowed, allow);
            run(seen[allow]);
        }
        EXPECT_EQ(seen[1], seen[0]);
        check(seen[1]);
    }
}

// A whole scan (deferred on an exclusive file), an index order, a grouping and a result
// without rows: each makes its result table in "TEMP" its own way.
const char* const kSelects[] = {
    "SELECT * FROM T",
    "SELECT K, S FROM T WHERE K < 90 ORDER BY K DESC",
    "SELECT S, COUNT(*) AS N, SUM(F) AS TOTAL FROM T GROUP BY S",
    "SELECT * FROM T WHERE K > 10000",
};

// K in steps of 3, NULL texts, equal texts, quarter floats.
void FillTable(testing::SqlDatabase& db) {
    db.Run("CREATE TABLE T (K INTEGER NOT NULL, S VARCHAR(10), F FLOAT, PRIMARY KEY PK (K))");
    for (int k = 0; k < 60; ++k) {
        const std::string s = k % 5 == 0 ? "NULL" : "'s" + std::to_string(k % 7) + "'";
        db.Run("INSERT INTO T VALUES (" + std::to_string(k * 3) + ", " + s + ", " +
               std::to_string(k / 4.0) + ")");
    }
}

void Reopen(testing::SqlDatabase& db, bool exclusive) {
    db.Database().Close();
    db.Database().Exclusive = exclusive;
    db.Database().Open();
}

std::string Raised(const std::exception& error) {
    const auto* engine = dynamic_cast<const EZEMException*>(&error);
    return "raised " + (engine != nullptr ? std::to_string(engine->NativeError()) + " " : "") +
           error.what();
}

// How many tables "TEMP" holds now (their names are generated), or what listing them
// raised.
std::string TempTables() {
    TZEMDatabase* temp = DefaultSession()->OpenDatabase("TEMP");
    std::string listed = "TEMP holds ";
    try {
        std::vector<std::string> names;
        temp->GetTableNames(names);
        listed += std::to_string(names.size());
    } catch (const std::exception& error) {
        listed += Raised(error);
    }
    DefaultSession()->CloseDatabase(temp);
    return listed;
}

// The fields, rows and serving component of the query opened over sql, then what is left
// once it closes; or what the opening raised.
void Open(TZEMQuery& query, const std::string& sql, const TZEMDatabase* expected,
          std::vector<std::string>& seen) {
    seen.push_back(sql);
    query.SetSQL(sql);
    try {
        query.Open();
    } catch (const std::exception& error) {
        seen.push_back(Raised(error));
        seen.push_back("active " + std::to_string(query.GetActive()));
        seen.push_back("components " + std::to_string(DefaultSession()->DatabaseCount()));
        return;
    }
    for (std::int32_t i = 0; i < query.FieldDefs().Count(); ++i) {
        const TFieldDef& def = query.FieldDefs()[i];
        seen.push_back(def.Name + " " + std::to_string(def.DataType) + " " +
                       std::to_string(def.Size));
    }
    for (const std::string& row : testing::DataSetRows(query)) seen.push_back(row);
    TZEMDatabase* serving = query.Database();
    seen.push_back(std::string("served by the expected component ") +
                   (serving == expected ? "yes" : "no") + ", uses " +
                   std::to_string(serving != nullptr ? serving->RefCount : -1));
    query.Close();
    seen.push_back("uses after closing " + std::to_string(serving != nullptr && serving == expected
                                                              ? serving->RefCount
                                                              : -1));
    seen.push_back("components " + std::to_string(DefaultSession()->DatabaseCount()));
    seen.push_back(TempTables());
}

class QueryOpenCloseTest : public ::testing::TestWithParam<bool> {};

TEST_P(QueryOpenCloseTest, OpensAndClosesAsWithTheSwitchOff) {
    ExpectSameLinesBothWays(
        [&](std::vector<std::string>& lines) {
            testing::SqlDatabase db;
            FillTable(db);
            Reopen(db, GetParam());
            TZEMQuery query;
            query.SetDatabaseName("db");
            for (const char* select : kSelects) Open(query, select, &db.Database(), lines);
            // Refused: a missing table and a missing column, with their codes.
            Open(query, "SELECT * FROM NOSUCH", nullptr, lines);
            Open(query, "SELECT NOSUCH FROM T", nullptr, lines);
            // A name no component carries: the session makes one, which cannot open.
            query.SetDatabaseName("nosuch");
            Open(query, "SELECT * FROM T", nullptr, lines);
        },
        [](const std::vector<std::string>& lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "3|s1"), lines.end());
        });
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, QueryOpenCloseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// A form's own component of the same name, sharing handles with the first, serves the
// form's queries; a query of no form is served by the first.
TEST(QueryOpenCloseThroughAForm, OwnSharingComponentServesTheFormsQueriesAsWithTheSwitchOff) {
    ExpectSameLinesBothWays(
        [&](std::vector<std::string>& lines) {
            testing::SqlDatabase db;
            FillTable(db);
            db.Database().Close();
            db.Database().HandleShared = true;
            db.Database().Open();
            TComponent form;
            auto* own = new TZEMDatabase(&form);
            own->HandleShared = true;
            own->SetDatabaseName("db");
            own->SetDatabaseFileName(db.storage.file);
            TZEMQuery ofForm(&form);
            ofForm.SetDatabaseName("db");
            TZEMQuery ofNone;
            ofNone.SetDatabaseName("db");
            for (const char* select : kSelects) {
                Open(ofForm, select, own, lines);
                Open(ofNone, select, &db.Database(), lines);
            }
        },
        [](const std::vector<std::string>& lines) {
            const auto served = std::count_if(lines.begin(), lines.end(), [](const std::string& s) {
                return s.starts_with("served by the expected component yes");
            });
            EXPECT_EQ(served, 2 * static_cast<long>(std::size(kSelects)));
        });
}

// Another process changes the table of a shared file once the results are open: each
// keeps the rows of its opening and shows the change when opened again, as with the
// switch off.
TEST(QueryOpenCloseByAnotherProcess, KeepsTheRowsOfItsOpeningAsWithTheSwitchOff) {
    ExpectSameLinesBothWays(
        [&](std::vector<std::string>& lines) {
            testing::SqlDatabase db;
            FillTable(db);
            db.Close();
            const auto other = testing::ForkedChanger(
                db.storage.file, {"UPDATE T SET S = 'other'", "DELETE FROM T WHERE K < 60"});
            const auto database = testing::OpenedDatabase(db.storage.file, "db", false);
            std::vector<std::unique_ptr<TZEMQuery>> results;
            for (const char* select : kSelects) results.push_back(testing::OpenedQuery(select));
            ASSERT_TRUE(testing::ChangesRan(*other));
            for (const std::unique_ptr<TZEMQuery>& result : results) {
                for (const std::string& row : testing::DataSetRows(*result)) {
                    lines.push_back(row);
                }
                result->Close();
                result->Open();
                for (const std::string& row : testing::DataSetRows(*result)) {
                    lines.push_back(row);
                }
                result->Close();
            }
            lines.push_back(TempTables());
        },
        [](const std::vector<std::string>& lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "60|other"), lines.end());
        });
}

}  // namespace
}  // namespace orlo::engine
