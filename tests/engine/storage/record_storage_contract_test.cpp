// The record storage contract (record_storage_contract.h): a random run of inserts,
// updates, deletes, reads and walks against a std::map model, with a fixed seed printed on
// failure; here instantiated for the in-memory and the temporary record managers, the
// latter also past a small memory limit so that its records cross into the spill file.
#include "tests/engine/storage/record_storage_contract.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/records/memory_record_manager.h"
#include "engine/storage/records/temporary_record_manager.h"

namespace orlo::engine::testing {
namespace {

using Record = std::vector<std::uint8_t>;

// Each step applies one operation to the store and, if the store accepts it, to the model, so any
// later difference in a walk is the store's. Each seed starts with a fresh store, and its
// generator supplies both the operations and the record bytes.
TEST_P(RecordStorageContract, RandomRunMatchesAMapModel) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto subject = GetParam().make(GetParam().recordSize);
        TZEMBaseRecordManager& records = subject->Records();
        const std::int32_t sid = subject->SessionID();
        const auto size = static_cast<std::size_t>(GetParam().recordSize);
        // The model sorts by the store's own comparison, so iterating it gives the order in which
        // the store must walk. The lambda refers to records, so the subject has to outlive the
        // model.
        auto before = [&records](const TZEMRecordID& a, const TZEMRecordID& b) {
            return records.CompareRecordIDs(a, b) < 0;
        };
        std::map<TZEMRecordID, Record, decltype(before)> model(before);
        std::mt19937 random(seed);
        auto randomRecord = [&] {
            Record r(size);
            for (auto& byte : r) byte = static_cast<std::uint8_t>(random());
            return r;
        };
        // Needs a model that is not empty, since the modulo would otherwise divide by zero; the
        // main loop inserts whenever the model is empty.
        auto pick = [&] {
            auto it = model.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(random() % model.size()));
            return it;
        };
        Record buffer(size);
        // All reads share one buffer, so a record's bytes must be compared before the next call to
        // get. The request is returned by value with the result and the id that the store filled
        // in.
        auto get = [&](std::uint8_t mode, const TZEMRecordID& from, bool bof, bool eof) {
            TZEMNavigationInfo request;
            request.GetMode = mode;
            request.RecordID = from;
            request.RecordBuffer = buffer.data();
            request.BeforeFirst = bof;
            request.AfterLast = eof;
            records.GetRecord(sid, request);
            return request;
        };
        // The ASSERT macros in here return from this lambda only, so the main loop has to test for
        // a fatal failure itself.
        auto checkWalks = [&] {
            ASSERT_EQ(records.RecordCount, static_cast<std::int64_t>(model.size()));
            auto answer = get(grmNext, {}, true, false);
            std::int64_t number = 0;
            for (const auto& [id, value] : model) {
                ASSERT_EQ(answer.Result, grOK) << "record " << number + 1;
                ASSERT_EQ(answer.RecordID, id);
                ASSERT_TRUE(buffer == value);
                ++number;
                // A store that keeps no record numbers answers nullopt, which skips the check
                // instead of failing it.
                if (auto n = subject->RecordNumberOf(id)) {
                    EXPECT_EQ(*n, number);
                }
                if (auto back = subject->RecordOfNumber(number)) {
                    EXPECT_EQ(*back, id);
                }
                // Reads one ahead: after the last model record this answer must be the end, which
                // shows that the store holds no extra records.
                answer = get(grmNext, answer.RecordID, false, false);
            }
            EXPECT_EQ(answer.Result, grEOF);
            answer = get(grmPrior, {}, false, true);
            for (auto it = model.rbegin(); it != model.rend(); ++it) {
                ASSERT_EQ(answer.Result, grOK);
                ASSERT_EQ(answer.RecordID, it->first);
                answer = get(grmPrior, answer.RecordID, false, false);
            }
            // Walking back past the first record gives grBOF, but an empty table gives grEOF even
            // for a backward request.
            EXPECT_EQ(answer.Result, model.empty() ? grEOF : grBOF);
            subject->CheckConsistent();
        };

