// The navigation contract of record managers, checked against every engine that
// instantiates it; here against a plain model of slots in a vector, which pins down the
// suite itself (each engine's own test file adds its instantiation).
#include "tests/engine/storage/navigation_contract.h"

#include <cstring>
#include <optional>
#include <vector>

namespace orlo::engine::testing {
namespace {

// An empty table answers grEOF whatever the mode and flags, even for a step back from before the
// first record, which answers grBOF once there are records.
TEST_P(NavigationContractTest, EmptyTableAnswersEndToEveryRequest) {
    struct Position {
        const char* what;
        bool bof, eof;
    } positions[] = {{"before first", true, false},
                     {"after last", false, true},
                     {"on a record id", false, false}};
    for (const auto& position : positions) {
        for (std::uint8_t mode : {grmCurrent, grmNext, grmPrior}) {
            auto answer = Get(mode, TZEMRecordID{}, position.bof, position.eof);
            EXPECT_EQ(answer.Result, grEOF) << position.what << ", mode " << int(mode);
        }
    }
}

// Each request also carries the id of the record with value 2, so the flags must win over the id.
// An engine that followed the id would read 4 for next and 1 for prior, where 1 and 5 are
// expected.
TEST_P(NavigationContractTest, PositionFlagsDecideTheAnswer) {
    auto records = FillWithGap();
    struct Case {
        const char* what;
        bool bof, eof;
        std::uint8_t mode;
        std::uint8_t result;
        std::int32_t value;  // the record read, for grOK
    } cases[] = {
        {"next from before first reads the first", true, false, grmNext, grOK, 1},
        {"prior from before first answers beginning", true, false, grmPrior, grBOF, 0},
        {"current before first has no record", true, false, grmCurrent, grNoRecord, 0},
        {"prior from after last reads the last", false, true, grmPrior, grOK, 5},
        {"next from after last answers end", false, true, grmNext, grEOF, 0},
        {"current after last has no record", false, true, grmCurrent, grNoRecord, 0},
    };
    for (const auto& c : cases) {
        auto answer = Get(c.mode, records[1].id, c.bof, c.eof);
        EXPECT_EQ(answer.Result, c.result) << c.what;
        // Without grOK there is no record to compare, and the buffer and id are left unchecked.
        if (c.result != grOK) continue;
        EXPECT_EQ(ReadValue(), c.value) << c.what;
        EXPECT_FALSE(answer.BeforeFirst) << c.what;
        EXPECT_FALSE(answer.AfterLast) << c.what;
        // The two grOK rows expect 1 or 5, the first and last records, so these two choices are
        // enough.
        const auto& expected = c.value == 1 ? records.front() : records.back();
        EXPECT_EQ(answer.RecordID, expected.id) << c.what;
    }
}

TEST_P(NavigationContractTest, WalksEveryRecordOnceInBothDirections) {
    auto records = FillWithGap();
    std::vector<std::int32_t> forward;
    std::vector<TZEMRecordID> ids;
    auto answer = Get(grmNext, TZEMRecordID{}, true, false);
    // The size check ends a walk that never reaches the end: with four records it stops after a
    // fifth, and the comparisons below then fail instead of the test hanging.
    while (answer.Result == grOK && forward.size() <= records.size()) {
        forward.push_back(ReadValue());
        ids.push_back(answer.RecordID);
        // Both flags are off, so the step depends on nothing but the id just returned.
        answer = Get(grmNext, answer.RecordID, false, false);
    }
    EXPECT_EQ(answer.Result, grEOF);
    EXPECT_EQ(forward, (std::vector<std::int32_t>{1, 2, 4, 5}));
    for (std::size_t i = 1; i < ids.size(); ++i) {
        // The ids must sort in walking order, and the answers must be exactly -1 and 1, not just
        // negative and positive.
        EXPECT_EQ(Records().CompareRecordIDs(ids[i - 1], ids[i]), -1) << "at " << i;
        EXPECT_EQ(Records().CompareRecordIDs(ids[i], ids[i - 1]), 1) << "at " << i;
    }

    std::vector<std::int32_t> backward;
    answer = Get(grmPrior, TZEMRecordID{}, false, true);
    while (answer.Result == grOK && backward.size() <= records.size()) {
        backward.push_back(ReadValue());
        answer = Get(grmPrior, answer.RecordID, false, false);
    }
    EXPECT_EQ(answer.Result, grBOF);
    EXPECT_EQ(backward, (std::vector<std::int32_t>{5, 4, 2, 1}));
}

TEST_P(NavigationContractTest, CurrentRereadsAliveRecordsAndMissesDeletedOnes) {
    auto records = FillWithGap();
    for (const auto& stored : records) {
        auto answer = Get(grmCurrent, stored.id, false, false);
        EXPECT_EQ(answer.Result, grOK) << stored.value;
        EXPECT_EQ(ReadValue(), stored.value);
        EXPECT_EQ(Records().CompareRecordIDs(answer.RecordID, stored.id), 0);
    }
    // An id outlives its record: it can no longer be read, yet it still marks a place to step
    // from.
    EXPECT_EQ(Get(grmCurrent, deleted_->id, false, false).Result, grNoRecord);
    // Stepping from the deleted record still finds its neighbours in order.
    auto next = Get(grmNext, deleted_->id, false, false);
    // Stops here on failure, since the buffer would hold the marker bytes and not a record.
    ASSERT_EQ(next.Result, grOK);
    EXPECT_EQ(ReadValue(), 4);
}

TEST_P(NavigationContractTest, StepsPastTheEndsAnswerBeginningAndEnd) {
    auto records = FillWithGap();
    EXPECT_EQ(Get(grmNext, records.back().id, false, false).Result, grEOF);
    EXPECT_EQ(Get(grmPrior, records.front().id, false, false).Result, grBOF);
    // After the last record is gone, the table is empty again.
    for (const auto& stored : records) {
        // Deletes the four records left by FillWithGap; the fifth is already gone.
        EXPECT_TRUE(Records().DeleteRecord(subject_->SessionID(), stored.id));
    }
    EXPECT_EQ(Records().RecordCount, 0);
    EXPECT_EQ(Get(grmNext, TZEMRecordID{}, true, false).Result, grEOF);
}

// Slots in a vector; the record identifier is the slot's number, 48-bit little-endian.
class ModelRecordManager : public TZEMBaseRecordManager {
  public:
    void DeleteAllRecords(std::int32_t) override {
        slots_.clear();
        RecordCount = 0;
    }
    bool InsertRecord(std::int32_t, const std::uint8_t* buffer, TZEMRecordID& id) override {
        // New records go to the end and freed slots are not reused, so the order of ids is the
        // order of insertion.
        slots_.emplace_back(std::vector<std::uint8_t>(buffer, buffer + kContractRecordSize));
        id = IdOf(slots_.size() - 1);
        ++RecordCount;
        return true;
    }
    bool UpdateRecord(std::int32_t, const std::uint8_t* buffer, const TZEMRecordID& id) override {
        auto slot = SlotOf(id);
        if (!Alive(slot)) return false;
        slots_[slot]->assign(buffer, buffer + kContractRecordSize);
        return true;
    }
    bool DeleteRecord(std::int32_t, const TZEMRecordID& id) override {
        auto slot = SlotOf(id);
        if (!Alive(slot)) return false;
        // Empties the slot but keeps it in the vector. Erasing it would shift the later slots and
        // make ids already handed out point to other records.
        slots_[slot].reset();
        --RecordCount;
        return true;
    }
    void GetRecord(std::int32_t, TZEMNavigationInfo& request) override {
        // On success Serve has put the id of the record found into the request, so the copy below
        // reads the new slot and not the one asked from. On any other result the flags and the
        // buffer stay as they were.
        request.Result = Serve(request);
        if (request.Result != grOK) return;
        request.BeforeFirst = request.AfterLast = false;
        std::memcpy(request.RecordBuffer, slots_[SlotOf(request.RecordID)]->data(),
                    kContractRecordSize);
    }
    std::int32_t CompareRecordIDs(const TZEMRecordID& a, const TZEMRecordID& b) const override {
        auto x = SlotOf(a), y = SlotOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Half the record count, whichever id is passed; the tests of the contract do not ask for it.
    std::int64_t GetApproxRecNo(std::int32_t, const TZEMRecordID&) override {
        return RecordCount / 2;
    }

  private:
    static TZEMRecordID IdOf(std::uint64_t slot) {
        TZEMRecordID id{};
        // Lowest byte first: slot 258 gives 2, 1 and then zeros.
        for (int i = 0; i < kRecordIDSize; ++i) id[i] = static_cast<std::uint8_t>(slot >> (8 * i));
        return id;
    }
    static std::uint64_t SlotOf(const TZEMRecordID& id) {
        std::uint64_t slot = 0;
        // Widened to 64 bits before the shift, because the upper bytes move by 32 bits and more,
        // too far for an int.
        for (int i = 0; i < kRecordIDSize; ++i) slot |= std::uint64_t{id[i]} << (8 * i);
        return slot;
    }
    // The range check comes first, so an id beyond the vector counts as not alive and is never
    // used as an index.
    bool Alive(std::uint64_t slot) const { return slot < slots_.size() && slots_[slot]; }

    // Moves from `from` by `step` to the next live slot; false past either end.
    bool Step(std::int64_t from, std::int64_t step, TZEMRecordID& id) const {
        // The slot at from is not looked at itself, so from may be deleted or lie just outside the
        // vector. With slot 2 deleted, a step of 1 from it tries slot 3 first. The index is signed
        // so that walking down ends at -1 instead of wrapping round. On false, id is unchanged.
        for (std::int64_t s = from + step; s >= 0 && s < std::int64_t(slots_.size()); s += step) {
            if (slots_[static_cast<std::size_t>(s)]) {
                id = IdOf(static_cast<std::uint64_t>(s));
                return true;
            }
        }
        return false;
    }

    std::uint8_t Serve(TZEMNavigationInfo& request) const {
        // Has to come before the flags: after deletions the slots are still there but all empty,
        // and a prior request from before the first would otherwise answer grBOF.
        if (RecordCount == 0) return grEOF;
        const auto size = static_cast<std::int64_t>(slots_.size());
        if (request.BeforeFirst) {
            if (request.GetMode != grmNext) return request.GetMode == grmPrior ? grBOF : grNoRecord;
            // Starting at -1 makes slot 0 the first one tried; the mirrored call below starts at
            // size and tries size - 1 first.
            return Step(-1, 1, request.RecordID) ? grOK : grEOF;
        }
        if (request.AfterLast) {
            if (request.GetMode != grmPrior) return request.GetMode == grmNext ? grEOF : grNoRecord;
            return Step(size, -1, request.RecordID) ? grOK : grBOF;
        }
        const auto slot = static_cast<std::int64_t>(SlotOf(request.RecordID));
        switch (request.GetMode) {
            case grmNext:
                return Step(slot, 1, request.RecordID) ? grOK : grEOF;
            case grmPrior:
                return Step(slot, -1, request.RecordID) ? grOK : grBOF;
            default:
                // The id stays as it was passed, and GetRecord copies from that same slot.
                return Alive(static_cast<std::uint64_t>(slot)) ? grOK : grNoRecord;
        }
    }

    // An empty optional is a deleted record whose number stays taken.
    std::vector<std::optional<std::vector<std::uint8_t>>> slots_;
};

// Keeps the default session of 0, which the model ignores. SetUp makes a new subject for each
// test, so slots and ids start again from 0.
class ModelSubject : public NavigationSubject {
  public:
    TZEMBaseRecordManager& Records() override { return records_; }

  private:
    ModelRecordManager records_;
};

INSTANTIATE_TEST_SUITE_P(Model, NavigationContractTest,
                         ::testing::Values(NavigationContractParam{
                             "Model", [] { return std::make_unique<ModelSubject>(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orlo::engine::testing
