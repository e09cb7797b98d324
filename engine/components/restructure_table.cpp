// RestructureTable: a table gets the structure edited into its restructuring definitions.
// Rules: (1) the old table lives under a unique "OLD_" name until every record has been
// carried into the new one, and only then is dropped; (2) on any failure the name goes back
// to the old table, with its structure and records, and a half-built new table is dropped;
// (3) the table component is closed before and after.
#include <fmt/printf.h>

#include <exception>

#include "engine/components/copy_records.h"
#include "engine/components/operation_wait.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"

namespace orlo::engine {

namespace {

// Closes the tables it holds whatever ends the copy.
struct ClosingGuard {
    TZEMTable& first;
    TZEMTable& second;
    ~ClosingGuard() {
        try {
            first.Close();
            second.Close();
        } catch (...) {
            // A close that fails leaves nothing for the recovery to undo.
        }
    }
};

}  // namespace

bool TZEMTable::RestructureTable(std::string& log) {
    CheckInactive();
    const std::string name = tableName_;
    RenameTable(GenerateGuidName("OLD_" + name + "_"));
    const std::string oldName = tableName_;
    // Gives the name back to the old table, dropping whatever table holds it now.
    auto recover = [&] {
        if (tableName_ == name) return;
        SetTableName(name);
        if (GetExists()) DeleteTable();
        SetTableName(oldName);
        RenameTable(name);
    };

    TZEMTable fresh;
    fresh.SetSessionName(GetSessionName());
    fresh.SetDatabaseName(GetDatabaseName());
    fresh.SetTableName(name);
    fresh.SetInMemory(GetInMemory());
    if (GetTemporary()) fresh.SetTemporary(true);
    fresh.AdvFieldDefs().Assign(RestructureFieldDefs);
    fresh.AdvIndexDefs.Assign(RestructureIndexDefs, false);
    try {
        fresh.CreateTable();
    } catch (const std::exception& e) {
        log += fmt::sprintf("Error restructuring table. Cannot create table due to error: %s\r\n",
                            e.what());
        recover();
        const auto* engineError = dynamic_cast<const EZEMException*>(&e);
        if (engineError != nullptr && engineError->NativeError() == 20182) {
            throw EZEMException::CreateFmt(
                20180, "Cannot perform '%s' operation on a database in transaction",
                "RestructureTable");
        }
        return false;
    }

    bool completed = false;
    try {
        ClosingGuard closing{fresh, *this};
        fresh.Open();
        TZEMAdvFieldDefs edited;
        edited.Assign(RestructureFieldDefs);
        Open();
        RestructureFieldDefs.Assign(edited);
        TZEMOperationWait wait(WaitWindowAllowed(), "Restructure Table...");
        if (BeforeRestructure) {
            BeforeRestructure(*this);
        } else {
            wait.Show();
        }
        const bool filtered = Filtered();
        SetFiltered(false);
        bool continueWork = true;
        try {
            completed = CopyRecords(this, *this, fresh, log, continueWork, false, true,
                                    wait.Progress(OnRestructureProgress), 0, 99);
        } catch (...) {
            SetFiltered(filtered);
            throw;
        }
        SetFiltered(filtered);
        if (AfterRestructure) AfterRestructure(*this);
    } catch (...) {
        recover();
        throw;
    }

    if (!completed) {
        fresh.DeleteTable();
        RenameTable(name);
        return false;
    }
    try {
        DeleteTable();
    } catch (const std::exception& e) {
        log += fmt::sprintf("Error restructuring table. Cannot delete table due to error: %s\r\n",
                            e.what());
        SetTableName(name);
        return false;
    }
    SetTableName(name);
    return true;
}

}  // namespace orlo::engine
