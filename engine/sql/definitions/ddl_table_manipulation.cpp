// Column and index elements of the table-definition statements, and the table component
// they run on. Parsing reads the current token and leaves the lexer on the first token
// after what it read; every error names the token it stopped at.
#include "engine/sql/definitions/ddl_table_manipulation.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/components/framework/index_def.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {

namespace {

// Reads column and index elements into TSQLFieldDef and TSQLIndexEntry lists and later writes them
// into a table component's definitions. ParseTableReference comes first, then ParseElementList,
// which sends an element to the column or the index parser; PRIMARY KEY and UNIQUE behind a column
// feed the same index list. At execution MakeTable opens a component from the parsed reference and
// may fill its columns, and MakeIndexDefinitions adds the indexes. The Given flags record which
// settings the text named, so that altering a column leaves its other settings alone.
constexpr std::string_view kSymbolExpectedMessage =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
constexpr std::string_view kIntegerExpectedMessage =
    "Integer expected, but '%s' found at line %d, column %d";

// Takes the last token read, because at the end of the text there is no further token to supply a
// position.
[[noreturn]] void RaiseEndAt(std::int32_t code, const TToken& last) {
    throw EZEMException::CreateFmt(code, kUnexpectedEndMessage, last.LineNum, last.ColumnNum);
}

// The words that store themselves as a default, evaluated for every new record.
bool IsTimeWord(const std::string& upper) {
    // The comparison is exact, so callers pass text that is already upper-cased and trimmed.
    return upper == "NOW" || upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_TIME" ||
           upper == "CURRENT_DATE" || upper == "SYSDATE";
}

// A string-literal expression of text: inner double quotes doubled.
std::string QuotedDefault(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        // An undoubled inner quote would end the literal early: say "hi" has to become "say
        // ""hi""".
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// The autoincrement type a type name after plain AUTOINC chooses; 0 for none.
std::uint8_t AutoincTypeOf(std::uint8_t type) {
    switch (type) {
        case aftShortInt:
            return aftAutoIncShortInt;
        case aftSmallInt:
            return aftAutoIncSmallInt;
        case aftInteger:
            return aftAutoInc;
        case aftLargeInt:
            return aftAutoIncLargeInt;
        case aftByte:
            return aftAutoIncByte;
        case aftWord:
            return aftAutoIncWord;
        case aftCardinal:
            return aftAutoIncCardinal;
        default:
            // A name that already stands for an autoincrement type chooses itself; a type without
            // such a counterpart gives 0, which the caller turns into 30295.
            return IsAutoincAdvancedType(type) ? type : 0;
    }
}

std::string Joined(const std::vector<std::string>& names, char separator) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += separator;
        text += name;
    }
    return text;
}

}  // namespace

// Only the token's text is folded, so upper must be given in capitals. A tktQuotedString token
// does not match, which keeps quoted text from acting as a keyword.
bool IsWord(const TToken& token, std::string_view upper) {
    if (token.TokenType != tktString && token.TokenType != tktReservedWord) return false;
    return UpperTrimmed(token.Text) == upper;
}

// Sets only the flag its word speaks of, so DESC and NOCASE combine in either order. False means
// that the column is unchanged and the token belongs to whatever follows; no token is consumed in
// either case.
bool ApplyOrderWord(const TToken& token, TSQLIndexColumn& column) {
    if (IsWord(token, "ASC")) {
        column.Descending = false;
    } else if (IsWord(token, "DESC")) {
        column.Descending = true;
    } else if (IsWord(token, "CASE")) {
        column.CaseInsensitive = false;
    } else if (IsWord(token, "NOCASE")) {
        column.CaseInsensitive = true;
    } else {
        return false;
    }
    return true;
}

// Replaces a standard exception by an EZEMException with the given code. An EZEMException raised
// inside also comes out under the new code, and its what() text survives only as the argument of
// message.
void RunWrapped(std::int32_t code, std::string_view message, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        throw EZEMException::CreateFmt(code, message, std::string(e.what()));
    }
}

