// The headless dialogs of the database component and their registration point.
#include "engine/components/database_dialogs.h"

#include <atomic>

namespace orlo::engine {
namespace {

// DatabaseDialogs returns this whenever nothing is registered, so callers get a reference they
// need not test. It has no state of its own, so one instance can serve every database.
TZEMDatabaseDialogs headless;
std::atomic<TZEMDatabaseDialogs*> registered{nullptr};

}  // namespace

bool TZEMDatabaseDialogs::AskPassword(TZEMDatabase&, std::string&) {
    return false;
}

bool TZEMDatabaseDialogs::AskRepair(TZEMDatabase&) {
    return false;
}

void TZEMDatabaseDialogs::ShowOldFormatNotice(TZEMDatabase&) {}

void TZEMDatabaseDialogs::ShowRepairLog(TZEMDatabase&, const std::string&) {}

void TZEMDatabaseDialogs::ShowError(TZEMDatabase&, const std::string&) {}

std::unique_ptr<TZEMWaitWindow> TZEMDatabaseDialogs::ShowWait(const std::string&) {
    return nullptr;
}

TZEMDatabaseDialogs& DatabaseDialogs() {
    // One load serves both the test and the dereference; a second load could read the null that
    // SetDatabaseDialogs stores in between.
    TZEMDatabaseDialogs* dialogs = registered.load();
    return dialogs != nullptr ? *dialogs : headless;
}

void SetDatabaseDialogs(TZEMDatabaseDialogs* dialogs) {
    registered.store(dialogs);
}

}  // namespace orlo::engine
