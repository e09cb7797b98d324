#include "engine/sql/statements/found_rows.h"

#include <cstring>
#include <utility>

#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/own_record.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

std::vector<TBookmark> FoundRows(TZEMTable& rows, bool throughCursor) {
    std::vector<TBookmark> found;
    if (!throughCursor) {
        for (rows.First(); !rows.Eof(); rows.Next()) found.push_back(rows.GetBookmark());
        return found;
    }
    // The cursor reads the rows the dataset's walk would read, in its order and with its
    // errors, into a buffer of its own: no row passes through the dataset's buffers, which
    // every change fills again from its bookmark.
    TZEMLocalCursor& cursor = *rows.Cursor();
    const TZEMOwnRecord record(cursor);
    cursor.First();
    for (;;) {
        const std::uint8_t result = cursor.GetRecord(grmNext);
        if (result == grEOF || result == grBOF) return found;
        if (result != grOK) throw EZEMException(10026, "Cannot retrieve record");
        TBookmark& bookmark = found.emplace_back(static_cast<std::size_t>(rows.BookmarkSize));
        std::memcpy(bookmark.data(), cursor.CurrentRecordID.data(), kRecordIDSize);
    }
}

TZEMLiftedCondition::TZEMLiftedCondition(TZEMLocalCursor* cursor) : cursor_(cursor) {
    if (cursor_ == nullptr) return;
    condition_ = std::exchange(cursor_->QueryFilter, nullptr);
    cursor_->ResetRecordBitmap();
}

TZEMLiftedCondition::~TZEMLiftedCondition() {
    if (cursor_ == nullptr) return;
    cursor_->QueryFilter = condition_;
    cursor_->ResetRecordBitmap();
}

}  // namespace orlo::engine
