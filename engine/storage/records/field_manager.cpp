// Auto-increment counters, defaults and layout conversion of a table's records.
#include "engine/storage/records/field_manager.h"

#include <cassert>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/record_buffer.h"

namespace orlo::engine {
namespace {

// Each counter takes 8 bytes after a 4-byte count, so a table of three columns stores 4 + 3 x 8 =
// 28 bytes.
constexpr std::int64_t kCounterSize = 8;

// Takes the end of the last column's slot as the record size. This needs the layout to be computed
// already and the last column to lie furthest out. Without columns the size is 0.
std::int32_t MemoryRecordSize(const TZEMFieldDefs& defs) {
    if (defs.GetCount() == 0) return 0;
    const TZEMFieldDef& last = *defs.GetFieldDef(defs.GetCount() - 1);
    return last.MemoryOffset + last.MemorySize;
}

std::int32_t DiskRecordSize(const TZEMFieldDefs& defs) {
    if (defs.GetCount() == 0) return 0;
    const TZEMFieldDef& last = *defs.GetFieldDef(defs.GetCount() - 1);
    return last.DiskOffset + last.DiskSize;
}

#ifndef NDEBUG
// Debug builds check at every hand-out that no change left the shared copy behind.
bool SameStoredForm(const TZEMFieldDefs& a, const TZEMFieldDefs& b) {
    try {
        TZEMMemoryStream x, y;
        a.SaveToStream(x);
        b.SaveToStream(y);
        // Comparing the sizes first keeps memcmp inside both buffers. Two empty forms are equal
        // without calling it, since memcmp needs valid pointers even for length 0.
        return x.GetSize() == y.GetSize() &&
               (x.GetSize() == 0 ||
                std::memcmp(x.Memory(), y.Memory(), static_cast<std::size_t>(x.GetSize())) == 0);
    } catch (const EZEMException&) {
        return true;  // a list with no stored form is compared by nothing
    }
}
#endif

// The count in the message is the one read or about to be written, or -1 when the buffer had no
// room for the count itself.
[[noreturn]] void RaiseCounterForm(std::int64_t count) {
    throw EZEMException::CreateFmt(10423, "Invalid autoinc counters - Count = %d", count);
}

}  // namespace

TZEMBaseFieldManager::TZEMBaseFieldManager(TZEMTableData* table) : Table(table) {}

std::int64_t TZEMBaseFieldManager::GetNextAutoincValue(std::int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) {
        throw EZEMException::CreateFmt(30402, "Field #%d not found", fieldNo);
    }
    // LoadAutoincCounters sizes the vector by the stored count, so a valid column number may still
    // have no counter.
    if (static_cast<std::size_t>(fieldNo) >= AutoincCounters.size()) {
        throw EZEMException::CreateFmt(30403, "Field #%d not found", fieldNo);
    }
    const TZEMFieldDef& field = *FieldDefs.GetFieldDef(fieldNo);
    std::int64_t& counter = AutoincCounters[static_cast<std::size_t>(fieldNo)];
    // An increment of 0 counts as 1, otherwise the same value would be handed out again on each
    // call.
    const std::int64_t step = field.AutoincIncrement == 0 ? 1 : field.AutoincIncrement;
    std::int64_t next = 0;
    // A value the column's type cannot hold counts as beyond the maximum, like one past
    // the 64-bit range: it never wraps into the slot.
    const bool overflow = __builtin_add_overflow(counter, step, &next);
    // A maximum of 0 sets no limit beyond the range of the column's type. With maximum 100, step
    // 10 and counter 95, next is 105 and counts as beyond.
    const bool beyond = overflow || (field.AutoincMaxValue != 0 && next > field.AutoincMaxValue) ||
                        !FitsIntegerBaseType(field.BaseType, next);
    if (beyond) {
        // The counter takes the passed value even when the throw below follows: after 105 against
        // a maximum of 100, the next call tries 115 and raises again. After a 64-bit overflow next
        // holds a wrapped number, so the counter stays as it was.
        if (!overflow) counter = next;
        // A cycled column restarts only if its minimum fits the type, so the restart value obeys
        // the same rule as a counted one.
        if (!field.AutoincCycled || !FitsIntegerBaseType(field.BaseType, field.AutoincMinValue)) {
            throw EZEMException::CreateFmt(20160, "Autoinc max value exceeded for field '%s'",
                                           field.Name);
        }
        // The cycle restarts at the minimum itself, with no step added.
        next = field.AutoincMinValue;
    }
    counter = next;
    return next;
}

