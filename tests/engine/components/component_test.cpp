// The framework's small pieces: component ownership and free notifications, the database
// error's name prefix, definition and parameter lists looked up without regard to case.
#include "engine/components/framework/component.h"

#include <gtest/gtest.h>

#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field_def.h"
#include "engine/components/framework/index_def.h"
#include "engine/components/framework/param.h"

namespace orlo::engine {
namespace {

// Records the notifications it receives.
class Watcher : public TComponent {
  public:
    using TComponent::TComponent;
    // Raw addresses, compared but never followed: by the time a test reads them the component is
    // already freed.
    std::vector<TComponent*> removed;

  protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        if (operation == opRemove) removed.push_back(component);
    }
};

TEST(Component, OwnerFreesOwnedAndWatchersAreToldOnce) {
    Watcher watcher;
    auto* owner = new TComponent();
    auto* child = new TComponent(owner);
    child->SetName("Child");
    EXPECT_EQ(owner->FindComponent("CHILD"), child);
    EXPECT_EQ(child->GetOwner(), owner);
    watcher.FreeNotification(child);
    delete owner;  // frees the child, which tells the watcher
    // Asserted rather than expected, because the next check indexes the list; a count of exactly 1
    // also shows that the owner's own removal is not reported.
    ASSERT_EQ(watcher.removed.size(), 1u);
    EXPECT_EQ(watcher.removed[0], child);
}

TEST(Component, ChildFreedFirstLeavesItsOwner) {
    TComponent owner;
    auto* child = new TComponent(&owner);
    // An entry left in the owner's list would be a dangling pointer when the owner is destroyed at
    // the end of the test.
    delete child;
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, LoadingEndsWithLoaded) {
    TComponent component;
    component.BeginLoading();
    EXPECT_TRUE(component.Loading());
    component.Loaded();
    EXPECT_FALSE(component.Loading());
}

TEST(DatabaseError, NamePrefixOnlyForNamedComponents) {
    TComponent named;
    named.SetName("Customers");
    TComponent unnamed;
    const struct {
        const TComponent* component;
        const char* expected;
    } cases[] = {{&named, "Customers: Missing TableName property"},
                 {&unnamed, "Missing TableName property"},
                 {nullptr, "Missing TableName property"}};
    for (const auto& c : cases) {
        try {
            DatabaseError("Missing TableName property", c.component);
            // Reached only if DatabaseError returns; without it a call that raises nothing would
            // pass unnoticed.
            ADD_FAILURE() << "nothing raised";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
}

TEST(Definitions, LookupsIgnoreCase) {
    TFieldDefs fields;
    fields.Add("ID", ftInteger, 0, true);
    fields.Add("Name", ftString, 30);
    EXPECT_EQ(fields.IndexOf("name"), 1);
    // IndexOf counts from 0 and FieldNo from 1, so the second definition gives 1 above and 2 here.
    EXPECT_EQ(fields.Find("NAME").FieldNo, 2);
    EXPECT_THROW(fields.Find("Missing"), EDatabaseError);

    TIndexDefs indexes;
    indexes.Add("PK", "ID", ixPrimary | ixUnique);
    indexes.Add("ByName", "Name;ID", ixCaseInsensitive);
    EXPECT_EQ(indexes.GetIndexForFields("id", false)->Name, "PK");
    // The leading field of "Name;ID" is enough for a match, and the second argument true admits
    // the index made with ixCaseInsensitive; with false the same search gives null.
    EXPECT_EQ(indexes.GetIndexForFields("name", true)->Name, "ByName");
    EXPECT_EQ(indexes.GetIndexForFields("name", false), nullptr);
    // Spaces around the separator do not matter, but the order of the fields does; where
    // GetIndexForFields returns null, this lookup raises.
    EXPECT_EQ(indexes.FindIndexForFields("Name ; ID").Name, "ByName");
    EXPECT_THROW(indexes.FindIndexForFields("ID;Name"), EDatabaseError);

    TParams params;
    TVariantValue value;
    value.VType = varInteger;
    value.Integer = 7;
    // Created without a type, the parameter takes one from the value: varInteger makes it
    // ftInteger, and setting a value marks it bound.
    params.CreateParam(ftUnknown, "Low", TParamType::ptInput).SetValue(value);
    EXPECT_EQ(params.ParamByName("LOW").DataType, ftInteger);
    EXPECT_TRUE(params.ParamByName("low").Bound);
    EXPECT_THROW(params.ParamByName("High"), EDatabaseError);
}

}  // namespace
}  // namespace orlo::engine
