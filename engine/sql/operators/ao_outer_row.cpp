// TZEMAOOuterRow: the names of an enclosing query's row kept as links to its operator's
// columns.
#include "engine/sql/operators/ao_outer_row.h"

#include "engine/components/framework/names.h"

namespace orlo::engine {

// Resolves the outer names a correlated subquery uses, each once, into a column linked to the
// source operator or, failing that, to the enclosing one. Columns and names_ grow together, so one
// index serves both, and lookups, revealing and cursor choice rest on that. Names must be resolved
// before RevealAndClose, after which just the kept ones are still found.
TZEMAOOuterRow::TZEMAOOuterRow(TZEMAO& source, TZEMAO* enclosing, TZEMLocalCursor* sourceCursor)
    : TZEMAO(nullptr, nullptr, "", ""),
      source_(source),
      enclosing_(enclosing),
      sourceCursor_(sourceCursor) {}

void TZEMAOOuterRow::RevealAndClose() {
    // A name kept from the enclosing row is shown by that row's own closing.
    for (std::size_t no = 0; no < names_.size(); ++no) {
        if (!names_[no].FurtherOut) source_.RevealColumn(Columns[no].SourceColumnNo);
    }
    closed_ = true;
}

std::int32_t TZEMAOOuterRow::Find(const std::string& fieldName,
                                  const std::string& tableName) const {
    for (std::size_t no = 0; no < names_.size(); ++no) {
        // Field and table must both match, so A asked for with table T and A asked for without a
        // table are kept as two entries, even if they denote one column.
        if (SameText(names_[no].Field, fieldName) && SameText(names_[no].Table, tableName)) {
            return static_cast<std::int32_t>(no);
        }
    }
    return -1;
}

bool TZEMAOOuterRow::ResolvedFurtherOut(const std::string& fieldName,
                                        const std::string& tableName) const {
    const std::int32_t no = Find(fieldName, tableName);
    return no != -1 && names_[no].FurtherOut;
}

bool TZEMAOOuterRow::ReadsFurtherOut() const {
    for (const Name& name : names_) {
        if (name.FurtherOut) return true;
    }
    return false;
}

std::vector<std::string> TZEMAOOuterRow::FieldNames() const {
    std::vector<std::string> fields;
    for (const Name& name : names_) fields.push_back(name.Field);
    return fields;
}

TZEMLocalCursor* TZEMAOOuterRow::CursorOf(const std::string& fieldName,
                                          const std::string& tableName) const {
    // A name that was never resolved also gets the source's cursor, so resolve it first.
    if (!ResolvedFurtherOut(fieldName, tableName)) return sourceCursor_;
    const auto* row = dynamic_cast<const TZEMAOOuterRow*>(enclosing_);
    return row != nullptr ? row->CursorOf(fieldName, tableName) : nullptr;
}

std::int32_t TZEMAOOuterRow::ResolveSelectListAgain(const std::string& fieldName,
                                                    const std::string& tableName, bool, bool,
                                                    std::vector<std::int32_t>* result, bool) {
    auto take = [&](std::size_t no) {
        if (result != nullptr) result->push_back(static_cast<std::int32_t>(no));
        return 1;
    };
    if (const std::int32_t no = Find(fieldName, tableName); no != -1) return take(no);
    if (closed_ || fieldName == "*") return 0;
    std::vector<std::int32_t> found;
    source_.ResolveSelectListAgain(fieldName, tableName, false, true, &found, false);
    TZEMAO* from = &source_;
    // The enclosing row is asked only when the source has no match. Two matches in the source
    // leave found at size 2, so the name is refused as ambiguous below instead of being taken from
    // further out.
    if (found.empty() && enclosing_ != nullptr) {
        enclosing_->ResolveSelectListAgain(fieldName, tableName, false, true, &found, false);
        from = enclosing_;
    }
    if (found.size() != 1) return 0;
    TZEMFieldLink column = LinkToChild(*from, found.front());
    column.Hidden = false;
    Columns.push_back(std::move(column));
    // Must follow the push to Columns without anything between, as the index returned next is used
    // for both lists.
    names_.push_back({tableName, fieldName, from == enclosing_});
    return take(names_.size() - 1);
}

}  // namespace orlo::engine
