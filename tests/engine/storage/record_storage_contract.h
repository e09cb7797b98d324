// The record storage contract that every record manager keeps, as a value-parameterised
// suite checked against a std::map model ordered by the engine's own CompareRecordIDs:
// inserts, reads, updates, deletes, walks in both directions and record numbers. Each
// engine's test file instantiates RecordStorageContract with a factory of its own stores;
// engines whose records are append-only say so, and the contract then expects their
// updates and deletes to answer false and change nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine::testing {

class RecordStorageSubject {
  public:
    virtual ~RecordStorageSubject() = default;
    virtual TZEMBaseRecordManager& Records() = 0;
    virtual std::int32_t SessionID() const { return 0; }
    // False for append-only stores.
    virtual bool UpdatesAndDeletes() const { return true; }
    // The 1-based number of a record in physical order, where the engine keeps them.
    virtual std::optional<std::int64_t> RecordNumberOf(const TZEMRecordID&) { return std::nullopt; }
    virtual std::optional<TZEMRecordID> RecordOfNumber(std::int64_t) { return std::nullopt; }
    // Checks what the store keeps beside the records (indexes) against them.
    virtual void CheckConsistent() {}
};

struct RecordStorageParam {
    std::string name;
    std::int32_t recordSize;
    std::function<std::unique_ptr<RecordStorageSubject>(std::int32_t recordSize)> make;
};

inline void PrintTo(const RecordStorageParam& param, std::ostream* out) {
    *out << param.name;
}

class RecordStorageContract : public ::testing::TestWithParam<RecordStorageParam> {};

}  // namespace orlo::engine::testing
