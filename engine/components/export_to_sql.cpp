// The SQL script of a table: DROP TABLE, CREATE TABLE with its columns and indexes, and one
// INSERT per record, each statement ended by CR LF, the whole text by one more CR LF. The
// text is exact to the character (the installer compares it with its schema script), and it
// reads back through the SQL layer into the same structure and records: names, texts and
// constant defaults and bounds are quoted so that nothing inside them ends or changes a
// statement.
#include "engine/components/export_to_sql.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/table.h"
#include "engine/foundation/hashes/string_format.h"
#include "engine/foundation/streams/stream.h"
#include "engine/foundation/text/reserved_words.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/locale_texts.h"
#include "engine/storage/expression/cursor_expression.h"

namespace orlo::engine {
namespace {

// Writes a table as SQL text through a sink, a callback that either writes to a stream or appends
// to a string, so both TZEMTable methods produce the same text. Export opens the closed table,
// sends the structure and then the records as the table's options ask, and closes the table again
// even when a step throws. On the way, names, constraint values and field values pass through the
// QuotedSql and Sql...Text functions, which fix the quoting and the layout of numbers and dates.
constexpr std::int32_t kShortWrite = 10147;
// Text is handed to the stream in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;

using Sink = std::function<void(std::string_view text)>;

// Bytes from 0x80 up count as letters, so a name with non-ASCII characters in UTF-8 can stay
// unquoted.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameByte(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// Order1 passes if it is no reserved word; 1Order, My Name and the empty name do not, and
// QuotedSqlName then puts them in quotes.
bool IsPlainName(std::string_view name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name.front()))) return false;
    for (char c : name) {
        if (!IsNameByte(static_cast<unsigned char>(c))) return false;
    }
    return FindReservedWord(name) < 0;
}

std::string SqlIntegerText(std::int64_t value) {
    return fmt::format("{}", value);
}

// Relies on the integer types standing together in the enumeration: a type added between
// aftShortInt and aftCardinal would be exported as an integer as well.
bool IsIntegerAdvancedType(std::uint8_t type) {
    return (type >= aftShortInt && type <= aftCardinal) || IsAutoincAdvancedType(type);
}

bool IsFloatAdvancedType(std::uint8_t type) {
    return type == aftSingle || type == aftFloat || type == aftExtended || type == aftCurrency;
}

// Values written in quotes: texts, wide texts and GUIDs (and MEMO in the data part).
bool IsQuotedTextType(std::uint8_t type) {
    return IsStringAdvancedType(type);
}

// An algorithm number above 3 has no entry and is written as NONE.
const char* CompressionName(std::uint8_t algorithm) {
    static constexpr std::array<const char*, 4> kNames = {"NONE", "ZLIB", "BZIP", "PPM"};
    return algorithm < kNames.size() ? kNames[algorithm] : "NONE";
}

// The text starts with a blank because it is appended straight after the column name.
std::string TypeText(const TZEMAdvFieldDef& column) {
    std::string text = column.DataType == aftString
                           ? " VARCHAR"
                           : " " + std::string(AdvancedTypeToName(column.DataType));
    if (AdvancedTypeHasSize(column.DataType)) text += fmt::format("({})", column.Size);
    return text;
}

// A DEFAULT, MINVALUE or MAXVALUE value. A default held as an expression (NOW, or a
// literal the SQL layer stored in its own quoted form) is already script text.
std::string ConstraintValueText(const TZEMVariant& value, std::uint8_t columnType) {
    const std::uint8_t base = value.DataType();
    // This test has to run first: the quoting at the end would turn an expression into a constant,
    // so that NOW in a text column would become 'NOW'.
    if (value.IsString() && ExpressionParser().ParseDefault(value) != nullptr) {
        return value.GetAsString();
    }
    if (IsNumericBaseType(base)) {
        // The base type of the value decides here, not that of the column: a floating-point or
        // currency value goes through SqlFloatText, and the other numeric types are written as
        // 64-bit integers.
        const bool whole =
            base != dtSingle && base != dtFloat && base != dtExtended && base != dtCurrency;
        return whole ? SqlIntegerText(value.GetAsLargeInt()) : SqlFloatText(value.GetAsExtended());
    }
    switch (base) {
        case dtDate:
            return SqlDateText(value.GetAsDateTime());
        case dtTime:
            return SqlTimeText(value.GetAsDateTime());
        case dtDateTime:
            return SqlDateTimeText(value.GetAsDateTime());
        case dtLogical:
            return value.GetAsBoolean() ? "True" : "False";
        default:
            break;
    }
    // For what is left, the column's type decides: text columns get quotes, other columns take the
    // value's own text unchanged.
    return IsQuotedTextType(columnType) ? QuotedSqlText(value.GetAsString()) : value.GetAsString();
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& item) { return SameText(item, name); });
}

