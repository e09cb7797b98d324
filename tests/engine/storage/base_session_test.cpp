// Named objects of a session: one per object id, the latest replacing the earlier.
#include "engine/storage/records/base_session.h"

#include <gtest/gtest.h>

namespace orlo::engine {
namespace {

// A session with an empty Rollback, so that the tests can create one and exercise the named
// objects alone.
class PlainSession : public TZEMBaseSession {
  public:
    void Rollback() override {}
};

TEST(BaseSession, SequenceValueOfAColumnReplacesTheEarlierOne) {
    PlainSession session;
    EXPECT_EQ(session.SessionID, -1);
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(7, 1));
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(8, 2));
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(7, 3));
    // Three objects were added, but the second one with id 7 took the place of the first: ids 7
    // and 8 remain, and 7 now holds 3 instead of 1.
    ASSERT_EQ(session.NamedObjects.size(), 2u);
    auto* found =
        dynamic_cast<TZEMSessionNamedObjectSequenceValue*>(session.FindNamedObjectByID(7));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Value, 3);
    session.DeleteNamedObject(7);
    EXPECT_EQ(session.FindNamedObjectByID(7), nullptr);
    EXPECT_NE(session.FindNamedObjectByID(8), nullptr);
    session.DeleteNamedObject(99);  // absent: nothing happens
    EXPECT_EQ(session.NamedObjects.size(), 1u);
}

// With -1 as the id the name tells objects apart, ignoring case: "SEQ" replaces "Seq", "Other"
// stays, and "seq" finds the replacement.
TEST(BaseSession, ObjectsWithoutNumberAreKeptByName) {
    PlainSession session;
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObject>(-1, "Seq"));
    session.AddNamedObject(std::make_unique<TZEMSessionNamedObject>(-1, "Other"));
    auto replacement = std::make_unique<TZEMSessionNamedObject>(-1, "SEQ");
    // Taken before the move, which leaves the unique_ptr empty; comparing addresses later proves
    // that the new object was kept, not the old one.
    const auto* kept = replacement.get();
    session.AddNamedObject(std::move(replacement));
    EXPECT_EQ(session.NamedObjects.size(), 2u);
    EXPECT_EQ(session.FindNamedObject("seq"), kept);
    EXPECT_EQ(session.FindNamedObject("missing"), nullptr);
}

}  // namespace
}  // namespace orlo::engine