// Copies the name and those settings whose Given flag is set. On a fresh definition the rest keep
// their initial values; on a stored column's copy, as in MODIFY, they keep what the table has. A
// MODIFY naming only type and size therefore leaves Required and the default as they were.
void TSQLFieldDef::ApplyTo(TZEMAdvFieldDef& def) const {
    def.Name = Name;
    if (DataTypeGiven) def.DataType = DataType;
    if (SizeGiven) def.Size = Size;
    if (RequiredGiven) def.Required = Required;
    if (IncrementGiven) def.AutoincIncrement = Increment;
    if (InitialValueGiven) def.AutoincInitialValue = InitialValue;
    if (AutoincMinGiven) def.AutoincMinValue = AutoincMin;
    if (AutoincMaxGiven) def.AutoincMaxValue = AutoincMax;
    if (CycledGiven) def.AutoincCycled = Cycled;
    if (BlobBlockSizeGiven) def.BlobBlockSize = BlobBlockSize;
    if (CompressionAlgorithmGiven) def.BlobCompressionAlgorithm = CompressionAlgorithm;
    if (CompressionModeGiven) def.BlobCompressionMode = CompressionMode;
    if (DefaultGiven) def.DefaultValue.Assign(DefaultValue, true);
    if (MinValueGiven) def.MinValue.Assign(MinValue, true);
    if (MaxValueGiven) def.MaxValue.Assign(MaxValue, true);
}

TZEMDDLTableManipulation::~TZEMDDLTableManipulation() {
    FreeTable();
}

// Tests the current token without reading one, so the caller must already stand on the reference.
// The code for a missing one is passed in because it differs by statement.
void TZEMDDLTableManipulation::ParseTableReference(std::int32_t blankCode) {
    if (!GetCurrentToken()) throw EZEMException(blankCode, "Blank SQL command");
    ParseTableName(databaseFile_, tableName_, inMemory_, password_, alias_);
}

// For statements that must end where their parser stopped; others leave the remaining tokens to
// their caller.
void TZEMDDLTableManipulation::RefuseTokensLeft() {
    if (GetCurrentToken()) RaiseAtToken(30246, kUnexpectedTokenMessage, Token);
}

// Enters on the opening parenthesis and leaves on the token after the closing one. An element is
// parsed before the end is tested, so an empty list () fails with 30227 or, for columns and
// indexes alike, never counts as valid.
void TZEMDDLTableManipulation::ParseElementList(bool columnsOnly) {
    if (!GetCurrentToken() || Token.TokenType != tktLeftParenthesis) {
        RaiseTokenExpected(30226, "(", Token);
    }
    for (;;) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        ParseElement(columnsOnly);
        // The element may have used up the text. Reading on then raises the unexpected-end error
        // instead of judging a token that is not there.
        if (!GetCurrentToken()) ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (Token.TokenType == tktRightParenthesis) {
            NextToken();
            return;
        }
        if (Token.TokenType != tktComma) RaiseAtToken(30229, kSymbolExpectedMessage, Token);
    }
}

void TZEMDDLTableManipulation::ParseElement(bool columnsOnly) {
    // The first word alone decides, so outside a columns-only list an unquoted PRIMARY, UNIQUE or
    // INDEX starts an index and cannot name a column.
    if (!columnsOnly &&
        (IsWord(Token, "PRIMARY") || IsWord(Token, "UNIQUE") || IsWord(Token, "INDEX"))) {
        ParseTableIndex();
    } else {
        ParseColumnDefinition();
    }
}

void TZEMDDLTableManipulation::ParseColumnDefinition() {
    auto def = std::make_unique<TSQLFieldDef>();
    if (IsWord(Token, "IF")) {
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "NOT")) RaiseTokenExpected(30488, "NOT", Token);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (!IsWord(Token, "EXISTS")) RaiseTokenExpected(30489, "EXISTS", Token);
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        def->IfNotExists = true;
    }
    if (!InTokenTypes(kNameOrReservedWordTokens, Token.TokenType)) {
        RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d", Token);
    }
    def->Name = Token.Text;
    ReadNextToken(kNameOrReservedWordTokens, 30228,
                  "Field type expected, but '%s' found at line %d, column %d");
    def->DataType = SqlTypeNameToAdvancedType(Token.Text);
    if (def->DataType == aftUnknown) {
        RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d", Token);
    }
    def->DataTypeGiven = true;
    // A sized type must be followed by its size in parentheses. Autoincrement types may have an
    // option list there, and for the remaining types an opening parenthesis is left to
    // ParseColumnOptions, which refuses it with 30229.
    if (AdvancedTypeHasSize(def->DataType)) {
        ParseSize(*def);
    } else {
        NextToken();
        if (IsAutoincAdvancedType(def->DataType) && GetCurrentToken() &&
            Token.TokenType == tktLeftParenthesis) {
            ParseAutoincOptions(*def);
        }
    }
    ParseColumnOptions(*def);
    // Stored last, once the whole definition has been read. An index from PRIMARY KEY or UNIQUE is
    // in indexes_ by then and refers to the column by name.
    fieldDefs_.push_back(std::move(def));
}