        for (int step = 0; step < 400; ++step) {
            const std::uint32_t roll = random() % 100;
            // Rolls 0-59 insert, 60-74 update, 75-89 delete and 90-99 read, so the table tends to
            // grow. With an empty model a roll of 80 inserts as well.
            if (roll < 60 || model.empty()) {
                const Record value = randomRecord();
                TZEMRecordID id{};
                ASSERT_TRUE(records.InsertRecord(sid, value.data(), id));
                // The emplace fails only if the new id equals that of a live record; an id whose
                // record was deleted has left the model and may come back.
                ASSERT_TRUE(model.emplace(id, value).second) << "a new record got a taken id";
            } else if (roll < 75) {
                auto it = pick();
                const Record value = randomRecord();
                const bool updated = records.UpdateRecord(sid, value.data(), it->first);
                // An append-only store must refuse, and the model then keeps the old value, so the
                // next walk also proves that the refused update changed nothing.
                ASSERT_EQ(updated, subject->UpdatesAndDeletes());
                if (updated) it->second = value;
            } else if (roll < 90) {
                auto it = pick();
                const bool deleted = records.DeleteRecord(sid, it->first);
                ASSERT_EQ(deleted, subject->UpdatesAndDeletes());
                if (deleted) {
                    // Copied because erasing the node destroys the key that it->first refers to,
                    // and the id is still needed for the checks below.
                    const TZEMRecordID gone = it->first;
                    model.erase(it);
                    EXPECT_FALSE(records.DeleteRecord(sid, gone)) << "deleted twice";
                    EXPECT_FALSE(records.UpdateRecord(sid, buffer.data(), gone));
                    // An empty table answers the end to every request.
                    EXPECT_EQ(get(grmCurrent, gone, false, false).Result,
                              model.empty() ? grEOF : grNoRecord);
                }
            } else {
                auto it = pick();
                auto answer = get(grmCurrent, it->first, false, false);
                ASSERT_EQ(answer.Result, grOK);
                ASSERT_TRUE(buffer == it->second);
                auto next = std::next(it);
                answer = get(grmNext, it->first, false, false);
                if (next == model.end()) {
                    EXPECT_EQ(answer.Result, grEOF);
                } else {
                    ASSERT_EQ(answer.Result, grOK);
                    EXPECT_EQ(answer.RecordID, next->first);
                }
                // The position is approximate, so only its range is checked: from 1 to the record
                // count, which is at least 1 here.
                const std::int64_t approx = records.GetApproxRecNo(sid, it->first);
                EXPECT_GE(approx, 1);
                EXPECT_LE(approx, records.RecordCount);
            }
            // Full walks run after steps 49, 99 and so on up to 399, as walking the whole table at
            // each step would be slow.
            if (step % 50 == 49) checkWalks();
            if (HasFatalFailure()) return;
        }
        checkWalks();
        // Append-only stores must support this too, although they refuse single deletes. The walk
        // that follows expects a count of 0 and grEOF in both directions.
        records.DeleteAllRecords(sid);
        model.clear();
        checkWalks();
    }
}

class MemorySubject : public RecordStorageSubject {
  public:
    explicit MemorySubject(std::int32_t recordSize) : records_(recordSize, 3) {}
    TZEMBaseRecordManager& Records() override { return records_; }
    std::optional<std::int64_t> RecordNumberOf(const TZEMRecordID& id) override {
        return records_.RecordNumberOfSlot(TZEMMemoryRecordManager::SlotOf(id));
    }
    std::optional<TZEMRecordID> RecordOfNumber(std::int64_t number) override {
        std::int32_t slot = -1;
        // A number without a slot answers an id rather than nullopt, because nullopt would make
        // the walk skip its comparison.
        if (!records_.SlotOfRecordNumber(number, slot)) return TZEMRecordID{0xFF};
        return TZEMMemoryRecordManager::IdOf(slot);
    }

  private:
    TZEMMemoryRecordManager records_;
};

// Refuses updates and deletes, so in this store the model only grows until everything is deleted.
// RecordOfNumber keeps its default, so numbers are checked only from id to number.
class TemporarySubject : public RecordStorageSubject {
  public:
    TemporarySubject(std::int32_t recordSize, bool memoryOnly, std::int64_t limit)
        : records_(recordSize, 10, 4, memoryOnly, limit) {}
    TZEMBaseRecordManager& Records() override { return records_; }
    bool UpdatesAndDeletes() const override { return false; }
    std::optional<std::int64_t> RecordNumberOf(const TZEMRecordID& id) override {
        // NumberOf counts from 0 and the contract from 1, so the first record's 0 becomes 1.
        return TZEMTemporaryRecordManager::NumberOf(id) + 1;
    }

  private:
    TZEMTemporaryRecordManager records_;
};

// The record size in each entry is handed back to its factory by the test. The last lambda makes
// the entry's name part of the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Engines, RecordStorageContract,
    ::testing::Values(
        RecordStorageParam{"Memory", 13,
                           [](std::int32_t size) { return std::make_unique<MemorySubject>(size); }},
        RecordStorageParam{
            "TemporaryInMemory", 9,
            [](std::int32_t size) { return std::make_unique<TemporarySubject>(size, true, 0); }},
        RecordStorageParam{
            "TemporarySpilling", 11,
            [](std::int32_t size) { return std::make_unique<TemporarySubject>(size, false, 7); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orlo::engine::testing