void TZEMBaseFieldManager::ApplyDefaultValues(TZEMBaseSession*, std::uint8_t* recordBuffer) {
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        // BLOB slots hold a reference and not the value itself, so they take no default here.
        if (IsBlobBaseType(field.BaseType) || field.DefaultValue.IsNull()) continue;
        if (field.DefaultExpression) {
            const TZEMVariant* result = field.DefaultExpression->GetValue(true);
            // Without a result neither the slot nor its null bit is touched.
            if (result != nullptr) WriteFieldValue(field, i, *result, recordBuffer);
        } else {
            WriteFieldValue(field, i, field.DefaultValue, recordBuffer);
        }
    }
}

void TZEMBaseFieldManager::ApplyAutoincValues(TZEMBaseSession* session,
                                              std::uint8_t* recordBuffer) {
    // The shortcut applies only while the shared column copy stands. Otherwise the columns are
    // walked, which gives the same outcome.
    if (KnownWithoutAutoinc()) return;
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (!IsAutoincAdvancedType(field.AdvancedType)) continue;
        std::uint8_t* slot = recordBuffer + field.MemoryOffset;
        if (IsRecordFieldNull(recordBuffer, i)) {
            // Goes through the virtual TakeNextAutoincValue, so an override applies and the
            // session remembers the value. If it raises 20160, the null bit below is still set and
            // the column stays NULL.
            StoreSlotInteger(slot, field.MemorySize, TakeNextAutoincValue(session, i));
            SetRecordFieldNull(recordBuffer, i, false);
            continue;
        }
        // Signed types are read sign-extended: an explicit -5 must not look like 2^32 - 5.
        const std::int64_t given = LoadSlotInteger(field.BaseType, slot);
        // With the counter at 10, a given 25 moves it to 25, and a step of 1 then generates 26. A
        // given 7 changes neither the counter nor the session's last value.
        if (static_cast<std::size_t>(i) < AutoincCounters.size() &&
            AutoincCounters[static_cast<std::size_t>(i)] < given) {
            AutoincCounters[static_cast<std::size_t>(i)] = given;
            RememberForSession(session, field, given);
        }
    }
}

std::int64_t TZEMBaseFieldManager::TakeNextAutoincValue(TZEMBaseSession* session,
                                                        std::int32_t fieldNo) {
    const std::int64_t value = GetNextAutoincValue(fieldNo);
    RememberForSession(session, *FieldDefs.GetFieldDef(fieldNo), value);
    return value;
}

void TZEMBaseFieldManager::RememberForSession(TZEMBaseSession* session, const TZEMFieldDef& field,
                                              std::int64_t value) {
    if (session == nullptr) return;
    // Filed under the column's ObjectID, the key by which GetSessionLastAutoincValue looks it up.
    session->AddNamedObject(
        std::make_unique<TZEMSessionNamedObjectSequenceValue>(field.ObjectID, value));
}

std::int64_t TZEMBaseFieldManager::GetSessionLastAutoincValue(TZEMBaseSession* session,
                                                              std::int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) {
        throw EZEMException::CreateFmt(30402, "Field #%d not found", fieldNo);
    }
    const TZEMFieldDef& field = *FieldDefs.GetFieldDef(fieldNo);
    if (session != nullptr) {
        // The cast gives null both when nothing is stored under this ID and when the object is of
        // another class. Either way the fallbacks below decide.
        if (const auto* last = dynamic_cast<const TZEMSessionNamedObjectSequenceValue*>(
                session->FindNamedObjectByID(field.ObjectID))) {
            return last->Value;
        }
        // This comes before the test for an auto-increment column, so a multi-user session gets
        // 30012 for a plain column too, not 0.
        if (session->MultiUser) {
            throw EZEMException::CreateFmt(
                30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                field.Name);
        }
    }
    if (!IsAutoincAdvancedType(field.AdvancedType) ||
        static_cast<std::size_t>(fieldNo) >= AutoincCounters.size()) {
        return 0;
    }
    // This counter belongs to the table and not to the session, so it may reflect a value that
    // another caller took.
    return AutoincCounters[static_cast<std::size_t>(fieldNo)];
}

void TZEMBaseFieldManager::SetFieldDefs(const TZEMFieldDefs& fieldDefs) {
    DropSharedFieldDefs();
    FieldDefs.Assign(fieldDefs);
    // Must follow both calls above: DropSharedFieldDefs clears the flag, and if Assign throws, it
    // has to stay false.
    namesDistinct_ = true;
    FieldDefs.ComputeLayout();
    ResetAutoincCounters();
}

void TZEMBaseFieldManager::TakeFieldDefs(TZEMFieldDefs& fieldDefs) {
    DropSharedFieldDefs();
    FieldDefs.TakeItems(fieldDefs);
    // Nothing here looks for repeated names. The flag rests on the caller handing over a list that
    // was already copied with the check.
    namesDistinct_ = true;
    FieldDefs.ComputeLayout();
    ResetAutoincCounters();
}

