// The navigation contract that every record manager keeps (see navigation_info.h), as a
// value-parameterised suite: each engine's test file instantiates NavigationContractTest with
// a factory of its own tables. The contract's table has one INTEGER column, so a memory
// record is 5 bytes: the null bitmap byte, then the 32-bit value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine::testing {

constexpr std::int32_t kContractRecordSize = 5;

// One empty table of the contract's layout, ready for records.
class NavigationSubject {
  public:
    virtual ~NavigationSubject() = default;
    virtual TZEMBaseRecordManager& Records() = 0;
    virtual std::int32_t SessionID() const { return 0; }
};

struct NavigationContractParam {
    std::string name;
    std::function<std::unique_ptr<NavigationSubject>()> make;
};

inline void PrintTo(const NavigationContractParam& param, std::ostream* out) {
    *out << param.name;
}

struct Stored {
    TZEMRecordID id;
    std::int32_t value;
};

inline std::vector<std::uint8_t> RecordOf(std::int32_t value) {
    std::vector<std::uint8_t> record(kContractRecordSize, 0);
    StoreLE<std::int32_t>(record.data() + 1, value);
    return record;
}

inline std::int32_t ValueOf(const std::uint8_t* record) {
    return LoadLE<std::int32_t>(record + 1);
}

class NavigationContractTest : public ::testing::TestWithParam<NavigationContractParam> {
  protected:
    void SetUp() override { subject_ = GetParam().make(); }

    TZEMBaseRecordManager& Records() { return subject_->Records(); }

    Stored Insert(std::int32_t value) {
        Stored stored{{}, value};
        auto record = RecordOf(value);
        EXPECT_TRUE(Records().InsertRecord(subject_->SessionID(), record.data(), stored.id));
        return stored;
    }

    // Serves one request; the buffer is pre-filled with a marker so that a read is seen.
    TZEMNavigationInfo Get(std::uint8_t mode, const TZEMRecordID& from, bool bof, bool eof) {
        std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0xEE});
        TZEMNavigationInfo request;
        request.GetMode = mode;
        request.RecordID = from;
        request.RecordBuffer = buffer_.data();
        request.BeforeFirst = bof;
        request.AfterLast = eof;
        request.Result = 0xFF;
        Records().GetRecord(subject_->SessionID(), request);
        return request;
    }

    std::int32_t ReadValue() const { return ValueOf(buffer_.data()); }

    // Inserts 1..5 and deletes 3, so every walk crosses a gap.
    std::vector<Stored> FillWithGap() {
        std::vector<Stored> all;
        for (std::int32_t v = 1; v <= 5; ++v) all.push_back(Insert(v));
        EXPECT_TRUE(Records().DeleteRecord(subject_->SessionID(), all[2].id));
        deleted_ = all[2];
        all.erase(all.begin() + 2);
        return all;
    }

    std::unique_ptr<NavigationSubject> subject_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kContractRecordSize);
    std::optional<Stored> deleted_;
};

}  // namespace orlo::engine::testing
