// Table operations that move records between datasets: copying this table into another
// (possibly in another file) and building this table from another dataset. Rules: (1) a
// copy leaves this table open or closed, and on its record, as it found it, and never
// copies a table onto itself; (2) an import leaves the table closed and releases the
// table-data lock it copies under on every path; (3) the after event of an operation whose
// before event fired is fired on every path.
#include <fmt/printf.h>

#include <exception>
#include <memory>

#include "engine/components/copy_records.h"
#include "engine/components/framework/names.h"
#include "engine/components/operation_wait.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/errors/run_then_finish.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

namespace {

// The definitions of an engine dataset: a table component keeps its own copies.
const TZEMAdvFieldDefs& SourceFieldDefs(TZEMDataSet& source) {
    if (auto* table = dynamic_cast<TZEMTable*>(&source)) return table->AdvFieldDefs();
    return source.AdvFieldDefs();
}

// On a table AdvIndexDefs is a data member, on other datasets an accessor, so the cast is what
// reaches the table's own set.
const TZEMAdvIndexDefs& SourceIndexDefs(TZEMDataSet& source) {
    if (auto* table = dynamic_cast<TZEMTable*>(&source)) return table->AdvIndexDefs;
    return source.AdvIndexDefs();
}

}  // namespace

// The null test comes first because SilentMode is read through the same pointer. Both the copy and
// the import use this answer when they make their wait object.
bool TZEMTable::WaitWindowAllowed() const {
    return Database() != nullptr && !Database()->SilentMode && !IsTemporaryTable();
}

