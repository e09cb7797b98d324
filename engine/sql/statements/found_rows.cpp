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
    auto add = [&found, &rows](const TZEMRecordID& id) {
        TBookmark& bookmark = found.emplace_back(static_cast<std::size_t>(rows.BookmarkSize));
        std::memcpy(bookmark.data(), id.data(), kRecordIDSize);
    };
    TZEMLocalCursor& cursor = *rows.Cursor();
    cursor.First();
    // The rows the dataset's walk would read, in its order and with its errors: listed by
    // the one search of the walk's first read where that serves, else read by the cursor
    // into a buffer of its own. No row passes through the dataset's buffers, which every
    // change fills again from its bookmark.
    std::vector<TZEMRecordID> listed;
    switch (cursor.ListMatches(listed)) {
        case TZEMMatchListing::Listed:
            found.reserve(listed.size());
            for (const TZEMRecordID& id : listed) add(id);
            return found;
        case TZEMMatchListing::NotRead:
            throw EZEMException(10026, "Cannot retrieve record");
        case TZEMMatchListing::NotPlanned:
            break;
    }
    const TZEMOwnRecord record(cursor);
    for (;;) {
        const std::uint8_t result = cursor.GetRecord(grmNext);
        if (result == grEOF || result == grBOF) return found;
        if (result != grOK) throw EZEMException(10026, "Cannot retrieve record");
        add(cursor.CurrentRecordID);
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
