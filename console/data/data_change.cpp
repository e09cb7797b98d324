#include "console/data/data_change.h"

#include "engine/components/database.h"

namespace orlo::console {

DataChange::DataChange(engine::TZEMDatabase& database) : database_(database) {
    if (database_.InTransaction()) return;
    // As the first query would: the file opens on first use.
    if (!database_.GetConnected()) database_.Open();
    database_.StartTransaction();
    owner_ = true;
}

DataChange::~DataChange() {
    if (!owner_ || done_) return;
    try {
        if (database_.InTransaction()) database_.Rollback();
    } catch (...) {
        // the exception that ended the change is the one the caller sees; a transaction
        // that cannot even roll back is restored from the journal at the next open
    }
}

void DataChange::Commit() {
    if (!owner_ || done_) return;
    done_ = true;
    try {
        database_.Commit(true);
    } catch (...) {
        if (database_.InTransaction()) database_.Rollback();
        throw;
    }
}

}  // namespace orlo::console
