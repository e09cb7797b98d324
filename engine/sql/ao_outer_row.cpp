// TZEMAOOuterRow: the names of an enclosing query's row kept as links to its operator's
// columns.
#include "engine/sql/ao_outer_row.h"

#include "engine/components/framework/names.h"

namespace orlo::engine {

TZEMAOOuterRow::TZEMAOOuterRow(TZEMAO& source)
    : TZEMAO(nullptr, nullptr, "", ""), source_(source) {}

// Closing stops later lookups from adding a link whose source column was never revealed here.
void TZEMAOOuterRow::RevealAndClose() {
    for (const TZEMFieldLink& column : Columns) source_.RevealColumn(column.SourceColumnNo);
    closed_ = true;
}

std::int32_t TZEMAOOuterRow::ResolveSelectListAgain(const std::string& fieldName,
                                                    const std::string& tableName, bool, bool,
                                                    std::vector<std::int32_t>* result, bool) {
    auto take = [&](std::size_t no) {
        if (result != nullptr) result->push_back(static_cast<std::int32_t>(no));
        return 1;
    };
    // A name already taken keeps its number, so repeated references share one link; this search
    // also works after closing.
    for (std::size_t no = 0; no < names_.size(); ++no) {
        if (SameText(names_[no].Field, fieldName) && SameText(names_[no].Table, tableName)) {
            return take(no);
        }
    }
    if (closed_ || fieldName == "*") return 0;
    std::vector<std::int32_t> found;
    source_.ResolveSelectListAgain(fieldName, tableName, false, true, &found, false);
    // No match and several matches both give 0 and leave the lists unchanged, so an ambiguous name
    // is never linked.
    if (found.size() != 1) return 0;
    TZEMFieldLink column = LinkToChild(source_, found.front());
    column.Hidden = false;
    Columns.push_back(std::move(column));
    // Names and links must grow together, as one number indexes both: with two entries present,
    // the new column is number 2.
    names_.push_back({tableName, fieldName});
    return take(names_.size() - 1);
}

}  // namespace orlo::engine
