// Whole-table copies whose records go straight through the destination's cursor against the
// same copies through the dataset's own inserts and posts: the files they leave, byte for byte
// (page write counters aside) and read again by a fresh process, over random rows of every
// type the cursor path takes, nulls and texts that fill their slots; records that fail (a
// unique key met twice, a required field without a value) raise the same error at the same
// record and leave the same file and log; the table's counters, kept back between posts (built
// in the run's own buffers or in a new block per post), reach the file as every post wrote them
// whatever commits, rolls back or reads in the middle;
// BatchMove inserting, updating and copying, its key searches and updates through the cursor
// against the dataset's (the key buffers they leave, updates that fail and leave the dataset
// editing); values copied as null flags and slot bytes (texts up to their end) or read and
// written field by field; records of tables of one layout copied whole and mended (NULL columns
// over the bytes of the source's defaults); posts into tables with and without auto-increment
// and BLOB columns, skipping the walks over the columns for kinds a table has none of; sources
// read past their window straight from their cursor, a record at a time or the rest of a page
// at once (on a middle record, in key order, ranged, filtered), left where the walk of their
// moves leaves them; and which datasets the cursor path
// refuses, so that their events still run; keys copied in rising order, each at the end of the
// primary index's kept leaf, against the index's plainer ways for them. The cursor path serves
// single-user files only, so no other process changes a table while it runs; a fresh process reads
// what it left.
#include "engine/components/record_appender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/copy_records.h"
#include "engine/components/database.h"
#include "engine/components/definition_conversions.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/index/btree_page_index.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr char kSource[] = "S";
constexpr char kDestination[] = "D";

// How the two tables are made: T required in the destination; the destination of the source's
// layout instead of one with EXTRA, which no copy fills; column defaults in the source (its NULL
// columns then hold their bytes) or in the destination; EXTRA an auto-increment column, which
// every post fills; a BLOB column BL in both, which the dataset copies; an index SK of the
// source's ID, for its key order and ranges.
struct Tables {
    bool requireText = false, sameLayout = false, sourceDefaults = false,
         destinationDefaults = false, autoincExtra = false, blob = false, sourceKey = false;
};

void AddColumns(TZEMTable& table, bool destination, const Tables& tables) {
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("SI", ftSmallint);
    table.FieldDefs().Add("W", ftWord);
    table.FieldDefs().Add("L", ftLargeint);
    table.FieldDefs().Add("F", ftFloat);
    table.FieldDefs().Add("T", ftString, 12, destination && tables.requireText);
    table.FieldDefs().Add("B", ftBoolean);
    table.FieldDefs().Add("DT", ftDateTime);
    if (tables.blob) table.FieldDefs().Add("BL", ftBlob);
    if (destination) {
        if (!tables.sameLayout) {
            table.FieldDefs().Add("EXTRA", tables.autoincExtra ? ftAutoInc : ftInteger);
        }
        table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        table.IndexDefs().Add("IT", "T", 0);
        table.IndexDefs().Add("IDT", "DT;L", 0);
    } else if (tables.sourceKey) {
        table.IndexDefs().Add("SK", "ID", 0);
    }
    if (destination ? tables.destinationDefaults : tables.sourceDefaults) {
        FieldDefsToAdvFieldDefs(table.FieldDefs(), table.AdvFieldDefs());
        table.AdvFieldDefs().Find("SI")->DefaultValue.SetAsSmallInt(-7);
        table.AdvFieldDefs().Find("L")->DefaultValue.SetAsLargeInt(0x1234567890LL);
        table.AdvFieldDefs().Find("F")->DefaultValue.SetAsFloat(2.5);
        table.AdvFieldDefs().Find("T")->DefaultValue.SetAsString("default");
    }
}

struct Row {
    std::int32_t id;
    bool nulls;  // every column but ID null
    std::int16_t si;
    std::uint16_t w;
    std::int64_t l;
    double f;
    std::string t;
    bool b;
    double dt;
};

std::vector<Row> RandomRows(std::uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row row;
        row.id = static_cast<std::int32_t>(i * 7 % count);
        row.nulls = random() % 9 == 0;
        row.si = static_cast<std::int16_t>(random());
        row.w = static_cast<std::uint16_t>(random());
        row.l = static_cast<std::int64_t>(random()) << 31 ^ static_cast<std::int64_t>(random());
        row.f = static_cast<double>(static_cast<std::int32_t>(random())) / 977.0;
        // 1 to 13 letters: some fill the 12-letter slot, some are cut.
        row.t.assign(1 + random() % 13, static_cast<char>('a' + random() % 26));
        row.b = random() % 2 == 0;
        // Days since 1899 with milliseconds that a double does not hold exactly.
        row.dt = 30000.0 + static_cast<double>(random() % 20000) +
                 static_cast<double>(random() % 86400000) / 86400000.0;
        rows.push_back(row);
    }
    return rows;
}

