// Everything a caller sees of an open query's result, for tests that compare two ways of
// making the same result: definitions, count, rows both ways, record numbers, bookmarks, a
// search, a filter and the answer to an edit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "tests/engine/sql/dataset_rows.h"

namespace orlo::engine::testing {

// Everything a caller sees of a result, read in the order a viewer would read it: the
// count first, then rows as they come.
struct Seen {
    std::vector<std::string> fields;
    std::vector<std::string> indexes;
    std::int64_t count = 0;
    std::vector<std::string> forward;
    std::vector<std::int64_t> recNos;
    std::vector<std::string> backward;
    std::vector<std::string> atBookmarks;
    std::vector<std::int32_t> bookmarkOrder;
    std::vector<std::string> located;
    std::vector<std::string> filtered;
    std::string editError;
    bool operator==(const Seen&) const = default;
};

inline std::string EditError(TZEMQuery& result) {
    try {
        result.Edit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

inline Seen SeenOf(TZEMQuery& result) {
    Seen seen;
    for (std::int32_t i = 0; i < result.FieldDefs().Count(); ++i) {
        const TFieldDef& def = result.FieldDefs()[i];
        seen.fields.push_back(def.Name + " " + std::to_string(def.DataType) + " " +
                              std::to_string(def.Size) + (def.Required ? " required" : ""));
    }
    result.UpdateIndexDefs();
    for (std::int32_t i = 0; i < result.IndexDefs().Count(); ++i) {
        seen.indexes.push_back(result.IndexDefs()[i].Name + " " + result.IndexDefs()[i].Fields);
    }
    seen.count = result.RecordCount();
    std::vector<TBookmark> bookmarks;
    for (result.First(); !result.Eof(); result.Next()) {
        seen.forward.push_back(RowText(result));
        seen.recNos.push_back(result.RecNo());
        if (seen.forward.size() % 97 == 1) bookmarks.push_back(result.GetBookmark());
    }
    for (result.Last(); !result.Bof(); result.Prior()) {
        seen.backward.push_back(RowText(result));
    }
    for (auto at = bookmarks.rbegin(); at != bookmarks.rend(); ++at) {
        result.GotoBookmark(*at);
        seen.atBookmarks.push_back(RowText(result) + " @" + std::to_string(result.RecNo()));
    }
    for (std::size_t i = 1; i < bookmarks.size(); ++i) {
        seen.bookmarkOrder.push_back(result.CompareBookmarks(bookmarks[i - 1], bookmarks[i]));
    }
    // The first column's value of the middle row, searched for from the start (as a text:
    // not in a date or time column, which takes no text).
    if (!seen.forward.empty()) {
        result.First();
        result.MoveBy(static_cast<std::int32_t>(seen.forward.size() / 2));
        TField& first = result.Fields(0);
        const std::string key = first.GetAsString();
        TVariantValue value;
        value.VType = varString;
        value.Ansi = key;
        result.First();
        const TFieldType type = first.DataType();
        const bool searchable = type != ftBlob && type != ftMemo && type != ftDate &&
                                type != ftTime && type != ftDateTime;
        if (!first.IsNull() && searchable && result.Locate(first.FieldName, {value}, 0)) {
            seen.located.push_back(RowText(result) + " @" + std::to_string(result.RecNo()));
        }
    }
    result.SetFilterText(result.Fields(result.FieldCount() - 1).FieldName + " IS NOT NULL");
    result.SetFiltered(true);
    seen.filtered = DataSetRows(result);
    seen.filtered.push_back("count " + std::to_string(result.RecordCount()));
    result.SetFiltered(false);
    seen.editError = EditError(result);
    return seen;
}

// Each part of got against wanted, so that a failure names the part that differs.
inline void ExpectSameSeen(const Seen& got, const Seen& wanted) {
    EXPECT_EQ(got.fields, wanted.fields);
    EXPECT_EQ(got.indexes, wanted.indexes);
    EXPECT_EQ(got.count, wanted.count);
    EXPECT_EQ(got.forward, wanted.forward);
    EXPECT_EQ(got.recNos, wanted.recNos);
    EXPECT_EQ(got.backward, wanted.backward);
    EXPECT_EQ(got.atBookmarks, wanted.atBookmarks);
    EXPECT_EQ(got.bookmarkOrder, wanted.bookmarkOrder);
    EXPECT_EQ(got.located, wanted.located);
    EXPECT_EQ(got.filtered, wanted.filtered);
    EXPECT_EQ(got.editError, wanted.editError);
}

}  // namespace orlo::engine::testing
