/*
 * Loads, parses, displays and writes the rows of DISCOUNT and CARDTYPE with one set of functions,
 * driven by a list of columns and their kinds. LoadLiveRows fills the cells and notes the
 * description each row is stored under. Edited texts become cells through ParseLiveCell, and
 * PostLiveRow or DeleteLiveRow finds the record by the noted description. A row without one is
 * new, so posting it inserts.
 */
#include "console/config/config_live_table.h"

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/config/config_form.h"
#include "console/data/config_text.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "console/data/sql_value.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

// DESCRIPTION has to stay first: loading and posting take the first cell as the row's key. The
// table is static, so the returned reference stays valid.
const LiveTable& DiscountTable() {
    static const LiveTable table{
        "DISCOUNT", {{"DESCRIPTION", LiveCellKind::kText}, {"DISCOUNT", LiveCellKind::kPercent}}};
    return table;
}

const LiveTable& CardTypeTable() {
    static const LiveTable table{"CARDTYPE",
                                 {{"DESCRIPTION", LiveCellKind::kText},
                                  {"AMOUNT", LiveCellKind::kInteger},
                                  {"PRICE", LiveCellKind::kMoney}}};
    return table;
}

namespace {

// A NULL field becomes the empty cell, which PostLiveRow will not write until it is filled.
// Percentages and prices are both held as Money.
LiveCell ReadCell(engine::TZEMQuery& query, const LiveColumn& column) {
    engine::TField& field = query.FieldByName(std::string(column.field));
    if (field.IsNull()) return {};
    switch (column.kind) {
        case LiveCellKind::kText:
            return field.GetAsString();
        case LiveCellKind::kInteger:
            return field.GetAsInteger();
        case LiveCellKind::kPercent:
        case LiveCellKind::kMoney:
            return common::Money::FromDouble(field.GetAsFloat());
    }
    return {};
}

// Must not get an empty cell, for which the last std::get would throw; PostLiveRow turns such rows
// away first.
engine::TVariantValue SqlOf(const LiveCell& cell) {
    if (const auto* text = std::get_if<std::string>(&cell)) return SqlText(*text);
    if (const auto* integer = std::get_if<std::int32_t>(&cell)) return SqlInt(*integer);
    return SqlFloat(std::get<common::Money>(cell).ToDouble());
}

}  // namespace

std::vector<LiveRow> LoadLiveRows(Tdata& data, const LiveTable& table) {
    return ReadRows<LiveRow>(data.sql2(), "select * from " + std::string(table.table), {},
                             [&table](engine::TZEMQuery& query) {
                                 LiveRow row;
                                 for (const LiveColumn& column : table.columns)
                                     row.cells.push_back(ReadCell(query, column));
                                 // Kept apart from the cells, so that a row whose description is
                                 // edited still finds its record.
                                 row.stored = std::get<std::string>(row.cells.front());
                                 return row;
                             });
}

LiveRow EmptyLiveRow(const LiveTable& table) {
    return {std::nullopt, std::vector<LiveCell>(table.columns.size())};
}

// Nothing is returned for blank as well as unreadable text, so a parsed cell is never the empty
// one. As a percentage, 0 and 100 pass and 100.5 does not; a price has no such range.
std::optional<LiveCell> ParseLiveCell(LiveCellKind kind, std::string_view text) {
    const std::string trimmed = common::TrimBlanks(std::string(text));
    if (trimmed.empty()) return std::nullopt;
    switch (kind) {
        case LiveCellKind::kText:
            return trimmed;
        case LiveCellKind::kInteger: {
            std::int32_t value = 0;
            if (!ParseConfigInt(trimmed, value)) return std::nullopt;
            return value;
        }
        case LiveCellKind::kPercent:
        case LiveCellKind::kMoney: {
            common::Money value;
            if (!ParseConfigMoney(trimmed, value)) return std::nullopt;
            // A discount takes off at most the whole price, and adds nothing to it.
            if (kind == LiveCellKind::kPercent &&
                (value < common::Money() || value > common::Money::FromUnits(100)))
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::string LiveCellText(LiveCellKind kind, const LiveCell& cell) {
    if (std::holds_alternative<std::monostate>(cell)) return {};
    if (const auto* text = std::get_if<std::string>(&cell)) return *text;
    if (const auto* integer = std::get_if<std::int32_t>(&cell)) return std::to_string(*integer);
    const common::Money amount = std::get<common::Money>(cell);
    return kind == LiveCellKind::kPercent ? common::PercentText(amount) : common::MoneyText(amount);
}

// Amounts of either kind open in the plain form of PriceEditText, with at least two decimals;
// other cells open as they are displayed.
std::string LiveCellEditText(LiveCellKind kind, const LiveCell& cell) {
    if (const auto* amount = std::get_if<common::Money>(&cell)) return PriceEditText(*amount);
    return LiveCellText(kind, cell);
}

// Returns false and writes nothing while a cell is empty. Otherwise it builds the lists for both
// statements in one pass: for DISCOUNT the fields are "DESCRIPTION, DISCOUNT", the values
// ":DESCRIPTION, :DISCOUNT" and the assignments "DESCRIPTION=:DESCRIPTION, DISCOUNT=:DISCOUNT".
bool PostLiveRow(Tdata& data, const LiveTable& table, LiveRow& row) {
    for (const LiveCell& cell : row.cells)
        if (std::holds_alternative<std::monostate>(cell)) return false;
    SqlParams params;
    std::string fields, values, assignments;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const std::string field(table.columns[i].field);
        params.push_back({field, SqlOf(row.cells[i])});
        fields += (i ? ", " : "") + field;
        values += (i ? ", :" : ":") + field;
        assignments += (i ? ", " : "") + field + "=:" + field;
    }
    const std::string name(table.table);
    if (row.stored) {
        // The old key needs a parameter name of its own, because DESCRIPTION already carries the
        // new text. Renaming "Student" to "Pupil" sets "Pupil" where the description is "Student".
        params.push_back({"STOREDKEY", SqlText(*row.stored)});
        data.RunSQL("update " + name + " set " + assignments + " where DESCRIPTION=:STOREDKEY",
                    true, params);
    } else {
        data.RunSQL("insert into " + name + " (" + fields + ") values (" + values + ")", true,
                    params);
    }
    // Moves the key on only after the statement has run, so the next post updates the renamed or
    // newly inserted record. If RunSQL throws, the old key stays.
    row.stored = std::get<std::string>(row.cells.front());
    return true;
}

void DeleteLiveRow(Tdata& data, const LiveTable& table, const LiveRow& row) {
    // A row that was not stored has no record to delete. For the others the stored description is
    // used, not the cell, which may hold an edit not yet posted.
    if (!row.stored) return;
    data.RunSQL("delete from " + std::string(table.table) + " where DESCRIPTION=:DESCRIPTION",
                false, {{"DESCRIPTION", SqlText(*row.stored)}});
}

}  // namespace orlo::console