void SetRow(TZEMTable& table, const Row& row) {
    table.FieldByName("ID").SetAsInteger(row.id);
    TField* const blob = table.FindField("BL");
    if (row.nulls) {
        // Over the defaults a new record took.
        for (const char* name : {"SI", "W", "L", "F", "T", "B", "DT"}) {
            table.FieldByName(name).Clear();
        }
        if (blob != nullptr) blob->Clear();
        return;
    }
    if (blob != nullptr) {
        // Up to about 1 KB: some values fill a BLOB page's block, some span blocks.
        std::string value;
        for (std::size_t i = 0; i < 80 * row.t.size(); ++i) value += row.t[i % row.t.size()];
        blob->SetAsString(value);
    }
    table.FieldByName("SI").SetAsInteger(row.si);
    table.FieldByName("W").SetAsInteger(row.w);
    table.FieldByName("L").SetAsLargeInt(row.l);
    table.FieldByName("F").SetAsFloat(row.f);
    table.FieldByName("T").SetAsString(row.t);
    table.FieldByName("B").SetAsBoolean(row.b);
    table.FieldByName("DT").SetAsDateTime(row.dt);
}

// One database file with source S of `rows` and destination D of `destinationRows`.
class CopyFile {
  public:
    CopyFile(const std::string& path, const std::vector<Row>& rows,
             const std::vector<Row>& destinationRows, const Tables& tables)
        : path_(path) {
        database.SetDatabaseName("copy");
        database.SetDatabaseFileName(path);
        database.CreateDatabase();
        database.Open();
        for (const char* name : {kSource, kDestination}) {
            TZEMTable table;
            Attach(table, name);
            AddColumns(table, name == kDestination, tables);
            table.CreateTable();
            table.Open();
            for (const Row& row : name == kSource ? rows : destinationRows) {
                table.Append();
                SetRow(table, row);
                table.Post();
            }
        }
    }
    static void Attach(TZEMTable& table, const std::string& name) {
        table.SetDatabaseName("copy");
        table.SetTableName(name);
    }
    // The file's bytes once closed.
    std::string Bytes() {
        database.Close();
        return test::DatabaseBytesWithoutWriteCounters(path_);
    }
    // The bytes the file holds now, with the database open.
    std::string BytesNow() const { return test::DatabaseBytesWithoutWriteCounters(path_); }

    TZEMDatabase database;

  private:
    std::string path_;
};