// Overwrites all counters, so stored ones must be loaded after the definitions are set, not
// before.
void TZEMBaseFieldManager::ResetAutoincCounters() {
    AutoincCounters.assign(static_cast<std::size_t>(FieldDefs.GetCount()), 0);
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (IsAutoincAdvancedType(field.AdvancedType)) {
            // GetNextAutoincValue adds the step before it returns, so an initial value of 100 with
            // increment 5 gives 105 as the first generated value.
            AutoincCounters[static_cast<std::size_t>(i)] = field.AutoincInitialValue;
        }
    }
}

void TZEMBaseFieldManager::LoadFromStream(TStream& stream) {
    // Also leaves namesDistinct_ false, so the next shared copy of the loaded list is made by the
    // checking Assign.
    DropSharedFieldDefs();
    FieldDefs.LoadFromStream(stream);
    FieldDefs.ComputeLayout();
    ResetAutoincCounters();
}

void TZEMBaseFieldManager::SaveToStream(TStream& stream) const {
    // The counters are not part of this form; SaveAutoincCounters writes them separately.
    FieldDefs.SaveToStream(stream);
}

std::shared_ptr<const TZEMFieldDefs> TZEMBaseFieldManager::SharedFieldDefs(bool fresh) {
    // Fires when FieldDefs was edited in place without a call to DropSharedFieldDefs, which would
    // leave cursors reading old columns.
    assert(shared_ == nullptr || SameStoredForm(*shared_, FieldDefs));
    if (shared_ == nullptr || fresh) {
        auto copy = std::make_shared<TZEMFieldDefs>();
        if (namesDistinct_ && DistinctNamesCopiedUncheckedAllowed) {
            copy->AssignDistinct(FieldDefs);
        } else {
            copy->Assign(FieldDefs);
        }
        copy->ComputeLayout();
        for (std::int32_t i = 0; i < copy->GetCount(); ++i) {
            // Set on the copy only; the manager's own FieldDefs keep their values.
            copy->GetFieldDef(i)->PhysicalFieldNo = i;
        }
        // Cursors that hold an earlier copy keep it alive through their own shared_ptr, so
        // replacing it here does not disturb them.
        shared_ = std::move(copy);
        // Set only after the copy has succeeded. A throw during a first copy leaves known false,
        // and inserts keep walking the columns.
        kinds_ = {true, false, false};
        for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
            const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
            kinds_.autoinc = kinds_.autoinc || IsAutoincAdvancedType(field.AdvancedType);
            kinds_.blob = kinds_.blob || field.IsBlob();
        }
    }
    return shared_;
}

std::int64_t TZEMBaseFieldManager::AutoincCountersSize() const {
    return 4 + kCounterSize * static_cast<std::int64_t>(AutoincCounters.size());
}

void TZEMBaseFieldManager::LoadAutoincCounters(const std::uint8_t* buffer, std::int64_t bufferSize,
                                               std::int64_t& position) {
    // Subtracting from bufferSize instead of adding to position keeps a huge position from
    // overflowing the test.
    if (position < 0 || position > bufferSize - 4) RaiseCounterForm(-1);
    const std::int32_t count = LoadLE<std::int32_t>(buffer + position);
    // Dividing the space left avoids an overflowing product. In a 30-byte buffer at position 0,
    // (30 - 4) / 8 allows 3 counters and a count of 4 is refused. Neither position nor the
    // counters have changed when this raises.
    if (count < 0 || count > (bufferSize - position - 4) / kCounterSize) RaiseCounterForm(count);
    position += 4;
    AutoincCounters.resize(static_cast<std::size_t>(count));
    for (auto& counter : AutoincCounters) {
        counter = LoadLE<std::int64_t>(buffer + position);
        position += kCounterSize;
    }
}

void TZEMBaseFieldManager::SaveAutoincCounters(std::uint8_t* buffer, std::int64_t bufferSize,
                                               std::int64_t& position) const {
    const auto count = static_cast<std::int64_t>(AutoincCounters.size());
    // Checks the whole form before the first byte is written, so a failure leaves the buffer
    // untouched. A buffer smaller than the form gives a negative limit, which no valid position
    // passes.
    if (position < 0 || position > bufferSize - AutoincCountersSize()) RaiseCounterForm(count);
    StoreLE<std::int32_t>(buffer + position, static_cast<std::int32_t>(count));
    position += 4;
    for (std::int64_t counter : AutoincCounters) {
        StoreLE<std::int64_t>(buffer + position, counter);
        position += kCounterSize;
    }
}

