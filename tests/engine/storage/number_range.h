// A key range on a cursor in the order of an index on Number (the first column of the tables
// CursorDatabase::CreateTable makes): the numbers from first to last, both taken. The cursor
// holds the bound buffers while the range lives.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/values/variant.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine::testing {

class NumberRange {
  public:
    NumberRange(TZEMLocalCursor& cursor, std::int64_t first, std::int64_t last) : cursor_(cursor) {
        for (const std::int64_t number : {first, last}) {
            bounds_.push_back(cursor.AllocRecordBuffer());
            cursor.InitRecord(bounds_.back(), false);
            TZEMVariant value;
            value.SetAsLargeInt(number);
            cursor.SetFieldValue(value, 0, true, bounds_.back());
        }
        cursor.SetRange(bounds_[0], bounds_[1], 1, 1, false, false);
    }
    ~NumberRange() {
        for (std::uint8_t* bound : bounds_) cursor_.FreeRecordBuffer(bound);
    }
    NumberRange(const NumberRange&) = delete;
    NumberRange& operator=(const NumberRange&) = delete;

  private:
    TZEMLocalCursor& cursor_;
    std::vector<std::uint8_t*> bounds_;
};

}  // namespace orlo::engine::testing