// Every record of D, in key order, as a fresh process reads it.
std::string DestinationTextInChild(const std::string& path) {
    test::TempFolder folder;
    const std::string out = folder.File("rows.txt");
    const int code = test::RunInChild([&] {
        TZEMDatabase database;
        database.SetDatabaseName("child");
        database.SetDatabaseFileName(path);
        database.Open();
        TZEMTable table;
        table.SetDatabaseName("child");
        table.SetTableName(kDestination);
        table.SetIndexName("PK");
        table.Open();
        std::string text;
        for (table.First(); !table.Eof(); table.Next()) {
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                TField& field = table.Fields(i);
                text += field.IsNull() ? "-" : field.GetAsString();
                text += '|';
            }
            text += '\n';
        }
        FILE* file = std::fopen(out.c_str(), "wb");
        if (file == nullptr) return 1;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return 0;
    });
    EXPECT_EQ(code, 0);
    std::string text;
    if (FILE* file = std::fopen(out.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// The source in the order of its index SK, ranged to the IDs from `low` to `high`.
void RangeIds(TZEMTable& source, std::int32_t low, std::int32_t high) {
    source.SetIndexName("SK");
    source.SetRangeStart();
    source.FieldByName("ID").SetAsInteger(low);
    source.SetRangeEnd();
    source.FieldByName("ID").SetAsInteger(high);
    source.ApplyRange();
}

// Where a source stands after a copy: its flags, its record, its number and the record before.
std::string SourcePlace(TZEMTable& source) {
    std::string place = std::string(source.Eof() ? "eof " : "") + (source.Bof() ? "bof " : "");
    if (source.IsEmpty()) return place + "empty";
    place += source.FieldByName("ID").GetAsString() + " #" + std::to_string(source.RecNo());
    source.Prior();
    return place + ", after " + source.FieldByName("ID").GetAsString();
}

// What one way of a copy leaves: the file, the log, the error raised (empty: none), where the
// source and the destination stand, the record the destination shows, its state and its lookup
// and saved key buffers.
struct Outcome {
    std::string bytes, rows, log, error, source, current, keys;
    TDataSetState state = dsInactive;
    bool result = false;
    bool operator==(const Outcome&) const = default;
};

using Work = std::function<bool(CopyFile& file, TZEMTable& source, TZEMTable& destination,
                                std::string& log)>;

// How the copy's changes end: inside one transaction committed (or rolled back) after the
// copy, or committed record by record.
enum class Ending { Commit, Rollback, NoTransaction };

// Which of the cursor's ways a copy may take, whether the table's counters kept back between
// posts are built in the run's own buffers, and whether a post takes the counters it holds for
// those its run last saved instead of loading them, whether a post skips the walks over the
// columns for auto-increment and BLOB ones in a table known to have none, and whether records
// are converted between the layouts by the copy plan kept with the table's shared columns, and
// whether a copy reads the source's records past its window from its cursor, and whether the
// record page index counts a run's appends to one page in memory, and whether those reads
// take the rest of a record's page at once.
struct Ways {
    bool appends, keyedUpdates, slotCopies, textSlotCopies,
        runHeadersInPlace = true, wholeRecords = true, runCountersHeld = true,
        absentKindsSkipped = true, runsKept = true, cursorReads = true, owedAmounts = true,
        pageReadsAhead = true;
};

Outcome RunCopy(Ways ways, const std::vector<Row>& rows, const std::vector<Row>& destinationRows,
                const Tables& tables, const Work& work, Ending ending = Ending::Commit) {
    test::TempFolder folder;
    const std::string path = folder.File("copy.zdb");
    Outcome outcome;
    {
        CopyFile file(path, rows, destinationRows, tables);
        TZEMTable source, destination;
        CopyFile::Attach(source, kSource);
        CopyFile::Attach(destination, kDestination);
        source.Open();
        destination.Open();
        {
            test::ScopedSwitch appends(TZEMRecordAppender::Allowed, ways.appends);
            test::ScopedSwitch keyed(TZEMRecordAppender::KeyedUpdatesAllowed, ways.keyedUpdates);
            test::ScopedSwitch slots(TZEMRecordAppender::SlotCopiesAllowed, ways.slotCopies);
            test::ScopedSwitch texts(TZEMRecordAppender::TextSlotCopiesAllowed,
                                     ways.textSlotCopies);
            test::ScopedSwitch headers(TZEMDiskTableData::RunHeadersInPlaceAllowed,
                                       ways.runHeadersInPlace);
            test::ScopedSwitch whole(TZEMRecordAppender::WholeRecordCopiesAllowed,
                                     ways.wholeRecords);
            test::ScopedSwitch held(TZEMDiskTableData::RunCountersHeldAllowed,
                                    ways.runCountersHeld);
            test::ScopedSwitch kinds(TZEMBaseFieldManager::AbsentKindsSkippedAllowed,
                                     ways.absentKindsSkipped);
            test::ScopedSwitch runs(TZEMBaseFieldManager::RunsKeptWithSharedAllowed, ways.runsKept);
            test::ScopedSwitch reads(TZEMRecordAppender::CursorReadsAllowed, ways.cursorReads);
            test::ScopedSwitch owed(TZEMBTreePageIndex::OwedAmountsAllowed, ways.owedAmounts);
            test::ScopedSwitch ahead(TZEMRecordAppender::PageReadsAheadAllowed,
                                     ways.pageReadsAhead);
            if (ending != Ending::NoTransaction) file.database.StartTransaction();
            try {
                outcome.result = work(file, source, destination, outcome.log);
            } catch (const std::exception& e) {
                outcome.error = e.what();
            }
        }
        outcome.source = SourcePlace(source);
        outcome.state = destination.State();
        if (destination.State() != dsBrowse) destination.Cancel();
        const auto keySize = static_cast<std::size_t>(destination.Cursor()->KeyBufferSize);
        for (const auto index : {TZEMDataSet::kiLookup, TZEMDataSet::kiSave}) {
            const auto* key = reinterpret_cast<const char*>(destination.KeyBuffer(index));
            outcome.keys.append(key, keySize);
        }
        if (ending == Ending::Commit) file.database.Commit(false);
        if (ending == Ending::Rollback) {
            file.database.Rollback();
            destination.Refresh();
        }
        if (!destination.IsEmpty()) outcome.current = destination.Fields(0).GetAsString();
        source.Close();
        destination.Close();
        outcome.bytes = file.Bytes();
    }
    outcome.rows = DestinationTextInChild(path);
    return outcome;
}

// Each part of an outcome against the one expected, the files' bytes without their dump.
void ExpectOutcome(const Outcome& got, const Outcome& expected) {
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.log, expected.log);
    EXPECT_EQ(got.result, expected.result);
    EXPECT_EQ(got.source, expected.source);
    EXPECT_EQ(got.current, expected.current);
    EXPECT_EQ(got.state, expected.state);
    EXPECT_TRUE(got.keys == expected.keys) << "the key buffers differ";
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_TRUE(got.bytes == expected.bytes) << "the files differ";
}

// The outcome of the cursor's ways, once each equals the dataset's.
Outcome ExpectSame(const std::vector<Row>& rows, const std::vector<Row>& destinationRows,
                   const Tables& tables, const Work& work, Ending ending = Ending::Commit) {
    const Outcome dataset =
        RunCopy({false, false, false, false}, rows, destinationRows, tables, work, ending);
    Outcome direct;
    std::vector<Ways> all = {
        Ways{true, false, true, true}, Ways{true, true, true, true},
        Ways{true, true, false, false, false, true, false, false, false, false, false, false},
        Ways{.appends = true,
             .keyedUpdates = true,
             .slotCopies = true,
             .textSlotCopies = true,
             .pageReadsAhead = false}};
    // Tables of one layout copy whole records, unless told to build them column by column.
    if (tables.sameLayout) all.push_back(Ways{true, false, true, true, true, false});
    for (const Ways ways : all) {
        SCOPED_TRACE(std::string(ways.keyedUpdates ? "keys searched and updated through the cursor"
                                                   : "records added through the cursor") +
                     (ways.slotCopies ? ", slots and texts copied" : ", values read and written") +
                     (ways.runHeadersInPlace ? "" : ", counters built in new blocks") +
                     (ways.wholeRecords ? "" : ", records built column by column") +
                     (ways.runCountersHeld ? "" : ", counters loaded at every post") +
                     (ways.absentKindsSkipped ? "" : ", every column walked for its kind") +
                     (ways.runsKept ? "" : ", copy plans checked at every conversion") +
                     (ways.cursorReads ? "" : ", the source moved to every record") +
                     (ways.owedAmounts ? "" : ", page counts written at every append") +
                     (ways.pageReadsAhead ? "" : ", every source record read alone"));
        direct = RunCopy(ways, rows, destinationRows, tables, work, ending);
        ExpectOutcome(direct, dataset);
    }
    return direct;
}

bool Copy(TZEMTable& source, TZEMTable& destination, std::string& log, bool ignoreErrors) {
    bool go = true;
    return CopyRecords(&source, source, destination, log, go, ignoreErrors, false, nullptr, 0, 100);
}

TEST(RecordAppender, CopyRecordsLeavesTheFileTheDatasetLeaves) {
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // 2000 records fill many record and index pages of every index.
        ExpectSame(RandomRows(seed, 2000), {}, {},
                   [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
                       return Copy(source, destination, log, false);
                   });
    }
}

