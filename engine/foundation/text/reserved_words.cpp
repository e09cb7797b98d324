/*
 * Finds the position of a reserved word in a fixed list, whatever the case of its ASCII letters. A
 * lookup folds the text to upper case in a small stack buffer and asks a hash map, which the first
 * lookup to get that far fills from the list. The position in the list is the result, so inserting
 * or moving a word changes the numbers of those after it. Entries must be in upper case, or the
 * folded text could never equal them.
 */
#include "engine/foundation/text/reserved_words.h"

#include <unordered_map>

namespace orlo::engine {

// clang-format off
const std::array<std::string_view, kReservedWordCount> kReservedWords = {
    // 0 to 9
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS",
    // 10 to 19
    "ASC", "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH",
    // 20 to 29
    "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",
    // 30 to 39
    "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT",
    // 40 to 49
    "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    // 50 to 59
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    // 60 to 69
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN",
    // 70 to 79
    "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE",
    // 80 to 89
    "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND",
    // 90 to 99
    "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOUR",
    // 100 to 109
    "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT",
    // 110 to 119
    "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST",
    // 120 to 129
    "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN",
    // 130 to 139
    "MINUS", "MINUTE", "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO",
    // 140 to 149
    "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION",
    // 150 to 159
    "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE",
    // 160 to 169
    "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
    // 170 to 179
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT",
    // 180 to 189
    "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR",
    // 190 to 199
    "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR",
    // 200 to 209
    "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION",
    // 210 to 219
    "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR",
    // 220 to 229
    "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE",
    // 230 to 239
    "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    // 240 to 249
    "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE", "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT",
    // 250 to 259
    "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "STARTVALUE", "RENAME",
    // 260 to 269
    "START", "FLUSH", "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN",
    // 270 to 279
    "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN",
    // 280 to 289
    "SIN", "SQR", "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS",
    // 290 to 291
    "RNDDOWN", "RNDUP",
};
// clang-format on

namespace {

// Both the size of the folding buffer and the limit above which a text is rejected unread. A
// longer word added to the list would not be found until this is raised to its length.
constexpr std::size_t kLongestWord = 24;  // BLOBCOMPRESSIONALGORITHM

// Words to indexes; every entry is distinct, so this gives the first equal entry.
const std::unordered_map<std::string_view, std::int32_t>& WordIndex() {
    // Initialisation of a local static runs once even when several threads arrive together;
    // afterwards the map is only read, so lookups need no lock.
    static const auto* const index = [] {
        // Never deleted, so the map still answers when static objects are being destroyed at exit.
        auto* map = new std::unordered_map<std::string_view, std::int32_t>;
        // The keys are views of the string literals in the list, which live as long as the
        // program, so no text is copied.
        for (std::int32_t i = 0; i < kReservedWordCount; ++i) map->emplace(kReservedWords[i], i);
        return map;
    }();
    return *index;
}

}  // namespace

// Returns the index in kReservedWords, or -1 for a text that is not reserved. Index 0 is a real
// word, so callers must test against -1 and not against zero. For example, "add" folds to "ADD"
// and gives 2.
std::int32_t FindReservedWord(std::string_view text) {
    // The length check must come before the loop, which writes one byte to the buffer for each
    // character of the text.
    if (text.empty() || text.size() > kLongestWord) return -1;
    char upper[kLongestWord];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a to z are folded, independent of the C locale. Digits, underscores, hyphens and
        // bytes from 0x80 up pass unchanged, so "end-exec" becomes "END-EXEC" and is found at 74.
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const auto& index = WordIndex();
    // The buffer has no terminating zero, so the view carries the length. It is needed only during
    // the search, as the map stores nothing from it.
    const auto found = index.find(std::string_view(upper, text.size()));
    return found == index.end() ? -1 : found->second;
}

}  // namespace orlo::engine
