// MIMETOBIN against the Base64 vectors of RFC 4648 (section 10), NULL, and the decoder's
// refusal of data after the padding.
#include "engine/sql/functions/expr_node_blob.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/data_types.h"
#include "literal_node.h"

namespace orlo::engine {
namespace {

// The text node moves in as the blob node's one child, and the caller owns the resulting tree.
// Pointers returned by GetValue are read while that tree is alive.
std::unique_ptr<TZEMExprNodeBlob> MimeToBin(std::unique_ptr<TZEMExprNode> text) {
    auto node = std::make_unique<TZEMExprNodeBlob>();
    node->AddChild(std::move(text));
    return node;
}

TEST(ExprNodeBlobTest, Rfc4648Vectors) {
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {{"", ""},
                 {"Zg==", "f"},
                 {"Zm8=", "fo"},
                 {"Zm9v", "foo"},
                 {"Zm9vYg==", "foob"},
                 {"Zm9vYmE=", "fooba"},
                 {"Zm9vYmFy", "foobar"}};
    for (const auto& c : cases) {
        auto node = MimeToBin(sql_test::Text(c.text));
        EXPECT_EQ(node->GetDataType(), aftString);
        // The declared size is 0 even for "Zm9vYmFy", which decodes to six bytes, so it must not
        // be taken as the length of the result.
        EXPECT_EQ(node->GetDataSize(), 0);
        const TZEMVariant* value = node->GetValue();
        // An empty text may give NULL or an empty string; the test leaves that choice open.
        if (*c.bytes == '\0') {
            EXPECT_TRUE(value->IsNull() || value->GetAsString().empty()) << c.text;
        } else {
            EXPECT_EQ(value->GetAsString(), c.bytes) << c.text;
        }
    }
    EXPECT_TRUE(MimeToBin(sql_test::Null(dtString))->GetValue()->IsNull());
    // "Zg==" and "Zm8=" decode on their own to "f" and "fo"; joined, they must raise instead of
    // giving "f" or "fof".
    EXPECT_ANY_THROW(MimeToBin(sql_test::Text("Zg==Zm8="))->GetValue());
}

}  // namespace
}  // namespace orlo::engine
