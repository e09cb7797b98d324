// TZEMDeferredRows: the rows of a temporary result table still to be copied from the disk
// table they come from, and the watch that copies them before that table changes. Rules:
// (1) a source is read only while its table is as it was when the result was made: before
//     any cursor changes the table's rows or definition, and before any commit, rollback or
//     disconnection of a session of its database, every row left is copied (FillAll) and the
//     source is let go;
// (2) the rows arrive in the order and the form that copying them all at once gives, so a
//     result shows the same whenever its rows arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orlo::engine {

class TZEMDatabaseData;

class TZEMDeferredRows {
  public:
    TZEMDeferredRows() = default;
    virtual ~TZEMDeferredRows() = default;
    TZEMDeferredRows(const TZEMDeferredRows&) = delete;
    TZEMDeferredRows& operator=(const TZEMDeferredRows&) = delete;

    // Appends up to count more rows to the result table; false once none are left.
    virtual bool FillMore(std::int64_t count) = 0;
    // Appends every row left and lets go of the source.
    virtual void FillAll() = 0;
    // Rows not appended yet.
    virtual std::int64_t RowsLeft() const = 0;
};

// Registers rows to be filled before tableName of database changes.
void WatchTableChanges(TZEMDatabaseData* database, const std::string& tableName,
                       const std::shared_ptr<TZEMDeferredRows>& rows);
void UnwatchTableChanges(const TZEMDeferredRows* rows);
// Fills and forgets every watch over the table; an empty name means every table of the
// database.
void BeforeTableChange(TZEMDatabaseData* database, const std::string& tableName);

}  // namespace orlo::engine
