// The bytes a fixed script of DELETE and INSERT ... SELECT statements leaves in a database
// file: a table with a unique and a plain index, NULLs and BLOB values of up to several
// pages, rows copied from itself and from another table, a key clash that takes nothing, a
// delete with a WHERE and one without. The file's length and CRC were recorded from the
// record-by-record statements; any faster path must leave the same bytes, single- and
// multi-user.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"

namespace orlo::engine {
namespace {

void MakeTable(testing::TableFile& file, const std::string& name) {
    TZEMTable create;
    file.Attach(create, name);
    create.FieldDefs().Add("ID", ftInteger, 0);
    create.FieldDefs().Add("K", ftInteger, 0);
    create.FieldDefs().Add("S", ftString, 12);
    create.FieldDefs().Add("P", ftBlob, 0);
    create.IndexDefs().Add("U" + name, "ID", ixUnique);
    create.IndexDefs().Add("K" + name, "K", 0);
    create.CreateTable();
}

// A BLOB value of n bytes that no two rows share.
std::string BlobText(int row, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + (row * 7 + i) % 26);
    return text;
}

struct Written {
    std::size_t size;
    std::uint32_t crc;  // with each page's write counter zeroed
};

Written RunScript(bool multiUser) {
    testing::TableFile file(multiUser);
    MakeTable(file, "T");
    MakeTable(file, "U");
    TZEMQuery query;
    query.SetDatabaseName("db");
    const auto run = [&](const std::string& text) {
        query.SetSQL(text);
        query.ExecSQL();
        return query.RowsAffected();
    };
    for (int i = 1; i <= 240; ++i) {
        const std::string key = i % 7 == 0 ? "NULL" : std::to_string((i * 37) % 50);
        const std::string blob =
            i % 5 == 0 ? "NULL" : "'" + BlobText(i, i % 11 == 0 ? 9000 : (i * 53) % 700) + "'";
        run("INSERT INTO T VALUES (" + std::to_string(i) + ", " + key + ", 's" +
            std::to_string(i % 13) + "', " + blob + ")");
    }
    struct Step {
        const char* text;
        std::int64_t rows;  // -1: the statement fails
    } steps[] = {
        {"INSERT INTO T SELECT ID + 1000, K, S, P FROM T WHERE ID > 60 AND ID <= 140", 80},
        {"INSERT INTO T SELECT * FROM T", -1},
        {"DELETE FROM T WHERE K < 10", 54},
        {"DELETE FROM T WHERE S = 's3' OR S = 's8' OR ID > 1100", 70},
        {"INSERT INTO U SELECT * FROM T", 196},
        {"DELETE FROM T", 196},
        {"INSERT INTO T (ID, P, K) SELECT ID, P, ID FROM U WHERE ID < 500", 169},
        {"DELETE FROM U WHERE ID >= 0", 196},
        {"INSERT INTO U SELECT * FROM T ORDER BY K DESC", 169},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        if (step.rows < 0) {
            EXPECT_ANY_THROW(run(step.text));
        } else {
            EXPECT_EQ(run(step.text), step.rows);
        }
    }
    file.database.Close();
    const std::string bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return {bytes.size(), UpdateCRC32(0, bytes.data(), static_cast<std::int32_t>(bytes.size()))};
}

TEST(DmlFileBytes, ScriptLeavesTheRecordedBytes) {
    RegisterSqlExpressionParser();
    EngineStartup();
    const struct {
        bool multiUser;
        Written recorded;
    } modes[] = {{false, {512380, 0x8c803796}}, {true, {512380, 0xbdcef075}}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.multiUser ? "multi-user" : "single-user");
        const Written written = RunScript(mode.multiUser);
        EXPECT_EQ(written.size, mode.recorded.size);
        EXPECT_EQ(written.crc, mode.recorded.crc) << std::hex << written.crc;
    }
}

}  // namespace
}  // namespace orlo::engine