void TZEMDDLTableManipulation::ParseSize(TSQLFieldDef& def) {
    ReadNextToken(kLeftParenthesisTokens, 30233,
                  "'(' symbol expected, but '%s' found at line %d, column %d");
    ReadNextToken(TokenTypes({tktInt}), 30235,
                  "Decimal constant expected, but '%s' found at line %d, column %d");
    const std::string& text = Token.Text;
    std::int32_t size = 0;
    // The token is known to be an integer, so what fails here is the range: 2147483647 is
    // accepted, 2147483648 raises 30235.
    if (std::from_chars(text.data(), text.data() + text.size(), size).ec != std::errc()) {
        RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d",
                     Token);
    }
    def.Size = size;
    def.SizeGiven = true;
    ReadNextToken(TokenTypes({tktRightParenthesis}), 30236, kSymbolExpectedMessage);
    NextToken();
}

// Leaves the number itself current, not the token after it. ParseAutoincOptions counts on that
// because its loop steps on at the top, while the column options call NextToken themselves. The
// given code is used when the text ends, 30292 for a token that is no integer and 30291 for one
// beyond 64 bits.
std::int64_t TZEMDDLTableManipulation::ParseInteger(std::int32_t endCode) {
    const TToken before = Token;
    if (!NextToken()) RaiseEndAt(endCode, before);
    if (Token.TokenType != tktInt) RaiseAtToken(30292, kIntegerExpectedMessage, Token);
    std::int64_t value = 0;
    const std::string& text = Token.Text;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        RaiseAtToken(30291, kIntegerExpectedMessage, Token);
    }
    return value;
}

void TZEMDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
    // Fixed before the loop, because a type name changes DataType. Only a column that began as
    // aftAutoInc accepts type names, and if several are given the last one counts.
    const bool plain = def.DataType == aftAutoInc;
    for (;;) {
        const TToken before = Token;
        if (!NextToken()) RaiseEndAt(30290, before);
        if (Token.TokenType == tktRightParenthesis) {
            NextToken();
            return;
        }
        // Commas are skipped wherever they stand, so options may be separated by commas or just by
        // spaces.
        if (Token.TokenType == tktComma) continue;
        if (IsWord(Token, "INCREMENT")) {
            def.Increment = ParseInteger(30290);
            def.IncrementGiven = true;
        } else if (IsWord(Token, "INITIALVALUE") || IsWord(Token, "STARTVALUE")) {
            def.InitialValue = ParseInteger(30290);
            def.InitialValueGiven = true;
        } else if (IsWord(Token, "MINVALUE")) {
            def.AutoincMin = ParseInteger(30290);
            def.AutoincMinGiven = true;
        } else if (IsWord(Token, "MAXVALUE")) {
            def.AutoincMax = ParseInteger(30290);
            def.AutoincMaxGiven = true;
        } else if (IsWord(Token, "NOMINVALUE")) {
            // The two NO words store real limits, 0 and the largest 64-bit integer, and mark them
            // as given, so that MODIFY overwrites limits set earlier.
            def.AutoincMin = 0;
            def.AutoincMinGiven = true;
        } else if (IsWord(Token, "NOMAXVALUE")) {
            def.AutoincMax = std::numeric_limits<std::int64_t>::max();
            def.AutoincMaxGiven = true;
        } else if (IsWord(Token, "CYCLED") || IsWord(Token, "NOCYCLED")) {
            def.Cycled = IsWord(Token, "CYCLED");
            def.CycledGiven = true;
        } else if (!plain) {
            RaiseAtToken(30294, kUnexpectedTokenMessage, Token);
        } else {
            // What is left has to be a type name: one that maps to aftSmallInt makes the column
            // aftAutoIncSmallInt. A misspelt option also arrives here and ends in 30295.
            const std::uint8_t chosen = AutoincTypeOf(SqlTypeNameToAdvancedType(Token.Text));
            if (chosen == 0) {
                RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d",
                             Token);
            }
            def.DataType = chosen;
        }
    }
}

void TZEMDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
    // The loop does not step by itself, so a branch must leave the token after its option current.
    // It stops on the comma or closing parenthesis without consuming it, as ParseElementList needs
    // to see it.
    while (GetCurrentToken() && Token.TokenType != tktComma &&
           Token.TokenType != tktRightParenthesis) {
        if (IsWord(Token, "NOT")) {
            const TToken before = Token;
            if (!NextToken()) RaiseEndAt(30237, before);
            if (!IsWord(Token, "NULL")) {
                RaiseAtToken(2011,
                             "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d",
                             Token);
            }
            def.Required = true;
            def.RequiredGiven = true;
            NextToken();
        } else if (IsWord(Token, "NULL")) {
            // NULL does more than leaving out NOT NULL: with RequiredGiven set, a MODIFY can lift
            // the requirement from a stored column.
            def.Required = false;
            def.RequiredGiven = true;
            NextToken();
        } else if (IsWord(Token, "DEFAULT")) {
            // A second DEFAULT is refused even if the first was NULL or empty, as the flag is set
            // in those cases too. Repeated settings such as NOT NULL and NULL overwrite one
            // another instead.
            if (def.DefaultGiven) {
                throw EZEMException::CreateFmt(
                    30299, "default value for column '%s' declared twice", def.Name);
            }
            ParseDefault(def);
        } else if (IsWord(Token, "MINVALUE") || IsWord(Token, "MAXVALUE")) {
            const bool minimum = IsWord(Token, "MINVALUE");
            ParseBound(minimum ? def.MinValue : def.MaxValue);
            (minimum ? def.MinValueGiven : def.MaxValueGiven) = true;
        } else if (IsWord(Token, "NOMINVALUE") || IsWord(Token, "NOMAXVALUE")) {
            // The bound becomes null but counts as given, so ApplyTo copies the null over a stored
            // limit. The autoincrement options of the same names store numbers instead.
            const bool minimum = IsWord(Token, "NOMINVALUE");
            (minimum ? def.MinValue : def.MaxValue).Clear(0);
            (minimum ? def.MinValueGiven : def.MaxValueGiven) = true;
            NextToken();
        } else if (IsWord(Token, "PRIMARY")) {
            // KEY is optional. The first NextToken passes PRIMARY in either case, the second runs
            // only to pass KEY.
            if (NextToken() && IsWord(Token, "KEY")) NextToken();
            AddColumnIndex(def.Name, true);
        } else if (IsWord(Token, "UNIQUE")) {
            NextToken();
            AddColumnIndex(def.Name, false);
        } else if (IsWord(Token, "BLOBBLOCKSIZE")) {
            def.BlobBlockSize = static_cast<std::int32_t>(ParseInteger(30161));
            def.BlobBlockSizeGiven = true;
            NextToken();
        } else if (IsWord(Token, "BLOBCOMPRESSIONMODE")) {
            def.CompressionMode = static_cast<std::uint8_t>(ParseInteger(30161));
            def.CompressionModeGiven = true;
            NextToken();
        } else if (IsWord(Token, "BLOBCOMPRESSIONALGORITHM")) {
            ReadNextToken(0, 30161, kUnexpectedEndMessage);
            const std::string name = UpperTrimmed(Token.Text);
            def.CompressionAlgorithm = name == "ZLIB"   ? 1
                                       : name == "BZIP" ? 2
                                       : name == "PPM"  ? 3
                                                        : 0;
            def.CompressionAlgorithmGiven = true;
            NextToken();
        } else {
            // A mistyped option would silently drop a constraint: refuse it.
            RaiseAtToken(30229, kSymbolExpectedMessage, Token);
        }
    }
}

