// The pieces of a model script on a table of (number, text) with a primary key "PK": a read
// as the caller sees it, and another process that inserts and deletes its own numbers
// between the script's steps on a shared file, told what to do by one message per change
// and answering once it is done, with the model kept in step on the script's side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

// One read of a cursor as the caller sees it: the record's values, the result code or
// the error.
inline std::string ReadAnswer(OpenCursor& open, std::uint8_t mode) {
    try {
        const std::uint8_t result = open.cursor.GetRecord(mode);
        if (result != grOK) return "result " + std::to_string(result);
        return std::to_string(open.Number()) + " " + open.Text();
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError());
    }
}

// What the cursor's key search (op) for the value of the column fieldNo answers: the record it
// stands on and the record after it, or none and the record a read after it gives.
inline std::string SearchAnswer(OpenCursor& open, std::uint8_t* key, std::int32_t fieldNo,
                                const TZEMVariant& value, std::uint8_t op) {
    if (!FindByKey(open.cursor, key, fieldNo, value, op)) {
        return "none, then " + ReadAnswer(open, grmNext);
    }
    const std::string at = ReadAnswer(open, grmCurrent);
    return at + ", then " + ReadAnswer(open, grmNext);
}

// The other process's numbers: the n-th it inserts is first + n with the text textOf(n).
struct OtherNumbers {
    std::int64_t first;
    std::function<std::string(std::int64_t)> textOf;
};

// The other process's body on its session: it sends 'r' once its cursor is open; then 'i'
// inserts its next number and 'd' deletes its oldest, each answered 'k', or 'f' when the
// change failed; any other message ends it.
inline int WriteOtherNumbers(TZEMLocalSession& session, const std::string& table,
                             const OtherNumbers& numbers, const test::ChildChannel& channel) {
    KeyCursor writer(session, table);
    channel.Send('r');
    std::int64_t inserted = 0, deleted = 0;
    for (char command = channel.Receive(); command == 'i' || command == 'd';
         command = channel.Receive()) {
        bool done = false;
        if (command == 'i') {
            done = writer.open.Insert(numbers.first + inserted, numbers.textOf(inserted)) == 0;
            ++inserted;
        } else {
            done = writer.Find(numbers.first + deleted) && writer.open.Delete() == 0;
            ++deleted;
        }
        channel.Send(done ? 'k' : 'f');
    }
    return 0;
}

// The script's side: has the other process insert its next number, or now and then
// delete its oldest, and records the change in the model.
template <typename Model>
class OtherChanges {
  public:
    explicit OtherChanges(OtherNumbers numbers) : numbers_(std::move(numbers)) {}

    template <typename Rng>
    void MakeOne(test::ForkedChild& other, Model& model, Rng& rng) {
        const bool remove = deleted_ < inserted_ && rng() % 3 == 0;
        other.Send(remove ? 'd' : 'i');
        EXPECT_EQ(other.Receive(), 'k');
        if (remove) {
            model.erase(numbers_.first + deleted_++);
        } else {
            model[numbers_.first + inserted_] = numbers_.textOf(inserted_);
            ++inserted_;
        }
    }

  private:
    OtherNumbers numbers_;
    std::int64_t inserted_ = 0, deleted_ = 0;
};

// Runs the script alone, or beside a forked process running otherBody (which sends 'r'
// first) and sent 'q' once the script is done.
template <typename Outcome>
Outcome RunAloneOrBesideOther(bool shared,
                              const std::function<int(const test::ChildChannel&)>& otherBody,
                              const std::function<Outcome(test::ForkedChild*)>& script) {
    if (!shared) return script(nullptr);
    test::ForkedChild other(otherBody);
    EXPECT_EQ(other.Receive(), 'r');
    Outcome outcome = script(&other);
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
    return outcome;
}

}  // namespace orlo::engine::testing