void AppendIndex(std::string& out, const TZEMAdvIndexDef& index) {
    constexpr std::uint8_t kPrimary = 1, kUnique = 2;
    out += ", \r\n";
    // The primary bit is tested before the unique bit, so Options 3 gives PRIMARY KEY and not
    // UNIQUE INDEX.
    out += (index.Options & kPrimary)  ? "  PRIMARY KEY"
           : (index.Options & kUnique) ? "  UNIQUE INDEX"
                                       : "  INDEX";
    if (!index.Name.empty()) out += " " + QuotedSqlName(index.Name);
    out += " (";
    // Direction and case rule are held as separate name lists and matched to each key field
    // without regard to case: fields A and B with B in DescFields give (A, B DESC).
    const std::vector<std::string> desc = SplitNames(index.DescFields);
    const std::vector<std::string> noCase = SplitNames(index.CaseInsFields);
    const std::vector<std::string> fields = SplitNames(index.Fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += QuotedSqlName(fields[i]);
        if (Contains(desc, fields[i])) out += " DESC";
        if (Contains(noCase, fields[i])) out += " NOCASE";
    }
    out += ")";
}

void AppendStructure(std::string& out, TZEMTable& table) {
    const TZEMExportToSqlOptions& options = table.ExportToSqlOptions();
    const std::string name = QuotedSqlName(table.GetTableName());
    if (options.AddDropTable) out += "DROP TABLE " + name + ";\r\n";
    out += "CREATE TABLE " + name + " (\r\n";
    for (std::int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) {
        const TZEMAdvFieldDef& column = *table.AdvFieldDefs().GetItem(i);
        if (i > 0) out += ",\r\n";
        out += "  " + QuotedSqlName(column.Name) + TypeText(column);
        if (options.BlobSettings && IsBlobAdvancedType(column.DataType)) {
            out +=
                fmt::format(" BLOBBlockSize {} BLOBCompressionAlgorithm {} BLOBCompressionMode {}",
                            column.BlobBlockSize, CompressionName(column.BlobCompressionAlgorithm),
                            column.BlobCompressionMode);
        }
        if (!column.DefaultValue.IsNull()) {
            out += " DEFAULT " + ConstraintValueText(column.DefaultValue, column.DataType);
        }
        if (column.Required) out += " NOT NULL";
        if (!column.MinValue.IsNull()) {
            out += " MINVALUE " + ConstraintValueText(column.MinValue, column.DataType);
        }
        if (!column.MaxValue.IsNull()) {
            out += " MAXVALUE " + ConstraintValueText(column.MaxValue, column.DataType);
        }
    }
    for (std::int32_t i = 0; i < table.AdvIndexDefs.GetCount(); ++i) {
        AppendIndex(out, *table.AdvIndexDefs.GetItem(i));
    }
    out += "\r\n);\r\n";
}

std::string FieldValueText(TField& field, std::uint8_t type) {
    // Null is settled before the type is looked at, so a text that is empty but not null comes out
    // as '' and stays distinct from NULL.
    if (field.IsNull()) return "NULL";
    if (IsStringAdvancedType(type) || type == aftMemo) return QuotedSqlText(field.GetAsString());
    if (IsIntegerAdvancedType(type)) return SqlIntegerText(field.GetAsLargeInt());
    if (IsFloatAdvancedType(type)) return SqlFloatText(field.GetAsFloat());
    switch (type) {
        case aftDate:
            return SqlDateText(field.GetAsDateTime());
        case aftTime:
            return SqlTimeText(field.GetAsDateTime());
        case aftDateTime:
        case aftTimeStamp:
            return SqlDateTimeText(field.GetAsDateTime());
        case aftLogical:
            return field.GetAsBoolean() ? "True" : "False";
        case aftBlob:
        case aftGraphic:
        case aftFormattedMemo:
        case aftWideMemo:
        case aftBytes:
        case aftVarBytes:
            // The Base64 alphabet has no single quote, so the encoded bytes can stand between
            // quotes without any doubling.
            return "MimeToBin('" + TStringFormat_MIME64().Encode(field.GetAsString()) + "')";
        default:
            return std::string();
    }
}

