// Table operations that move records between datasets: building a table from another
// dataset and filling it. The table is closed before and after; the table-data lock taken
// for the copy is released on every path.
#include <fmt/printf.h>

#include <exception>

#include "engine/components/copy_records.h"
#include "engine/components/table.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

namespace {

// The definitions of an engine dataset: a table component keeps its own copies.
const TZEMAdvFieldDefs& SourceFieldDefs(TZEMDataSet& source) {
    if (auto* table = dynamic_cast<TZEMTable*>(&source)) return table->AdvFieldDefs;
    return source.AdvFieldDefs();
}

const TZEMAdvIndexDefs& SourceIndexDefs(TZEMDataSet& source) {
    if (auto* table = dynamic_cast<TZEMTable*>(&source)) return table->AdvIndexDefs;
    return source.AdvIndexDefs();
}

}  // namespace

bool TZEMTable::ImportTable(TDataSet& source, std::string& log, const TIndexDefs* indexDefs) {
    SetFiltered(false);
    const std::string logBefore = log;
    CheckInactive();
    IndexDefs().Clear();
    AdvIndexDefs.Clear();
    FieldDefs().Clear();
    AdvFieldDefs.Clear();
    if (auto* engineSource = dynamic_cast<TZEMDataSet*>(&source)) {
        AdvFieldDefs.Assign(SourceFieldDefs(*engineSource));
        AdvIndexDefs.Assign(SourceIndexDefs(*engineSource), true);
    } else {
        FieldDefs().Assign(source.FieldDefs());
        if (indexDefs != nullptr) {
            for (std::int32_t i = 0; i < indexDefs->Count(); ++i) {
                const TIndexDef& given = (*indexDefs)[i];
                if (given.Fields.empty()) {
                    log += fmt::sprintf(
                        "Cannot import index '%s'. Index type is not supported, index skipped",
                        given.Name);
                    continue;
                }
                TIndexDef& copy = IndexDefs().Add(given.Name, given.Fields, given.Options);
                copy.DescFields = given.DescFields;
            }
        }
        for (std::int32_t i = 0; i < IndexDefs().Count(); ++i) {
            if (!IndexDefs()[i].Name.empty()) continue;
            IndexDefs()[i].Name = "idxPrimaryKey";
            break;
        }
    }
    try {
        CreateTable();
    } catch (const std::exception& e) {
        log += fmt::sprintf("Error importing table. Cannot create table due to error: %s\r\n",
                            e.what());
        return false;
    }
    Open();
    TZEMLocalCursor* cursor = Cursor();
    cursor->LockTableData();
    auto finish = [&] {
        if (AfterImport) AfterImport(*this);
        cursor->UnlockTableData();
        Close();
    };
    try {
        if (BeforeImport) BeforeImport(*this);
        std::string errors;
        bool continueWork = true;
        CopyRecords(this, source, *this, errors, continueWork, true, false, OnImportProgress, 0,
                    100);
        if (!errors.empty()) {
            log += fmt::sprintf("Error importing table. Cannot copy data due to error: %s\r\n",
                                errors);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return log == logBefore;
}

}  // namespace orlo::engine