void TZEMDDLTableManipulation::ParseDefault(TSQLFieldDef& def) {
    const TToken before = Token;
    if (!NextToken()) RaiseEndAt(30297, before);
    // Set before the value is known, so DEFAULT NULL and an empty string count as given and clear
    // a stored default under MODIFY.
    def.DefaultGiven = true;
    def.DefaultValue.Clear(0);
    // Quoted strings are included and tested before the general quoted case, so 'now' is stored as
    // the time word NOW and not as a text literal.
    const bool word = Token.TokenType == tktString || Token.TokenType == tktReservedWord ||
                      Token.TokenType == tktQuotedString;
    if (word && IsTimeWord(UpperTrimmed(Token.Text))) {
        def.DefaultValue.SetAsString(UpperTrimmed(Token.Text));
        NextToken();
        return;
    }
    // Other quoted text is stored with double quotes around it, abc as "abc", so that evaluating
    // the default yields the text and does not interpret it.
    if (Token.TokenType == tktQuotedString) {
        // '' is no value: it leaves a null default.
        if (!Token.Text.empty()) def.DefaultValue.SetAsString(QuotedDefault(Token.Text));
        NextToken();
        return;
    }
    if (IsWord(Token, "NULL")) {
        NextToken();
        return;
    }
    // Kept because the expression moves the lexer on. Its type chooses how the result is stored: a
    // default starting with an integer as a large integer, one starting with a float as a float,
    // and anything else as a string. It also gives the error its position.
    const TToken first = Token;
    try {
        TZEMExpression expression;
        expression.ParseValueExpression(Query, Lexer);
        const TZEMVariant* value = expression.GetValue(true);
        // An expression without a value leaves the default null, though still marked as given.
        if (value == nullptr || value->IsNull()) return;
        if (first.TokenType == tktInt) {
            def.DefaultValue.SetAsLargeInt(value->GetAsLargeInt());
        } else if (first.TokenType == tktFloat) {
            def.DefaultValue.SetAsFloat(value->GetAsFloat());
        } else {
            def.DefaultValue.SetAsString(value->GetAsString());
        }
    } catch (const EZEMException&) {
        RaiseAtToken(30297, "Error parsing parameter '%s' at line %d, column %d", first);
    }
    // The expression was read through the lexer directly, so Token still holds the default's first
    // token until this call brings it up to date.
    GetCurrentToken();
}

void TZEMDDLTableManipulation::ParseBound(TZEMVariant& bound) {
    TToken before = Token;
    if (!NextToken()) RaiseEndAt(30300, before);
    bound.Clear(0);
    if (Token.TokenType == tktQuotedString) {
        bound.SetAsString(Token.Text);
        NextToken();
        return;
    }
    // The sign is a token of its own and is joined to the digits before conversion. This lets
    // -9223372036854775808 fit into 64 bits, which its digits alone would not. A plus is dropped,
    // since from_chars does not accept one.
    std::string sign;
    if (Token.TokenType == tktString && (Token.Text == "-" || Token.Text == "+")) {
        if (Token.Text == "-") sign = "-";
        before = Token;
        if (!NextToken()) RaiseEndAt(30300, before);
    }
    const std::string text = sign + Token.Text;
    std::int64_t integer = 0;
    // An integer too large for 64 bits is not refused: 9223372036854775808 fails here and is
    // stored by the next branch as a float.
    if (Token.TokenType == tktInt &&
        std::from_chars(text.data(), text.data() + text.size(), integer).ec == std::errc()) {
        bound.SetAsLargeInt(integer);
    } else if (Token.TokenType == tktInt || Token.TokenType == tktFloat) {
        bound.SetAsFloat(std::strtod(text.c_str(), nullptr));
    } else {
        RaiseAtToken(30300, kUnexpectedTokenMessage, Token);
    }
    NextToken();
}

// The entry stays unnamed, which makes MakeIndexDefinitions derive a name from the column.
void TZEMDDLTableManipulation::AddColumnIndex(const std::string& column, bool primary) {
    TSQLIndexEntry entry;
    entry.Primary = primary;
    entry.Unique = !primary;
    entry.Columns.push_back({column, false, false});
    indexes_.push_back(std::move(entry));
}

