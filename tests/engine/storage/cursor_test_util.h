// A database file reached through sessions and local cursors, as the dataset layer reaches
// it: a fresh file per object, sessions connected to it (single- or multi-user), cursors
// opened on its tables with their own current record buffers, and column access by number.
// Lock waits of the file and of the cursor are cut to a few milliseconds while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/temporary_database_data.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine::testing {

// Points a cursor at a table of the session's database: tables of "MEMORY" and "TEMP" are
// marked as the dataset layer marks them.
inline void PointAt(TZEMLocalCursor& cursor, TZEMLocalSession& session, const std::string& table) {
    cursor.Session = &session;
    cursor.TableName = table;
    cursor.InMemory = session.DatabaseName == "MEMORY";
    cursor.MemoryOnly = cursor.InMemory;
    cursor.Temporary = session.DatabaseName == "TEMP";
}

// A cursor open on a table, with a current and an old record buffer of its own.
class OpenCursor {
  public:
    OpenCursor(TZEMLocalSession& session, const std::string& table, bool exclusive = false) {
        PointAt(cursor, session, table);
        cursor.Exclusive = exclusive;
        cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor.InitFieldDefs();
        current_ = cursor.AllocRecordBuffer();
        old_ = cursor.AllocRecordBuffer();
        cursor.CurrentRecord = current_;
        cursor.OldRecord = old_;
    }
    ~OpenCursor() {
        cursor.FreeRecordBuffer(current_);
        cursor.FreeRecordBuffer(old_);
    }
    OpenCursor(const OpenCursor&) = delete;
    OpenCursor& operator=(const OpenCursor&) = delete;

    // Posts a new record of (integer, text) values into the first two columns.
    std::int32_t Insert(std::int64_t number, const std::string& text) {
        cursor.Insert(true);
        cursor.InitRecord(current_, true);
        Set(number, text);
        cursor.Post(true);
        return cursor.LastResult;
    }
    // Edits the current record (read by navigation) to the values.
    std::int32_t Update(std::int64_t number, const std::string& text) {
        cursor.Edit();
        if (cursor.LastResult != 0) return cursor.LastResult;
        std::memcpy(old_, current_, static_cast<std::size_t>(cursor.RecordBufferSize));
        Set(number, text);
        cursor.Post(false);
        return cursor.LastResult;
    }
    std::int32_t Delete() {
        cursor.Delete();
        return cursor.LastResult;
    }
    // Reads a record as the dataset does: on success the buffer's bookmark names it.
    bool Read(std::uint8_t mode) {
        if (cursor.GetRecord(mode) != grOK) return false;
        std::memcpy(current_ + cursor.RecordSize, cursor.CurrentRecordID.data(),
                    cursor.CurrentRecordID.size());
        current_[cursor.RecordSize + kRecordIDSize] = 0;
        return true;
    }
    bool Next() { return Read(grmNext); }
    bool Prior() { return Read(grmPrior); }

    std::int64_t Number() {
        TZEMVariant value;
        cursor.GetFieldValue(value, 0, false);
        return value.IsNull() ? -1 : value.GetAsLargeInt();
    }
    std::string Text() {
        TZEMVariant value;
        cursor.GetFieldValue(value, 1, false);
        return value.IsNull() ? std::string() : value.GetAsString();
    }
    // Every (number, text) in the cursor's order from the first record.
    std::vector<std::pair<std::int64_t, std::string>> Scan() {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        cursor.First();
        while (Next()) rows.emplace_back(Number(), Text());
        return rows;
    }
    void Set(std::int64_t number, const std::string& text) {
        TZEMVariant a;
        a.SetAsLargeInt(number);
        cursor.SetFieldValue(a, 0, false);
        TZEMVariant b;
        b.SetAsString(text);
        cursor.SetFieldValue(b, 1, false);
    }

    TZEMLocalCursor cursor;

  private:
    std::uint8_t* current_ = nullptr;
    std::uint8_t* old_ = nullptr;
};

// The cursor's key search (op) for the value of the column fieldNo, the first of its index,
// built in key.
inline bool FindByKey(TZEMLocalCursor& cursor, std::uint8_t* key, std::int32_t fieldNo,
                      const TZEMVariant& value, std::uint8_t op) {
    cursor.SearchKey = key;
    cursor.SearchKeySize = cursor.KeyBufferSize;
    cursor.SearchKeyFieldCount = 1;
    cursor.InitRecord(key, false);
    cursor.SetFieldValue(value, fieldNo, true, key);
    return cursor.FindKey(op);
}

// A cursor in primary key order ("PK") with a search key buffer of its own.
class KeyCursor {
  public:
    KeyCursor(TZEMLocalSession& session, const std::string& table) : open(session, table) {
        open.cursor.SetIndexName("PK");
        key_ = open.cursor.AllocRecordBuffer();
    }
    ~KeyCursor() { open.cursor.FreeRecordBuffer(key_); }
    KeyCursor(const KeyCursor&) = delete;
    KeyCursor& operator=(const KeyCursor&) = delete;

    // Stands on the record of the number; false when there is none.
    bool Find(std::int64_t number) {
        TZEMVariant value;
        value.SetAsLargeInt(number);
        return FindByKey(open.cursor, key_, 0, value, scoEqual) && open.Read(grmCurrent);
    }

    OpenCursor open;

  private:
    std::uint8_t* key_ = nullptr;
};

// What a table of CursorDatabase::CreateTable with indexes holds: its (number, text) rows in
// the order of "PK" and in the order of "ByText".
struct IndexedRows {
    std::vector<std::pair<std::int64_t, std::string>> byNumber, byText;
    bool operator==(const IndexedRows&) const = default;