TEST(RecordAppender, FailingRecordsRaiseAndLeaveWhatTheDatasetLeaves) {
    std::vector<Row> rows = RandomRows(7, 400);
    // Record 301 meets the key of record 11 again.
    rows[300].id = rows[10].id;
    // Record 351 has no text where the destination requires one.
    std::vector<Row> withNull = RandomRows(8, 400);
    for (Row& row : withNull) row.nulls = false;
    withNull[350].nulls = true;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool requireText, ignoreErrors;
    };
    const Case cases[] = {
        {"key twice, raised", rows, false, false},
        {"key twice, logged", rows, false, true},
        {"required null, raised", withNull, true, false},
        {"required null, logged", withNull, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome =
            ExpectSame(c.rows, {}, Tables{.requireText = c.requireText},
                       [&](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
                           return Copy(source, destination, log, c.ignoreErrors);
                       });
        EXPECT_EQ(outcome.error.empty(), c.ignoreErrors) << outcome.error;
        EXPECT_NE(outcome.log.find(c.requireText ? "Record #351" : "Record #301"),
                  std::string::npos)
            << outcome.log;
    }
}

// Sources that stand on a middle record, walk in key order, are ranged or filtered, with a key
// met twice inside what they show, raised or logged: a copy that reads the records past the
// source's window from its cursor leaves the file, the log and the source where the walk of
// the source's moves leaves them. A filter handler or a progress handler sees every record, so
// the source moves to each; the handler's log shows which records it saw.
TEST(RecordAppender, CopiesFromSourcesWalkedOrReadLeaveWhatTheDatasetLeaves) {
    const std::vector<Row> rows = RandomRows(51, 400);
    std::vector<Row> clash = rows;
    // Both IDs inside the range and the filter below.
    clash[350].id = 320;
    clash[351].id = 320;
    using Prepare = std::function<void(TZEMTable&)>;
    const Prepare nothing = [](TZEMTable&) {};
    const Prepare middle = [](TZEMTable& source) { source.MoveBy(37); };
    const Prepare keyOrder = [](TZEMTable& source) { source.SetIndexName("SK"); };
    const Prepare ranged = [](TZEMTable& source) {
        RangeIds(source, 100, 350);
        source.MoveBy(5);
    };
    const Prepare filtered = [](TZEMTable& source) {
        source.SetFilterText("ID >= 300");
        source.SetFiltered(true);
    };
    const Prepare handled = [](TZEMTable& source) {
        source.SetOnFilterRecord([](TDataSet& sender, bool& accept) {
            accept = sender.FieldByName("ID").GetAsInteger() % 3 != 0;
        });
        source.SetFiltered(true);
    };
    struct Case {
        const char* name;
        const std::vector<Row>* rows;
        Prepare prepare;
        bool ignoreErrors = false, progress = false;
    };
    const Case cases[] = {
        {"on a middle record", &rows, middle},
        {"in key order", &rows, keyOrder},
        {"ranged, on its sixth record", &rows, ranged},
        {"filtered", &rows, filtered},
        {"filtered by a handler", &rows, handled},
        {"key twice, ranged, raised", &clash, ranged},
        {"key twice, filtered, logged", &clash, filtered, true},
        {"key twice, walked by a progress handler, raised", &clash, nothing, false, true},
        {"in key order, walked by a progress handler", &rows, keyOrder, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSame(*c.rows, {}, Tables{.sourceKey = true},
                   [&](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
                       c.prepare(source);
                       if (!c.progress) return Copy(source, destination, log, c.ignoreErrors);
                       bool go = true;
                       const TZEMProgressEvent progress = [&](TComponent*, std::int32_t, bool&) {
                           log += source.FieldByName("ID").GetAsString() + ";";
                       };
                       return CopyRecords(&source, source, destination, log, go, c.ignoreErrors,
                                          false, progress, 0, 100);
                   });
    }
}

TEST(RecordAppender, BatchMoveLeavesTheFileTheDatasetLeaves) {
    const std::vector<Row> rows = RandomRows(11, 800);
    // Every third key already there, with other values; one clash of the second index
    // order is no failure, a second source record of one key is.
    std::vector<Row> there = RandomRows(12, 800);
    std::vector<Row> kept;
    for (std::size_t i = 0; i < there.size(); i += 3) kept.push_back(there[i]);
    std::vector<Row> twice = rows;
    twice.push_back(rows[5]);
    // Without nulls, and a source record of a key that is there (index 3) taking the L of
    // another record that is there (index 15) before that one is updated: with L unique, its
    // update clashes.
    std::vector<Row> full = rows, fullKept = kept;
    for (Row& row : full) row.nulls = false;
    for (Row& row : fullKept) row.nulls = false;
    std::vector<Row> clash = full;
    clash[3].l = there[15].l;
    // A source record of a key that is there without the text the destination requires.
    std::vector<Row> textless = full;
    textless[6].nulls = true;
    struct Case {
        const char* name;
        std::vector<Row> rows, destinationRows;
        std::uint8_t mode;
        bool requireText = false, noTransaction = false, uniqueL = false;
        // The update that fails raises and leaves the destination editing.
        bool raises = false;
    };
    const Case cases[] = {
        {"append into empty", rows, {}, 0},
        {"append and update", rows, kept, 1},
        {"append new only", rows, kept, 0},
        {"update only", rows, kept, 4},
        {"delete what is there", rows, kept, 3},
        // Outside a transaction: the source's temporary index is dropped at the end.
        {"append and update, synchronised", rows, kept, 5, false, true},
        {"a key twice in the source", twice, kept, 0},
        {"a key twice in the source, updated", twice, kept, 1},
        {"an update clashing with a unique index", clash, fullKept, 1, false, true, true, true},
        {"an update clashing with a unique index, update only", clash, fullKept, 4, false, true,
         true, true},
        {"an update without a required value", textless, fullKept, 1, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = ExpectSame(
            c.rows, c.destinationRows, Tables{.requireText = c.requireText},
            [&](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string&) {
                if (c.uniqueL) destination.AddIndex("UL", "L", ixUnique);
                // Searched in the order kept after the move: the key buffers stay.
                destination.SetIndexName("PK");
                destination.BatchMove(source, c.mode);
                return true;
            },
            c.noTransaction ? Ending::NoTransaction : Ending::Commit);
        EXPECT_EQ(outcome.error.empty(), !c.raises) << outcome.error;
        EXPECT_EQ(outcome.state, c.raises ? dsEdit : dsBrowse);
    }
}

// The table's counters (record count, change counter, auto-increment values) that the cursor's
// way keeps back between posts reach the file as every post wrote them: committed record by
// record, rolled back with the transaction, and seen by a progress handler that commits, rolls
// back or counts the destination in the middle of the copy, or by a failure that ends it. A
// failing post that took an auto-increment value gives it back: the next record takes it.
TEST(RecordAppender, CountersKeptBetweenPostsReachTheFileAsEveryPostWroteThem) {
    std::vector<Row> rows = RandomRows(21, 300);
    std::vector<Row> clash = rows;
    clash[200].id = clash[20].id;
    // A progress handler that acts at its second and fourth report.
    using Act = std::function<void(CopyFile&, TZEMTable & destination, std::string & log)>;
    auto withProgress = [](const Act& act, bool ignoreErrors) -> Work {
        return [act, ignoreErrors](CopyFile& file, TZEMTable& source, TZEMTable& destination,
                                   std::string& log) {
            int reports = 0;
            bool go = true;
            TZEMProgressEvent progress = [&](TComponent*, std::int32_t, bool&) {
                if (++reports == 2 || reports == 4) act(file, destination, log);
            };
            return CopyRecords(&source, source, destination, log, go, ignoreErrors, false, progress,
                               0, 100);
        };
    };
    const Work plain = [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
        return Copy(source, destination, log, false);
    };
    const Act commit = [](CopyFile& file, TZEMTable&, std::string&) {
        file.database.Commit(false);
        file.database.StartTransaction();
    };
    const Act rollback = [](CopyFile& file, TZEMTable&, std::string&) {
        file.database.Rollback();
        file.database.StartTransaction();
    };
    // Another component of the same table counts its records and appends one of its own.
    const Act count = [](CopyFile&, TZEMTable&, std::string&) {
        TZEMTable other;
        CopyFile::Attach(other, kDestination);
        other.Open();
        const std::int64_t before = other.RecordCount();
        other.Append();
        other.FieldByName("ID").SetAsInteger(100000 + static_cast<std::int32_t>(before));
        other.FieldByName("EXTRA").SetAsInteger(static_cast<std::int32_t>(before));
        other.Post();
    };
    // A move whose progress handler commits at its 50th call.
    const Work move = [commit](CopyFile& file, TZEMTable& source, TZEMTable& destination,
                               std::string& log) {
        int calls = 0;
        destination.OnBatchMoveProgress = [&](TComponent*, std::int32_t, bool&) {
            if (++calls == 50) commit(file, destination, log);
        };
        destination.BatchMove(source, 1);
        destination.OnBatchMoveProgress = nullptr;
        return true;
    };
    const Work logged = [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
        return Copy(source, destination, log, true);
    };
    // The file's bytes as committed so far, in the log (the log is compared whole).
    const Act read = [](CopyFile& file, TZEMTable&, std::string& log) {
        log += "file: " + file.BytesNow() + "\n";
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        Work work;
        Ending ending;
        Tables tables = {};
    };
    const Case cases[] = {
        {"committed record by record", rows, plain, Ending::NoTransaction},
        {"moved, committed by the progress handler, rolled back", rows, move, Ending::Rollback},
        {"rolled back after the copy", rows, plain, Ending::Rollback},
        {"failing, then rolled back", clash, plain, Ending::Rollback},
        {"failing outside a transaction", clash, plain, Ending::NoTransaction},
        {"committed by the progress handler", rows, withProgress(commit, false), Ending::Commit},
        {"rolled back by the progress handler", rows, withProgress(rollback, false),
         Ending::Commit},
        // What the handler committed is all the file keeps.
        {"committed by the progress handler, failing, rolled back", clash,
         withProgress(commit, false), Ending::Rollback},
        {"counted and appended to by the progress handler", rows, withProgress(count, false),
         Ending::Commit},
        {"counted, logged failure, no transaction", clash, withProgress(count, true),
         Ending::NoTransaction},
        {"file read by the progress handler, no transaction", rows, withProgress(read, false),
         Ending::NoTransaction},
        {"file read by the progress handler, logged failure, no transaction", clash,
         withProgress(read, true), Ending::NoTransaction},
        {"auto-increment, logged failure", clash, logged, Ending::Commit, {.autoincExtra = true}},
        {"auto-increment, logged failure, no transaction",
         clash,
         logged,
         Ending::NoTransaction,
         {.autoincExtra = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.rows, {}, c.tables, c.work, c.ending);
    }
}

// Tables with and without auto-increment and BLOB columns: a post that skips the walks over the
// columns for the kinds a table is known not to have leaves what the walks leave, copied
// whole, failing at a key met twice (raised or logged), in a transaction or record by record.
// A BLOB destination goes through the dataset; its values reach the fresh process.
TEST(RecordAppender, TablesWithAndWithoutAutoincOrBlobColumnsLeaveWhatTheColumnWalksLeave) {
    std::vector<Row> rows = RandomRows(41, 120);
    std::vector<Row> clash = rows;
    clash[60].id = clash[6].id;
    struct Kind {
        const char* name;
        Tables tables;
    } const kinds[] = {
        {"neither", {}},
        {"auto-increment", {.autoincExtra = true}},
        {"BLOB", {.blob = true}},
    };
    struct Case {
        const char* name;
        const std::vector<Row>* rows;
        bool ignoreErrors;
        Ending ending;
    } const cases[] = {
        {"copied, committed", &rows, false, Ending::Commit},
        {"key twice, raised, rolled back", &clash, false, Ending::Rollback},
        {"key twice, logged, record by record", &clash, true, Ending::NoTransaction},
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            ExpectSame(
                *c.rows, {}, kind.tables,
                [&](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
                    return Copy(source, destination, log, c.ignoreErrors);
                },
                c.ending);
        }
    }
}

// Tables of one layout: records copied whole and mended leave what the dataset's inserts leave,
// with NULL columns over the bytes of the source's defaults, texts that fill or overflow their
// slots, booleans and date-times written again from their values, and records that fail. A
// destination with defaults builds its records column by column.
TEST(RecordAppender, RecordsOfOneLayoutCopiedWholeLeaveWhatTheDatasetLeaves) {
    const std::vector<Row> rows = RandomRows(31, 500);
    std::vector<Row> clash = rows;
    clash[300].id = clash[30].id;
    std::vector<Row> withNull = RandomRows(32, 400);
    for (Row& row : withNull) row.nulls = false;
    withNull[350].nulls = true;
    const Tables defaults{.sameLayout = true, .sourceDefaults = true};
    const Tables required{.requireText = true, .sameLayout = true, .sourceDefaults = true};
    const Tables destinationDefaults{
        .sameLayout = true, .sourceDefaults = true, .destinationDefaults = true};
    struct Case {
        const char* name;
        std::vector<Row> rows;
        Tables tables;
        bool ignoreErrors;
        bool whole;  // whether the records are copied whole
    };
    const Case cases[] = {
        {"NULL columns over the source's defaults", rows, defaults, false, true},
        {"key twice, raised", clash, defaults, false, true},
        {"key twice, logged", clash, defaults, true, true},
        {"required NULL, raised", withNull, required, false, true},
        {"required NULL, logged", withNull, required, true, true},
        {"a destination with defaults", rows, destinationDefaults, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.rows, {}, c.tables,
                   [&](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
                       std::vector<TZEMRecordAppender::Pair> pairs;
                       for (std::int32_t i = 0; i < source.FieldCount(); ++i) {
                           pairs.push_back({&source.Fields(i),
                                            destination.FindField(source.Fields(i).FieldName)});
                       }
                       const auto appender = TZEMRecordAppender::Make(source, destination, pairs);
                       EXPECT_EQ(appender != nullptr && appender->CopiesWholeRecords(),
                                 c.whole && TZEMRecordAppender::WholeRecordCopiesAllowed &&
                                     TZEMRecordAppender::Allowed);
                       return Copy(source, destination, log, c.ignoreErrors);
                   });
    }
    // A column left out stays NULL in the destination: no whole copy then.
    test::TempFolder folder;
    CopyFile file(folder.File("left.zdb"), RandomRows(3, 20), {}, Tables{.sameLayout = true});
    TZEMTable source, destination;
    CopyFile::Attach(source, kSource);
    CopyFile::Attach(destination, kDestination);
    source.Open();
    destination.Open();
    std::vector<TZEMRecordAppender::Pair> pairs;
    for (std::int32_t i = 0; i < source.FieldCount(); ++i) {
        pairs.push_back({&source.Fields(i), &destination.Fields(i)});
    }
    EXPECT_TRUE(TZEMRecordAppender::Make(source, destination, pairs)->CopiesWholeRecords());
    pairs[2].to = nullptr;
    const auto appender = TZEMRecordAppender::Make(source, destination, pairs);
    ASSERT_NE(appender, nullptr);
    EXPECT_FALSE(appender->CopiesWholeRecords());
}

// Keys in rising order, as a copy of a table in key order brings them: each goes at the end of
// the primary index's kept leaf. The copy leaves what it leaves with each of the index's ways
// for it turned off: the file, the rows a fresh process reads, the error and log of a key met
// twice, where the source stands, and what another handle of the destination, open across the
// copy, reads after it.
TEST(RecordAppender, KeysAppendedInOrderLeaveWhatTheIndexsPlainerWaysLeave) {
    std::vector<Row> rows = RandomRows(61, 800);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = static_cast<std::int32_t>(i);
    std::vector<Row> clash = rows;
    // The key of the record before, halfway: the index's last entry.
    clash[500].id = clash[499].id;
    const Work plain = [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
        return Copy(source, destination, log, false);
    };
    const Work logged = [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
        return Copy(source, destination, log, true);
    };
    const Work ranged = [](CopyFile&, TZEMTable& source, TZEMTable& destination, std::string& log) {
        RangeIds(source, 100, 650);
        return Copy(source, destination, log, true);
    };
    const Work filtered = [](CopyFile&, TZEMTable& source, TZEMTable& destination,
                             std::string& log) {
        source.SetFilterText("ID >= 300");
        source.SetFiltered(true);
        return Copy(source, destination, log, false);
    };
    const Work watched = [](CopyFile&, TZEMTable& source, TZEMTable& destination,
                            std::string& log) {
        TZEMTable other;
        CopyFile::Attach(other, kDestination);
        other.SetIndexName("PK");
        other.Open();
        const bool result = Copy(source, destination, log, true);
        other.Refresh();
        other.Last();
        log += "other: " + std::to_string(other.RecordCount()) + " records, last " +
               other.FieldByName("ID").GetAsString();
        return result;
    };
    struct Case {
        const char* name;
        const std::vector<Row>* rows;
        Work work;
        Ending ending;
        bool raises = false;
        Tables tables = {};
    };
    const Case cases[] = {
        {"copied, committed", &rows, plain, Ending::Commit},
        {"key twice, raised, committed", &clash, plain, Ending::Commit, true},
        {"key twice, raised, rolled back", &clash, plain, Ending::Rollback, true},
        {"key twice, logged, record by record", &clash, logged, Ending::NoTransaction},
        {"auto-increment, key twice, logged",
         &clash,
         logged,
         Ending::Commit,
         false,
         {.autoincExtra = true}},
        {"BLOB, key twice, logged, record by record",
         &clash,
         logged,
         Ending::NoTransaction,
         false,
         {.blob = true}},
        {"ranged source, key twice, logged",
         &clash,
         ranged,
         Ending::Commit,
         false,
         {.sourceKey = true}},
        {"filtered source, key twice, raised, record by record", &clash, filtered,
         Ending::NoTransaction, true},
        {"another handle open, key twice, logged", &clash, watched, Ending::Commit},
    };
    struct Way {
        const char* name;
        bool& allowed;
    };
    const Way ways[] = {
        {"kept paths copied whole", TZEMBTreeRecordIndex::KeptPathsInPlaceAllowed},
        {"record page counts owed between appends", TZEMBTreePageIndex::OwedAmountsAllowed},
    };
    const Ways all{true, true, true, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome fast = RunCopy(all, *c.rows, {}, c.tables, c.work, c.ending);
        EXPECT_EQ(fast.error.empty(), !c.raises) << fast.error;
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            test::ScopedSwitch off(way.allowed, false);
            ExpectOutcome(RunCopy(all, *c.rows, {}, c.tables, c.work, c.ending), fast);
        }
    }
}

TEST(RecordAppender, DatasetsWithEventsOrLinksOrOtherTypesGoThroughTheDataset) {
    test::TempFolder folder;
    CopyFile file(folder.File("choice.zdb"), RandomRows(3, 20), {}, {});
    TZEMTable source, destination;
    CopyFile::Attach(source, kSource);
    CopyFile::Attach(destination, kDestination);
    source.Open();
    destination.Open();
    auto pairs = [&] {
        std::vector<TZEMRecordAppender::Pair> list;
        for (std::int32_t i = 0; i < source.FieldCount(); ++i) {
            list.push_back({&source.Fields(i), destination.FindField(source.Fields(i).FieldName)});
        }
        return list;
    };
    // The destination's layout has a column more: its records are built column by column.
    const auto columnByColumn = TZEMRecordAppender::Make(source, destination, pairs());
    ASSERT_NE(columnByColumn, nullptr);
    EXPECT_FALSE(columnByColumn->CopiesWholeRecords());
    // A pair of another type or size converts through the dataset.
    std::vector<TZEMRecordAppender::Pair> crossed = pairs();
    crossed[1].to = &destination.FieldByName("W");
    EXPECT_EQ(TZEMRecordAppender::Make(source, destination, crossed), nullptr);
    // The destination's events run for every record.
    int posts = 0;
    destination.BeforePost = [&](TDataSet&) { ++posts; };
    EXPECT_EQ(TZEMRecordAppender::Make(source, destination, pairs()), nullptr);
    std::string log;
    EXPECT_TRUE(Copy(source, destination, log, false));
    EXPECT_EQ(posts, 20);
    destination.BeforePost = nullptr;
    destination.FieldByName("EXTRA").OnValidate = [](TField&) {};
    EXPECT_EQ(TZEMRecordAppender::Make(source, destination, pairs()), nullptr);
    destination.FieldByName("EXTRA").OnValidate = nullptr;
    destination.ReadOnly = true;
    EXPECT_EQ(TZEMRecordAppender::Make(source, destination, pairs()), nullptr);
    destination.ReadOnly = false;
    // Keys searched and records updated through the cursor would pass the edit events by.
    std::unique_ptr<TZEMRecordAppender> appender =
        TZEMRecordAppender::Make(source, destination, pairs());
    ASSERT_NE(appender, nullptr);
    destination.SetIndexName("PK");
    const std::vector<TZEMRecordAppender::Pair> key = {
        {&source.FieldByName("ID"), &destination.FieldByName("ID")}};
    destination.BeforeEdit = [](TDataSet&) {};
    EXPECT_FALSE(appender->UseKey(key, destination.KeyBuffer(TZEMDataSet::kiLookup)));
    destination.BeforeEdit = nullptr;
    int edits = 0;
    destination.AfterEdit = [&](TDataSet&) { ++edits; };
    destination.BatchMove(source, 1);
    EXPECT_EQ(edits, 20);
    destination.AfterEdit = nullptr;
    EXPECT_TRUE(appender->UseKey(key, destination.KeyBuffer(TZEMDataSet::kiLookup)));
}

}  // namespace
}  // namespace orlo::engine
