// The discounts and prepaid card types as the configuration dialog edits them in place:
// every change reaches its table at once, whether the dialog is confirmed later or not.
// Rules: (1) a row is written only when every cell holds a value (all fields are
// required); (2) a stored row is updated under the description it was stored with, so a
// renamed row keeps its place; (3) values are kept as numbers, parsed from what the
// operator typed ("." or "," as the decimal separator) and never read back from a
// display text, so a locale's formatting cannot change them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/money.h"

namespace orlo::console {

class Tdata;

enum class LiveCellKind { kText, kInteger, kPercent, kMoney };

struct LiveColumn {
    std::string_view field;
    LiveCellKind kind;
};

struct LiveTable {
    std::string_view table;
    std::vector<LiveColumn> columns;  // the first is the DESCRIPTION key
};

const LiveTable& DiscountTable();
const LiveTable& CardTypeTable();

// No value yet, a text, an integer, an amount (percent or money).
using LiveCell = std::variant<std::monostate, std::string, std::int32_t, common::Money>;

struct LiveRow {
    std::optional<std::string> stored;  // the key it was stored under; none while unwritten
    std::vector<LiveCell> cells;
};

// Every row of the table.
std::vector<LiveRow> LoadLiveRows(Tdata& data, const LiveTable& table);
// A new row without values, not written yet.
LiveRow EmptyLiveRow(const LiveTable& table);

// The typed text as the column's value; none when it does not read as one (a blank
// text included) or lies outside the column's range (a percentage: 0 to 100).
std::optional<LiveCell> ParseLiveCell(LiveCellKind kind, std::string_view text);
// The cell as the grid shows it (money and percentages in the locale's format) and as
// its editor starts (a plain decimal number).
std::string LiveCellText(LiveCellKind kind, const LiveCell& cell);
std::string LiveCellEditText(LiveCellKind kind, const LiveCell& cell);

// Writes the row when complete (insert, or update under its stored key) and returns
// whether it was written. Raises what the engine raises (a description in use, a value
// out of the column's range); the row then stays as it was.
bool PostLiveRow(Tdata& data, const LiveTable& table, LiveRow& row);
// Deletes the row from its table when it was written.
void DeleteLiveRow(Tdata& data, const LiveTable& table, const LiveRow& row);

}  // namespace orlo::console
