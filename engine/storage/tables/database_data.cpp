// The base of the three database objects: sessions, open tables, commit and rollback.
#include "engine/storage/tables/database_data.h"

#include <algorithm>

#include "engine/storage/metadata/meta_object_def.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

TZEMDatabaseData::~TZEMDatabaseData() {
    FreeTables();
    DatabaseList().Remove(this);
}

void TZEMDatabaseData::FreeTables() noexcept {
    TZEMDatabaseLock guard(*this);
    while (!Tables.empty()) delete Tables.back();  // each removes itself
}

void TZEMDatabaseData::FreeTablesWithoutCursors() noexcept {
    TZEMDatabaseLock guard(*this);
    std::vector<TZEMTableData*> unused;
    for (TZEMTableData* table : Tables) {
        if (table->Cursors.empty()) unused.push_back(table);
    }
    for (TZEMTableData* table : unused) delete table;  // each removes itself
}

void TZEMDatabaseData::ConnectSession(TZEMBaseSession* session) {
    TZEMDatabaseLock guard(*this);
    Sessions.push_back(session);
    session->SessionID = 0;
}

void TZEMDatabaseData::DisconnectSession(TZEMBaseSession* session) {
    TZEMDatabaseLock guard(*this);
    std::erase(Sessions, session);
}

std::int32_t TZEMDatabaseData::SessionCount() {
    TZEMDatabaseLock guard(*this);
    return static_cast<std::int32_t>(Sessions.size());
}

bool TZEMDatabaseData::FreeIfUnused() {
    // The lock is left before the object goes: its destructor takes the database list,
    // which must never be taken while a database lock is held.
    if (SessionCount() != 0) return false;
    delete this;
    return true;
}

void TZEMDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TZEMDatabaseLock guard(*this);
    for (const TZEMTableData* table : Tables) names.push_back(table->TableName);
}

TZEMTableData* TZEMDatabaseData::FindTableData(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*this);
    for (TZEMTableData* table : Tables) {
        if (SameMetaName(table->TableName, cursor->TableName)) return table;
    }
    return nullptr;
}

TZEMTableData* TZEMDatabaseData::GetTableData(TZEMCursor* cursor) {
    TZEMDatabaseLock guard(*this);
    TZEMTableData* table = FindTableData(cursor);
    return table != nullptr ? table : CreateTableData(cursor);
}

void TZEMDatabaseData::Commit(std::int32_t sessionId, bool) {
    TZEMDatabaseLock guard(*this);
    if (PageManager) PageManager->Commit(sessionId);
}

void TZEMDatabaseData::Rollback(std::int32_t sessionId) {
    TZEMDatabaseLock guard(*this);
    if (PageManager) PageManager->Rollback(sessionId);
    for (TZEMTableData* table : Tables) table->RollbackTable(sessionId);
}

bool TZEMDatabaseData::TableExists(const std::string& name) {
    TZEMDatabaseLock guard(*this);
    std::vector<std::string> names;
    GetTableNames(names);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& listed) { return SameMetaName(listed, name); });
}

void TZEMDatabaseData::RemoveTable(TZEMTableData* table) noexcept {
    TZEMDatabaseLock guard(*this);
    std::erase(Tables, table);
}

}  // namespace orlo::engine