// Enters on PRIMARY, UNIQUE or INDEX and leaves on the token after the column list. The index name
// is optional for all three; without one the opening parenthesis follows directly.
void TZEMDDLTableManipulation::ParseTableIndex() {
    TSQLIndexEntry entry;
    if (IsWord(Token, "PRIMARY")) {
        entry.Primary = true;
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (IsWord(Token, "KEY")) ReadNextToken(0, 30161, kUnexpectedEndMessage);
    } else {
        if (IsWord(Token, "UNIQUE")) {
            entry.Unique = true;
            ReadNextToken(0, 30161, kUnexpectedEndMessage);
            if (!IsWord(Token, "INDEX")) {
                RaiseAtToken(Token.TokenType == tktReservedWord ? 30267 : 30268,
                             "'INDEX' keyword expected, but '%s' found at line %d, column %d",
                             Token);
            }
        }
        // INDEX is current here with or without UNIQUE before it, so this read moves to the name
        // or the parenthesis.
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
    }
    if (Token.TokenType != tktLeftParenthesis) {
        if (!InTokenTypes(kNameOrReservedWordTokens, Token.TokenType)) {
            RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d", Token);
        }
        entry.Name = Token.Text;
        ReadNextToken(0, 30161, kUnexpectedEndMessage);
        if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30226, "(", Token);
    }
    for (;;) {
        ReadNextToken(kNameOrReservedWordTokens, 30274,
                      "Field name expected, but '%s' found at line %d, column %d");
        TSQLIndexColumn column{Token.Text, false, false};
        for (;;) {
            const TToken before = Token;
            if (!NextToken()) RaiseEndAt(30333, before);
            // The first token that is no order word ends the column, and the checks below accept
            // only a comma or a closing parenthesis there.
            if (!ApplyOrderWord(Token, column)) break;
        }
        entry.Columns.push_back(std::move(column));
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma) RaiseAtToken(30229, kSymbolExpectedMessage, Token);
    }
    NextToken();
    indexes_.push_back(std::move(entry));
}

// Frees the component of an earlier run first, so the command can be executed again. The returned
// table belongs to components_ and is valid until FreeTable or the next MakeTable. ALTER TABLE
// passes false, as its definitions come from opening the stored table.
TZEMTable& TZEMDDLTableManipulation::MakeTable(bool fillDefs) {
    FreeTable();
    OpenTableComponent(Query, databaseFile_, components_.database, components_.table, inMemory_,
                       password_, tableName_, "ExternalDb");
    TZEMTable& table = *components_.table;
    if (fillDefs) {
        table.AdvFieldDefs().Clear();
        // The parsed definitions are only read, so they remain available for another execution.
        for (const auto& def : fieldDefs_) def->ApplyTo(*table.AdvFieldDefs().Add());
    }
    return table;
}

void TZEMDDLTableManipulation::FreeTable() {
    components_.Free();
}

void TZEMDDLTableManipulation::MakeIndexDefinitions(TZEMTable& table) const {
    table.IndexDefs().Clear();
    for (const TSQLIndexEntry& entry : indexes_) {
        std::vector<std::string> names, descending, caseInsensitive;
        for (const TSQLIndexColumn& column : entry.Columns) {
            // Fields lists every column, the other two lists only those with the flag: (a DESC, b
            // NOCASE) gives a,b with a descending and b case-insensitive.
            names.push_back(column.Name);
            if (column.Descending) descending.push_back(column.Name);
            if (column.CaseInsensitive) caseInsensitive.push_back(column.Name);
        }
        std::string name = entry.Name;
        if (name.empty()) {
            // Unnamed indexes are named after their kind and columns: a primary key on a and b
            // becomes C_PK$a$b, a unique index on a C_Unique$a and a plain one i$a. Order words do
            // not enter the name.
            name = entry.Primary ? "C_PK" : entry.Unique ? "C_Unique" : "i";
            for (const std::string& column : names) name += "$" + column;
        }
        // The same definition goes into both lists, as this method serves the creation of a table
        // as well as its restructuring.
        for (TZEMAdvIndexDefs* defs : {&table.AdvIndexDefs, &table.RestructureIndexDefs}) {
            TZEMAdvIndexDef* def = defs->Add();
            def->Name = name;
            def->Fields = Joined(names, ',');
            def->DescFields = Joined(descending, ',');
            def->CaseInsFields = Joined(caseInsensitive, ',');
            def->Options = static_cast<std::uint8_t>((entry.Primary ? ixPrimary : 0) |
                                                     (entry.Unique ? ixUnique : 0));
        }
    }
}

}  // namespace orlo::engine