// An empty databaseFileName copies within this table's database, "MEMORY" targets the in-memory
// database, and any other value names a file opened through a temporary connection. True means the
// copy ran through; false means a problem was logged under ignoreErrors.
bool TZEMTable::CopyTable(const std::string& newTableName, std::string& log, bool& continueWork,
                          const std::string& databaseFileName, const std::string& password,
                          bool ignoreErrors, bool overwrite, bool copyIndexes,
                          std::int32_t progressStart, std::int32_t progressEnd) {
    const bool wasOpen = GetActive();
    // The bookmark has to be read before Close, as the position is lost with the open cursor. An
    // empty one stands for a table that was closed.
    const TBookmark mark = wasOpen ? GetBookmark() : TBookmark();
    if (wasOpen) Close();
    Open();
    std::unique_ptr<TZEMDatabase> fileDatabase;
    std::unique_ptr<TZEMOperationWait> wait;
    // Runs once the body has ended, whether it returned or threw. The wait object is still null if
    // the body stopped before making it, hence the test.
    auto finish = [&](bool) {
        if (AfterCopy) {
            AfterCopy(*this);
        } else if (wait != nullptr) {
            wait->Close();
        }
        if (!wasOpen) {
            Close();
        } else if (!mark.empty() && BookmarkValid(mark)) {
            GotoBookmark(mark);
        }
        // Released last: the target table is a local of the body and is gone by now, so the
        // connection outlives its user.
        fileDatabase.reset();
    };
    // A refusal: raised, or with ignoreErrors logged (without a line break) as a false result.
    auto refuse = [&](std::int32_t code, const std::string& message) {
        // For an existing target, ignoreErrors false raises the exception with its code, while
        // true appends only the text and the code is lost.
        if (!ignoreErrors) throw EZEMException(code, message);
        log += message;
        return false;
    };

    return RunThenFinish(
        [&] {
            const bool toFile = !databaseFileName.empty() && !SameText(databaseFileName, "MEMORY");
            if (toFile) {
                fileDatabase = std::make_unique<TZEMDatabase>();
                // A generated name keeps this temporary connection distinct from databases already
                // known by name.
                fileDatabase->SetDatabaseName(GenerateGuidName("TempDb"));
                fileDatabase->SetDatabaseFileName(databaseFileName);
                fileDatabase->Password = password;
                try {
                    fileDatabase->Open();
                } catch (const std::exception& e) {
                    // The half-opened connection is dropped before the error is rethrown or
                    // logged.
                    fileDatabase.reset();
                    if (!ignoreErrors) throw;
                    log += e.what();
                    return false;
                }
            }
            // Null stands for the in-memory database from here on. The names below and the choice
            // of error code for an existing table depend on it.
            const TZEMDatabase* targetDatabase =
                toFile ? fileDatabase.get() : (databaseFileName.empty() ? Database() : nullptr);
            const std::string targetName =
                targetDatabase != nullptr ? targetDatabase->GetDatabaseName() : databaseFileName;
            const std::string targetFile =
                targetDatabase != nullptr ? targetDatabase->GetDatabaseFileName() : "MEMORY";
            // Compares database and table names without regard to case, and comes before any step
            // that could delete the target.
            if (SameText(targetName, GetDatabaseName()) && SameText(newTableName, tableName_)) {
                return refuse(30447, fmt::sprintf("Cannot copy table '%s.%s' into it self",
                                                  Database()->GetDatabaseFileName(), tableName_));
            }
            // Every defined column needs a field object before the copy may start. This is thrown
            // directly and not through refuse, so ignoreErrors does not suppress it.
            for (std::int32_t i = 0; i < FieldDefs().Count(); ++i) {
                const std::string& field = FieldDefs()[i].Name;
                if (FindField(field) != nullptr) continue;
                throw EZEMException::CreateFmt(
                    20297,
                    "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                    tableName_, field);
            }
            // Made even when a BeforeCopy handler takes the place of the window, because
            // CopyRecords gets its progress callback from this object.
            wait = std::make_unique<TZEMOperationWait>(WaitWindowAllowed(), "Copy Table...");
            if (BeforeCopy) {
                BeforeCopy(*this);
            } else {
                wait->Show();
            }

            TZEMTable target;
            target.SetSessionName(GetSessionName());
            target.SetDatabaseName(targetName);
            target.SetTableName(newTableName);
            // Only a copy within the same database takes over the in-memory and temporary kind; a
            // named file or "MEMORY" decides the kind by itself.
            if (databaseFileName.empty()) {
                target.SetInMemory(GetInMemory());
                if (temporary_) target.SetTemporary(true);
            }
            // The target is built from the restructure definitions. Filling the advanced set makes
            // CreateTable take its columns from there and derive the plain ones.
            target.AdvFieldDefs().Assign(RestructureFieldDefs);
            if (copyIndexes) target.AdvIndexDefs.Assign(RestructureIndexDefs, true);
            // Without overwrite an existing table is refused untouched; with it, the old table
            // must go before CreateTable can use the name.
            if (target.GetExistsChecked()) {
                if (!overwrite) {
                    return refuse(
                        targetDatabase != nullptr ? 30448 : 10515,
                        fmt::sprintf("Table '%s.%s' already exists", targetFile, newTableName));
                }
                target.DeleteTable();
            }
            try {
                target.CreateTable();
            } catch (const std::exception& e) {
                // The cause is wrapped in a message that names the target, so a log shared by
                // several copies shows which one failed.
                return refuse(30450, fmt::sprintf("Create table '%s.%s' error: '%s'", targetFile,
                                                  newTableName, e.what()));
            }
            // The transaction below may start only now, since both DeleteTable and CreateTable
            // refuse to run while their database is in one.
            target.Open();
            // A file of our own connection takes the records in one commit: one journal and
            // one sync instead of one per record. A stopped or failed copy keeps the records
            // it posted, as a repair keeps the rows read before a damaged page.
            if (fileDatabase != nullptr) fileDatabase->StartTransaction();
            try {
                CopyRecords(this, *this, target, log, continueWork, ignoreErrors, false,
                            wait->Progress(OnCopyProgress), progressStart, progressEnd);
                if (fileDatabase != nullptr) fileDatabase->Commit(true);
            } catch (...) {
                // The failure may have come from the commit itself, in which case the transaction
                // may already be over, so its state is tested first.
                if (fileDatabase != nullptr && fileDatabase->InTransaction()) {
                    try {
                        fileDatabase->Commit(true);
                    } catch (...) {
                        // The copy's own failure is the one the caller must see.
                    }
                }
                target.Close();
                throw;
            }
            target.Close();
            return true;
        },
        finish);
}

// Rebuilds this table's definitions from the source, creates the table, then fills it under the
// table-data lock. Text already in the log is kept and does not affect the result.
bool TZEMTable::ImportTable(TDataSet& source, std::string& log, const TIndexDefs* indexDefs) {
    SetFiltered(false);
    // The log is only appended to, so comparing it with this copy at the end shows whether
    // anything went wrong.
    const std::string logBefore = log;
    CheckInactive();
    // All four sets must be emptied: CreateTable prefers an advanced set that has entries, so
    // leftovers would override the definitions taken from the source.
    IndexDefs().Clear();
    AdvIndexDefs.Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    // An engine dataset supplies its advanced columns and indexes, and indexDefs is then ignored.
    // Any other dataset supplies plain columns, which CreateTable converts, and its indexes come
    // only from indexDefs.
    if (auto* engineSource = dynamic_cast<TZEMDataSet*>(&source)) {
        AdvFieldDefs().Assign(SourceFieldDefs(*engineSource));
        AdvIndexDefs.Assign(SourceIndexDefs(*engineSource), true);
    } else {
        FieldDefs().Assign(source.FieldDefs());
        if (indexDefs != nullptr) {
            for (std::int32_t i = 0; i < indexDefs->Count(); ++i) {
                const TIndexDef& given = (*indexDefs)[i];
                // An index without a field list cannot be rebuilt here. It is skipped and the
                // import goes on, but the logged line makes the final result false.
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
            // Only the first nameless index gets this name; the loop then stops, so the name is
            // not given out twice.
            if (!IndexDefs()[i].Name.empty()) continue;
            IndexDefs()[i].Name = "idxPrimaryKey";
            break;
        }
    }
    // A failed create ends the import before the table is opened or locked, so neither import
    // event fires and nothing needs undoing.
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
    TZEMOperationWait wait(WaitWindowAllowed(), "Import Table...");
    auto finish = [&](bool) {
        if (AfterImport) {
            AfterImport(*this);
        } else {
            wait.Close();
        }
        // The unlock must come before Close, because the cursor pointer belongs to the open table.
        cursor->UnlockTableData();
        Close();
    };
    RunThenFinish(
        [&] {
            if (BeforeImport) {
                BeforeImport(*this);
            } else {
                wait.Show();
            }
            // Copy errors are gathered apart from the log so that they can be added as one message
            // with its own heading.
            std::string errors;
            bool continueWork = true;
            // Errors are collected rather than raised, and progress runs over the full 0 to 100,
            // where CopyTable passes on the range its caller gave.
            CopyRecords(this, source, *this, errors, continueWork, true, false,
                        wait.Progress(OnImportProgress), 0, 100);
            if (!errors.empty()) {
                log += fmt::sprintf("Error importing table. Cannot copy data due to error: %s\r\n",
                                    errors);
            }
        },
        finish);
    // False does not mean that no table was made: one skipped index is enough, even if all records
    // were copied.
    return log == logBefore;
}

}  // namespace orlo::engine