// Although const, this rewrites the cached plan, so even plain conversions of one table must not
// run at the same time without the database lock.
const std::vector<TZEMBaseFieldManager::CopyRun>& TZEMBaseFieldManager::CopyRuns() const {
    if (runsShared_ && RunsKeptWithSharedAllowed) return copyRuns_;
    const std::int32_t count = FieldDefs.GetCount();
    const std::int32_t memorySize = MemoryRecordSize(FieldDefs);
    const std::int32_t diskSize = DiskRecordSize(FieldDefs);
    // After DropSharedFieldDefs the remembered count is -1, which no real count equals, so the
    // plan is then rebuilt.
    if (count == runsFieldCount_ && memorySize == runsMemorySize_ && diskSize == runsDiskSize_) {
        runsShared_ = shared_ != nullptr;
        return copyRuns_;
    }
    copyRuns_.clear();
    // The null bitmap starts both layouts at offset 0, which also gives the loop a first run to
    // extend.
    copyRuns_.push_back({0, 0, FieldDefs.GetNullBitmapSize()});
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        CopyRun& last = copyRuns_.back();
        // A run grows while the slot follows it in both layouts (a BLOB slot, of which
        // only the stored reference travels, always ends its run).
        if (last.memoryOffset + last.size == field.MemoryOffset &&
            last.diskOffset + last.size == field.DiskOffset) {
            // Take a run {0, 0, 13} and a BLOB slot at 13 in both layouts, 24 bytes in memory and
            // 8 on disk. The run grows to 21, but the next column lies at 37 in memory and 21 on
            // disk, so it starts a new run.
            last.size += field.DiskSize;
        } else {
            copyRuns_.push_back({field.MemoryOffset, field.DiskOffset, field.DiskSize});
        }
    }
    runsFieldCount_ = count;
    runsMemorySize_ = memorySize;
    runsDiskSize_ = diskSize;
    runsShared_ = shared_ != nullptr;
    return copyRuns_;
}

void TZEMBaseFieldManager::CopyRecord(const std::uint8_t* from, std::uint8_t* to,
                                      bool toDisk) const {
    const std::vector<CopyRun>& runs = CopyRuns();  // also brings the two sizes up to date
    const std::int32_t size = toDisk ? runsDiskSize_ : runsMemorySize_;
    // Clears the bytes no run covers, such as the rest of a BLOB slot in memory. As the target is
    // wiped before the copy, the two buffers must not overlap.
    std::memset(to, 0, static_cast<std::size_t>(size));
    for (const CopyRun& run : runs) {
        const std::int32_t source = toDisk ? run.memoryOffset : run.diskOffset;
        const std::int32_t target = toDisk ? run.diskOffset : run.memoryOffset;
        std::memcpy(to + target, from + source, static_cast<std::size_t>(run.size));
    }
}

void TZEMBaseFieldManager::DiskToMemory(const std::uint8_t* diskRecord,
                                        std::uint8_t* memoryRecord) const {
    CopyRecord(diskRecord, memoryRecord, false);
}

void TZEMBaseFieldManager::MemoryToDisk(const std::uint8_t* memoryRecord,
                                        std::uint8_t* diskRecord) const {
    CopyRecord(memoryRecord, diskRecord, true);
}

// Both buffers are in the memory layout. The test is bytewise, so two NULL columns with different
// leftover bytes in their slots count as different.
bool TZEMBaseFieldManager::RecordsEqual(const std::uint8_t* buffer1,
                                        const std::uint8_t* buffer2) const {
    if (EqualByRunsAllowed) {
        // The runs' memory ranges cover the null bitmap and the disk-size bytes of every
        // slot, no byte more.
        for (const CopyRun& run : CopyRuns()) {
            if (std::memcmp(buffer1 + run.memoryOffset, buffer2 + run.memoryOffset,
                            static_cast<std::size_t>(run.size)) != 0) {
                return false;
            }
        }
        return true;
    }
    if (std::memcmp(buffer1, buffer2, static_cast<std::size_t>(FieldDefs.GetNullBitmapSize())) !=
        0) {
        return false;
    }
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        // Compares DiskSize and not MemorySize bytes, so BLOB slots with the same stored reference
        // match whatever their engine bytes hold.
        if (std::memcmp(buffer1 + field.MemoryOffset, buffer2 + field.MemoryOffset,
                        static_cast<std::size_t>(field.DiskSize)) != 0) {
            return false;
        }
    }
    return true;
}

// Walks the definitions instead of using kinds_, so the answer does not depend on a shared copy
// standing.
bool TZEMBaseFieldManager::HasBlobFields() const {
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (!IsBlobBaseType(field.BaseType)) continue;
        if (field.BlobBlockSize <= 0) {
            throw EZEMException::CreateFmt(10421, "BLOB block size should be > 0 for field %s",
                                           field.Name);
        }
        return true;
    }
    return false;
}

}  // namespace orlo::engine