    static IndexedRows Of(TZEMLocalSession& session, const std::string& table) {
        IndexedRows rows;
        for (const char* index : {"PK", "ByText"}) {
            OpenCursor open(session, table);
            open.cursor.SetIndexName(index);
            (index[0] == 'P' ? rows.byNumber : rows.byText) = open.Scan();
        }
        return rows;
    }
};

// The transactions of a session in a model test: a rollback brings back the model as it
// stood when the transaction started.
template <typename Model>
class ModelTransactions {
  public:
    ModelTransactions(TZEMLocalSession& session, Model& model) : session_(session), model_(model) {}

    // Starts a transaction, or ends the open one: rolled back when rollBack, else committed.
    void StartOrEnd(bool rollBack) {
        if (!open_) {
            session_.StartTransaction();
            committed_ = model_;
        } else if (rollBack) {
            session_.Rollback();
            model_ = committed_;
        } else {
            session_.Commit(false);
        }
        open_ = !open_;
    }
    void CommitOpen() {
        if (open_) StartOrEnd(false);
    }

  private:
    TZEMLocalSession& session_;
    Model& model_;
    Model committed_;
    bool open_ = false;
};

// A new database file of 8 connections through a session, as the database component
// makes one; encrypted with the algorithm (1 unless given) when a password is given.
inline void CreateDatabaseFile(const std::string& file, const std::string& password = "",
                               std::uint8_t algorithm = 1) {
    TZEMLocalSession creator;
    creator.DatabaseFileName = file;
    creator.MaxConnections = 8;
    creator.GetPassword()->Password = password;
    creator.GetPassword()->Algorithm = password.empty() ? 0 : algorithm;
    creator.CreateDatabase();
    EXPECT_FALSE(creator.GetConnected());
}

// The engine's global "MEMORY" and "TEMP" databases, as its start-up makes them.
class GlobalDatabases {
  public:
    GlobalDatabases() {
        DatabaseList().Add(&memory_);
        DatabaseList().Add(&temp_);
    }
    ~GlobalDatabases() {
        DatabaseList().Remove(&memory_);
        DatabaseList().Remove(&temp_);
    }

  private:
    TZEMMemoryDatabaseData memory_;
    TZEMTemporaryDatabaseData temp_;
};

using test::ShortLockWaits;

// A primary index "PK" on Number, with its constraint.
inline void AddPrimaryKey(TZEMIndexDefs& indexes, TZEMConstraintDefs& constraints) {
    TZEMIndexDef* primary = indexes.AddIndexDef();
    primary->Name = "PK";
    primary->SetFromLists({"Number"}, {""}, {""});
    primary->Primary = primary->Unique = true;
    MakeIndexConstraint(*primary, constraints);
}

class CursorDatabase {
  public:
    explicit CursorDatabase(const std::string& password = "") : password_(password) {
        CreateDatabaseFile(file, password);
    }
    CursorDatabase(const CursorDatabase&) = delete;
    CursorDatabase& operator=(const CursorDatabase&) = delete;

    // A session of the file, or of the engine's global "MEMORY" or "TEMP" database.
    std::unique_ptr<TZEMLocalSession> Connect(bool multiUser = false,
                                              const std::string& sessionName = "",
                                              const std::string& databaseName = "database") const {
        auto session = std::make_unique<TZEMLocalSession>();
        session->DatabaseName = databaseName;
        session->DatabaseFileName = file;
        session->GetPassword()->Password = password_;
        session->MultiUser = multiUser;
        session->SessionName = sessionName;
        session->SetConnected(true);
        return session;
    }

    // Creates a table of (number LARGEINT, text STRING(20)) plus the extra columns; with
    // indexes, a primary index "PK" on Number and an index "ByText" on Text.
    static void CreateTable(TZEMLocalSession& session, const std::string& name,
                            std::initializer_list<Column> extra = {}, bool indexes = false) {
        TZEMFieldDefs fields;
        AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 20}});
        AddColumns(fields, extra);
        TZEMIndexDefs indexDefs;
        TZEMConstraintDefs constraintDefs;
        if (indexes) {
            AddPrimaryKey(indexDefs, constraintDefs);
            TZEMIndexDef* byText = indexDefs.AddIndexDef();
            byText->Name = "ByText";
            byText->SetFromLists({"Text"}, {""}, {""});
        }
        TZEMLocalCursor cursor;
        PointAt(cursor, session, name);
        cursor.CreateTable(fields, indexDefs, constraintDefs);
    }

    ShortLockWaits waits;
    test::TempFolder folder;
    const std::string file = folder.File("orlosrv.zdb");

  private:
    std::string password_;
};

// The database's file made anew with pages of the size (small pages: more leaves and levels
// for the same records).
inline void RecreateWithPageSize(const CursorDatabase& database, std::int32_t pageSize) {
    std::remove(database.file.c_str());
    TZEMLocalSession creator;
    creator.DatabaseFileName = database.file;
    creator.MaxConnections = 8;
    creator.PageSize = pageSize;
    creator.CreateDatabase();
}

// What a test::HoldingChild holds: the lock lockType of a table of the file, taken at once
// through a multi-user session of its own named "other".
inline test::HoldingChild::Body TableLock(const CursorDatabase& file, const std::string& table,
                                          std::uint8_t lockType) {
    return [&file, table, lockType](const std::function<void()>& hold) {
        auto session = file.Connect(true, "other");
        OpenCursor open(*session, table);
        if (!open.cursor.LockTable(lockType, 1, 0)) return false;
        hold();
        open.cursor.UnlockTable(lockType);
        return true;
    };
}

}  // namespace orlo::engine::testing