void WriteData(TZEMTable& table, const Sink& sink) {
    const TZEMExportToSqlOptions& options = table.ExportToSqlOptions();
    const TZEMAdvFieldDefs& columns = table.AdvFieldDefs();
    // The part in front of the values is the same for each record, so it is built once and copied
    // per row.
    std::string head = "INSERT INTO " + QuotedSqlName(table.GetTableName()) + " ";
    if (options.FieldNamesInInserts) {
        head += "(";
        for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
            head += (i > 0 ? ", " : "") + QuotedSqlName(columns.GetItem(i)->Name);
        }
        head += ") ";
    }
    head += "values (";
    std::vector<TField*> fields;
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        // Fields are looked up by name once, before the loop. Entry i belongs to column i, which
        // keeps the values in the order of the names in `head`.
        fields.push_back(&table.FieldByName(columns.GetItem(i)->Name));
    }
    std::string out;
    for (table.First(); !table.Eof(); table.Next()) {
        out += head;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out += ", ";
            out +=
                FieldValueText(*fields[i], columns.GetItem(static_cast<std::int32_t>(i))->DataType);
        }
        out += ");\r\n";
        // Tested after a whole record, so a piece holds complete INSERT statements and can exceed
        // 65536 bytes by part of its last one.
        if (out.size() >= kFlushBytes) {
            sink(out);
            out.clear();
        }
    }
    // Sends what is left since the last flush; for a table without records this is an empty text.
    sink(out);
}

void Export(TZEMTable& table, const Sink& sink) {
    // Raises for an open table. The export moves through the records and closes the table at the
    // end, which would otherwise disturb a caller's own cursor.
    table.CheckInactive();
    table.Open();
    try {
        const TZEMExportToSqlOptions& options = table.ExportToSqlOptions();
        if (options.Structure) {
            std::string structure;
            AppendStructure(structure, table);
            sink(structure);
        }
        if (options.Data) WriteData(table, sink);
        // Stays inside the try block because the sink can throw as well, and the table must be
        // closed then too.
        sink("\r\n");
    } catch (...) {
        table.Close();
        throw;
    }
    table.Close();
}

// Splits a value once for both of its halves. Numbers are padded with zeros to a fixed width, so 9
// minutes past 1 gives 01:09:00.
struct DateParts {
    TSQLTimeStamp stamp;
    explicit DateParts(TDateTime value) : stamp(DateTimeToSQLTimeStamp(value)) {}
    std::string Date() const {
        return fmt::format("{:04}-{:02}-{:02}", stamp.Year, stamp.Month, stamp.Day);
    }
    std::string Time() const {
        return fmt::format("{:02}:{:02}:{:02}", stamp.Hour, stamp.Minute, stamp.Second);
    }
};

}  // namespace

std::string QuotedSqlName(std::string_view name) {
    return IsPlainName(name) ? std::string(name) : QuotedSqlText(name);
}

// Doubling keeps an inner quote from ending the literal: it's becomes 'it''s', and an empty text
// becomes ''.
std::string QuotedSqlText(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

std::string SqlFloatText(long double value) {
    // A fixed locale whose separator is ".": no process-wide setting is read or changed.
    static const LocaleTexts& texts = LocaleTexts::ForLocale("en_US_POSIX");
    const std::u16string wide = texts.FormatFloat(value);
    // Narrows character by character, which is lossless for the ASCII digits, sign, point and
    // exponent letter of a number.
    return std::string(wide.begin(), wide.end());
}

std::string SqlDateText(TDateTime value) {
    return "'" + DateParts(value).Date() + "'";
}

std::string SqlTimeText(TDateTime value) {
    // Unlike dates and date-times, a time needs ToDate with a mask; NN stands where the minutes
    // are.
    return "ToDate('" + DateParts(value).Time() + "','HH24:NN:SS')";
}

std::string SqlDateTimeText(TDateTime value) {
    const DateParts parts(value);
    return "'" + parts.Date() + " " + parts.Time() + "'";
}

void TZEMTable::ExportToSql(TStream& stream) {
    Export(*this, [&stream](std::string_view text) {
        WriteBufferChecked(text.data(), static_cast<std::int32_t>(text.size()), stream,
                           kShortWrite);
    });
}

std::string TZEMTable::ExportToSqlString() {
    std::string script;
    Export(*this, [&script](std::string_view text) { script += text; });
    return script;
}

}  // namespace orlo::engine
