// The grammar's productions. Depth bounds: expressions and conditions stop nesting at
// depth 3, subqueries and derived tables at depth 2; a nested query saves and restores
// the enclosing FROM scope, so its column references may also reach outward (correlation).
#include "fuzz/sql_generator.h"

#include <utility>

namespace orlo::fuzz {

namespace {

// Each nested piece is asked for with depth + 1. At this depth Expression and Condition use only
// columns, literals and comparisons, so the recursion ends: a sum made by Expression(2) has two
// operands from Expression(3), and these are leaves.
constexpr int kMaxDepth = 3;

// Used only by Token, which gives single words without regard to grammar. A word here needs no
// production of its own.
const std::vector<const char*> kKeywords = {
    "SELECT",      "FROM",      "WHERE",    "GROUP",    "BY",
    "HAVING",      "ORDER",     "ASC",      "DESC",     "UNION",
    "ALL",         "INTERSECT", "EXCEPT",   "MINUS",    "CORRESPONDING",
    "DISTINCT",    "TOP",       "INTO",     "MEMORY",   "IMMEDIATE",
    "JOIN",        "INNER",     "LEFT",     "RIGHT",    "FULL",
    "OUTER",       "CROSS",     "NATURAL",  "ON",       "USING",
    "AS",          "AND",       "OR",       "NOT",      "NULL",
    "IS",          "IN",        "BETWEEN",  "LIKE",     "ESCAPE",
    "EXISTS",      "ANY",       "SOME",     "CASE",     "WHEN",
    "THEN",        "ELSE",      "END",      "CAST",     "INSERT",
    "VALUES",      "UPDATE",    "SET",      "DELETE",   "CREATE",
    "TABLE",       "INDEX",     "UNIQUE",   "PRIMARY",  "KEY",
    "DROP",        "ALTER",     "ADD",      "MODIFY",   "RENAME",
    "TO",          "COLUMN",    "TRUNCATE", "IF",       "START",
    "TRANSACTION", "COMMIT",    "ROLLBACK", "FLUSH",    "WORK",
    "DEFAULT",     "PASSWORD",  "TRUE",     "FALSE",    "UNKNOWN",
    "EXTRACT",     "YEAR",      "MONTH",    "DAY",      "HOUR",
    "MINUTE",      "SECOND",    "FOR",      "POSITION", "SUBSTRING",
    "TRIM",        "LEADING",   "TRAILING", "BOTH"};

// The bare :P has no number, unlike the parameters :P0 to :P2 that Expression writes.
const std::vector<const char*> kSymbols = {"(",  ")", ",",  ".", "*",  "+",  "-", "/", "=",
                                           "<>", "<", "<=", ">", ">=", "||", ";", "?", ":P"};

// Chosen around limits as well as for matches. 2147483647 is the largest 32-bit integer and its
// neighbour just misses; the 19-digit pair are the 64-bit ends, and the 20-digit number fits
// neither. 1E400 is past a double's range. 'tea', 'PC1', 'ann' and 'B-1' occur in the fixture
// rows, so comparisons can succeed, and the 52-letter-and-digit string is longer than the
// VARCHAR(20) below.
const std::vector<const char*> kLiterals = {
    "0",
    "1",
    "-1",
    "2",
    "3",
    "5",
    "10",
    "100",
    "2147483647",
    "2147483648",
    "-2147483649",
    "9223372036854775807",
    "-9223372036854775808",
    "99999999999999999999",
    "0.5",
    "2.5",
    "-1.25",
    "1e308",
    "1e-308",
    "1E400",
    ".5",
    "3.14159",
    "NULL",
    "TRUE",
    "FALSE",
    "''",
    "'a'",
    "'tea'",
    "'PC1'",
    "'ann'",
    "'B-1'",
    "'*'",
    "'%a%'",
    "'_'",
    "'2026-12-01'",
    "'2026-12-01 10:00:00'",
    "'10:00:00'",
    "'x''y'",
    "'abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnop'",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "NOW",
    "SYSDATE",
    "TIMESTAMP '2026-12-01 10:00:00'",
    "DATE '2026-12-01'",
    "TIME '10:00:00'",
    "ROWNUM"};

// Used for casts and for column definitions alike. The last two entries are a zero and a very
// large length, meant to meet the length checks rather than to succeed each time.
const std::vector<const char*> kTypes = {"INTEGER",
                                         "SMALLINT",
                                         "SHORTINT",
                                         "LARGEINT",
                                         "BYTE",
                                         "WORD",
                                         "CARDINAL",
                                         "FLOAT",
                                         "DOUBLE",
                                         "CURRENCY",
                                         "DECIMAL(10,2)",
                                         "NUMERIC(5)",
                                         "LOGICAL",
                                         "BOOLEAN",
                                         "DATE",
                                         "TIME",
                                         "DATETIME",
                                         "TIMESTAMP",
                                         "VARCHAR(20)",
                                         "CHAR(3)",
                                         "STRING(1)",
                                         "WIDESTRING(10)",
                                         "BLOB",
                                         "MEMO",
                                         "CLOB",
                                         "VARBYTES(8)",
                                         "BYTES(4)",
                                         "GUID",
                                         "AUTOINC",
                                         "AUTOINC(INCREMENT 5, NOMAXVALUE)",
                                         "AUTOINCLARGEINT",
                                         "VARCHAR(0)",
                                         "VARCHAR(100000)"};

// Function writes each of these with exactly one argument, so a function that needs a second one
// has its own case there.
const std::vector<const char*> kFunctions1 = {
    "ABS",  "CEIL",  "FLOOR", "SIGN",  "SQRT", "SQR",       "EXP",        "LOG",
    "SIN",  "COS",   "ASIN",  "ATAN",  "ACOS", "LENGTH",    "LOWER",      "UPPER",
    "TRIM", "LTRIM", "RTRIM", "ROUND", "RAND", "MIMETOBIN", "LASTAUTOINC"};

const std::vector<const char*> kAggregates = {"COUNT", "SUM", "AVG", "MIN", "MAX"};

const std::vector<const char*> kComparisons = {"=", "<>", "<", "<=", ">", ">="};

const std::vector<const char*> kArithmetic = {"+", "-", "*", "/", "||"};

// FromList decides by the text whether a condition follows: an entry containing CROSS or NATURAL
// gets none, the others get ON or USING. A new join without a condition must contain one of these
// words.
const std::vector<const char*> kJoins = {
    "JOIN",       "INNER JOIN",       "LEFT JOIN",        "LEFT OUTER JOIN",
    "RIGHT JOIN", "RIGHT OUTER JOIN", "FULL JOIN",        "FULL OUTER JOIN",
    "CROSS JOIN", "NATURAL JOIN",     "NATURAL LEFT JOIN"};

// Each entry is put whole between two selects. The last one names a fixed column, BILLNO, which
// several of the tables share but a random select list need not contain.
const std::vector<const char*> kSetOperators = {
    "UNION",  "UNION ALL", "INTERSECT",           "INTERSECT ALL",
    "EXCEPT", "MINUS",     "UNION CORRESPONDING", "UNION ALL CORRESPONDING BY (BILLNO)"};

}  // namespace

// The order matters, as SomeTable favours the first three entries. The list is static because
// scope entries keep pointers into it. ORDER is a keyword, so that column is written in brackets.
// F1 and F2 are the tables that Definition creates, alters and drops.
const std::vector<SqlGenerator::Table>& SqlGenerator::Tables() {
    static const std::vector<Table> tables = {
        {"BILL",
         {"BILLNO", "BILLNAME", "USERNAME", "PTIME", "VAT", "VAT1", "VAT2", "RATE", "CURRENCY2"}},
        {"BILLITEM", {"BILLNO", "ITEM", "ITEMTYPE", "REFNR", "NUMBER", "PRICE", "VAT"}},
        {"TRANSACTION",
         {"TID", "USERNAME", "COMPUTER", "LOGIN", "LOGOUT", "DURATION", "PRICE", "DISCOUNT", "NOTE",
          "BILLNO", "CUSTOMERNAME"}},
        {"COMPUTER", {"CNAME", "CSTATE"}},
        {"CONFIG", {"CKEY", "CVALUE"}},
        {"PRICELIST", {"CATEGORY", "ITEM", "ABBREV", "PRICE", "VAT", "[ORDER]", "CLIENT"}},
        {"BILLPAYMENT", {"BILLNO", "PORDER", "PAYMENT", "AMOUNT"}},
        {"CARD", {"CID", "CREATED", "DESCRIPTION", "AMOUNT", "BALANCE", "HOLDER", "NOTE"}},
        {"F1", {"A", "B", "C"}},
        {"F2", {"A", "D"}},
    };
    return tables;
}

// Half the picks come from the first three tables, and the other half from all ten, which include
// those three again; so each of the three has a chance of 1/6 + 1/20, and each other table 1/20.
const SqlGenerator::Table& SqlGenerator::SomeTable() {
    // The bills, their items and the sessions are the tables the console queries most.
    return random_.OneIn(2) ? Tables()[random_.Below(3)] : random_.Pick(Tables());
}

// One word for use at any place in a text. Keywords take two of the five draws, while symbols,
// literals and columns take one each.
std::string SqlGenerator::Token() {
    switch (random_.Below(5)) {
        case 0:
            return random_.Pick(kSymbols);
        case 1:
            return random_.Pick(kLiterals);
        case 2:
            return Column();
        default:
            return random_.Pick(kKeywords);
    }
}

std::string SqlGenerator::Literal() {
    return random_.Pick(kLiterals);
}

std::string SqlGenerator::TypeName() {
    return random_.Pick(kTypes);
}

std::string SqlGenerator::Comparison() {
    return random_.Pick(kComparisons);
}

// Usually names a column of a table in scope, so that the statement has a chance to pass name
// resolution. One time in twelve, or with an empty scope, it takes a column of any table, which
// the query may not know.
std::string SqlGenerator::Column() {
    if (scope_.empty() || random_.OneIn(12)) {
        const Table& table = SomeTable();
        return random_.Pick(table.columns);
    }
    // The scope also holds the tables of enclosing queries, so inside a subquery this pick can
    // make a correlated reference.
    const Scoped& scoped = random_.Pick(scope_);
    const std::string column = random_.Pick(scoped.table->columns);
    // Leaving out the qualifier one time in three gives names that are ambiguous when two tables
    // in scope share them, such as BILLNO in BILL and BILLITEM.
    if (scoped.qualifier.empty() || random_.OneIn(3)) return column;
    return scoped.qualifier + "." + column;
}

// The first argument is made before the form is chosen, and each form places it. Arguments go one
// level deeper than the call, so at depth 2 they are plain columns or literals.
std::string SqlGenerator::Function(int depth) {
    const std::string e = Expression(depth + 1);
    switch (random_.Below(12)) {
        case 0:
            return "CAST(" + e + " AS " + TypeName() + ")";
        case 1:
            return "EXTRACT(" +
                   std::string(random_.Pick(std::vector<const char*>{"YEAR", "MONTH", "DAY", "HOUR",
                                                                     "MINUTE", "SECOND"})) +
                   " FROM " + e + ")";
        case 2:
            // Covers both spellings of the arguments, with FROM or with a comma, each with or
            // without a FOR length; the comma form with FOR mixes the two.
            return "SUBSTRING(" + e + (random_.OneIn(2) ? " FROM " : ", ") + Expression(depth + 1) +
                   (random_.OneIn(2) ? "" : " FOR " + Literal()) + ")";
        case 3:
            return "POS(" + e + ", " + Expression(depth + 1) + ")";
        case 4:
            return "POSITION(" + e + " IN " + Expression(depth + 1) + ")";
        case 5:
            // The number of digits is any literal, so it may be negative, huge or a string.
            return "ROUND(" + e + ", " + Literal() +
                   (random_.OneIn(2) ? ""
                                     : ", " + std::string(random_.Pick(std::vector<const char*>{
                                                  "HALFEVEN", "HALFUP", "RNDDOWN", "RNDUP"}))) +
                   ")";
        case 6:
            return "COALESCE(" + e + ", " + Expression(depth + 1) + ")";
        case 7:
            return "POWER(" + e + ", " + Literal() + ")";
        case 8:
            return "TOSTRING(" + e + (random_.OneIn(2) ? "" : ", 'YYYY-MM-DD HH:NN:SS'") + ")";
        case 9:
            return "TODATE(" + e + ", 'DD.MM.YYYY')";
        case 10:
            // The keyword form of TRIM; the one-argument form comes from the list used by the
            // default case.
            return "TRIM(" +
                   std::string(
                       random_.Pick(std::vector<const char*>{"LEADING", "TRAILING", "BOTH"})) +
                   " 'a' FROM " + e + ")";
        default:
            return std::string(random_.Pick(kFunctions1)) + "(" + e + ")";
    }
}

// The draw is weighted by repeated cases: of fourteen, three give a column, two a literal and two
// a binary operation, so most trees stay small before the depth limit applies.
std::string SqlGenerator::Expression(int depth) {
    if (depth >= kMaxDepth) return random_.OneIn(2) ? Column() : Literal();
    switch (random_.Below(14)) {
        case 0:
        case 1:
        case 2:
            return Column();
        case 3:
        case 4:
            return Literal();
        case 5:
        case 6:
            return Expression(depth + 1) + " " + random_.Pick(kArithmetic) + " " +
                   Expression(depth + 1);
        case 7:
            // The sign is put before the operand without a space or parentheses, so an operand
            // such as -1 gives two minus signs in a row, which SQL commonly reads as the start of
            // a comment.
            return "-" + Expression(depth + 1);
        case 8:
            return "(" + Expression(depth + 1) + ")";
        case 9:
            return Function(depth);
        case 10:
            // Gives both forms of CASE: a searched one with a condition after WHEN, or a simple
            // one that compares an expression with a literal. ELSE is left out half the time, so
            // no branch may apply.
            return "CASE " +
                   (random_.OneIn(2) ? "WHEN " + Condition(depth + 1)
                                     : Expression(depth + 1) + " WHEN " + Literal()) +
                   " THEN " + Expression(depth + 1) +
                   (random_.OneIn(2) ? "" : " ELSE " + Expression(depth + 1)) + " END";
        case 11:
            // The argument is asked for at the depth limit, so it is a column or a literal and
            // aggregates are not nested in one another. DISTINCT and the star are drawn
            // independently and can meet, as in SUM(DISTINCT *).
            return std::string(random_.Pick(kAggregates)) + "(" +
                   (random_.OneIn(4) ? "DISTINCT " : "") +
                   (random_.OneIn(5) ? std::string("*") : Expression(kMaxDepth)) + ")";
        case 12:
            // A subquery is allowed from depths 0 and 1 only, giving queries at depth 1 or 2;
            // deeper, the same draw gives a column.
            if (depth < 2) return "(" + Query(depth + 1) + ")";
            return Column();
        default:
            // One of the parameters :P0 to :P2, a third of the time; no value is given for it
            // here.
            return random_.OneIn(3) ? ":P" + std::to_string(random_.Below(3)) : Literal();
    }
}

std::string SqlGenerator::Condition(int depth) {
    // The leaf: one column compared with one literal, with no further nesting.
    if (depth >= kMaxDepth) return Column() + " " + Comparison() + " " + Literal();
    const std::string e = Expression(depth + 1);
    // Drawn once for all forms, though only those with an optional NOT use it.
    const std::string no = random_.OneIn(3) ? "NOT " : "";
    switch (random_.Below(13)) {
        case 0:
        case 1:
        case 2:
            return e + " " + Comparison() + " " + Expression(depth + 1);
        case 3:
            // Written without parentheses, so when the parts contain OR or AND themselves, the
            // parser's precedence decides the grouping, not the tree that was generated here.
            return Condition(depth + 1) + " AND " + Condition(depth + 1);
        case 4:
            return Condition(depth + 1) + " OR " + Condition(depth + 1);
        case 5:
            return "NOT (" + Condition(depth + 1) + ")";
        case 6:
            return e + " " + no + "BETWEEN " + Literal() + " AND " + Expression(depth + 1);
        case 7: {
            std::string list = Literal();
            // Adds zero to three literals to the first, so the list has one to four entries and is
            // never empty.
            for (std::size_t i = random_.Below(4); i > 0; --i) list += ", " + Literal();
            return e + " " + no + "IN (" + list + ")";
        }
        case 8:
            return e + " IS " + no + "NULL";
        case 9:
            // The C++ escape yields a single backslash between the quotes. The pattern is any
            // literal, so it can be a number or NULL as well as '%a%'.
            return e + " " + no + "LIKE " + Literal() + (random_.OneIn(4) ? " ESCAPE '\\'" : "");
        case 10:
            if (depth < 2) return no + "EXISTS (" + Query(depth + 1) + ")";
            return e + " IS NULL";
        case 11:
            if (depth < 2) {
                // An empty quantifier stands for the IN form. With ANY, SOME or ALL a comparison
                // goes before the quantifier, and the optional NOT is not used.
                const char* quantifier =
                    random_.Pick(std::vector<const char*>{"", "ANY ", "SOME ", "ALL "});
                return e +
                       (*quantifier ? " " + Comparison() + " " + quantifier : " " + no + "IN ") +
                       "(" + Query(depth + 1) + ")";
            }
            return e + " = " + Literal();
        default:
            return "(" + Condition(depth + 1) + ")";
    }
}

// Writes one entry of a FROM list and adds it to the scope, where it stays until the enclosing
// Select cuts the scope back. Text written after this call can therefore name the table's columns.
std::string SqlGenerator::TableReference(int depth) {
    if (depth < 2 && random_.OneIn(6)) {
        // A derived table: its own scope, seen outside only through its alias.
        std::vector<Scoped> outer = std::move(scope_);
        // A moved-from vector has no guaranteed contents, so it is cleared explicitly before the
        // inner select starts with an empty scope.
        scope_.clear();
        std::string text = "(" + Select(depth + 1, false) + ")";
        scope_ = std::move(outer);
        // The alias is numbered by the current scope size, so it differs from those already in
        // scope: the third entry becomes D2. None of the tables' names begins with D, so the
        // aliases made below cannot clash with it.
        const std::string alias = "D" + std::to_string(scope_.size());
        // The inner select list is random, so these are only likely column names, and a reference
        // may miss. The object is static because the scope keeps a pointer to it.
        static const Table derived = {"D", {"BILLNO", "ITEM", "PRICE", "A"}};
        scope_.push_back({&derived, alias});
        return text + " " + alias;
    }
    const Table& table = SomeTable();
    std::string text = random_.OneIn(10) ? "MEMORY " : "";
    text += table.name;
    std::string qualifier = table.name;
    if (random_.OneIn(2)) {
        // First letter plus scope size, so BILL as the second entry becomes B1. With an alias,
        // that alone is stored as the qualifier, and columns are no longer written with the
        // table's own name.
        qualifier = std::string(1, table.name[0]) + std::to_string(scope_.size());
        text += (random_.OneIn(2) ? " AS " : " ") + qualifier;
    }
    scope_.push_back({&table, qualifier});
    return text;
}

std::string SqlGenerator::FromList(int depth) {
    std::string text = TableReference(depth);
    // Zero to two more tables follow the first, joined by a comma or by a join.
    for (std::size_t more = random_.Below(3); more > 0; --more) {
        if (random_.OneIn(3)) {
            text += ", " + TableReference(depth);
            continue;
        }
        const std::string join = random_.Pick(kJoins);
        // The reference is added in a statement of its own, before the condition is made, so the
        // ON below can name the table just joined.
        text += " " + join + " " + TableReference(depth);
        if (join.find("CROSS") != std::string::npos || join.find("NATURAL") != std::string::npos)
            continue;
        if (random_.OneIn(4)) {
            // scope_.back() is the table just joined, so the column exists on the right side; the
            // left side may lack it.
            text += " USING (" + std::string(random_.Pick(scope_.back().table->columns)) + ")";
        } else {
            text += " ON " + Condition(depth + 1);
        }
    }
    return text;
}

// Works on the scope as it stands, so the FROM list must be made first.
std::string SqlGenerator::SelectList(int depth) {
    if (random_.OneIn(5)) return "*";
    std::string text;
    for (std::size_t items = 1 + random_.Below(4); items > 0; --items) {
        if (!text.empty()) text += ", ";
        // The star may belong to an enclosing query's table, as the scope holds those too.
        if (random_.OneIn(8) && !scope_.empty()) {
            text += random_.Pick(scope_).qualifier + ".*";
            continue;
        }
        text += Expression(depth + 1);
        // Only four names are possible, so two items of one list can receive the same alias.
        if (random_.OneIn(3)) text += " AS X" + std::to_string(random_.Below(4));
    }
    return text;
}

// Expects the enclosing queries' tables in the scope and leaves it just as found. allowInto is
// false for nested selects, for the right side of a set operation and for the select of an INSERT.
std::string SqlGenerator::Select(int depth, bool allowInto) {
    // The select list is written after FROM is known, so its columns name FROM's tables.
    const std::size_t outerSize = scope_.size();
    const std::string from = FromList(depth);
    std::string text = "SELECT ";
    if (random_.OneIn(5)) text += "DISTINCT ";
    if (random_.OneIn(6)) {
        // Writes TOP 0 to 4, sometimes with a second number from 0 to 3. Zero is a wanted case: a
        // query that may return no rows.
        text += "TOP " + std::to_string(random_.Below(5)) +
                (random_.OneIn(2) ? "" : ", " + std::to_string(random_.Below(4))) + " ";
    }
    text += SelectList(depth);
    if (allowInto && random_.OneIn(10)) {
        text += random_.OneIn(2) ? " INTO MEMORY M1" : " INTO F9";
    }
    text += " FROM " + from;
    if (random_.OneIn(2)) text += " WHERE " + Condition(depth + 1);
    // The select list was written before the grouping is chosen, so it often has columns that are
    // not grouped.
    if (random_.OneIn(4)) {
        text += " GROUP BY " + Column();
        if (random_.OneIn(2)) text += ", " + Column();
        if (random_.OneIn(2)) text += " HAVING " + Condition(depth + 1);
    }
    // Only an outermost select is ordered. A position runs from 1 to 3, so it can lie past the end
    // of a shorter select list.
    if (depth == 0 && random_.OneIn(3)) {
        text += " ORDER BY " +
                (random_.OneIn(2) ? std::to_string(1 + random_.Below(3)) : Column()) +
                (random_.OneIn(2) ? " DESC" : "");
    }
    // Drops just the tables this FROM added; the entries of the enclosing queries lie before them
    // and remain.
    scope_.resize(outerSize);
    return text;
}

// One select in five is joined with a second. Each builds its own FROM, as the first has removed
// its tables from the scope by then, and nothing makes their column counts agree.
std::string SqlGenerator::Query(int depth) {
    std::string text = Select(depth, depth == 0);
    if (random_.OneIn(5))
        text += " " + std::string(random_.Pick(kSetOperators)) + " " + Select(depth, false);
    return text;
}

// Text to put after an existing statement, not a statement by itself. It does not read that
// statement: columns come from whatever is in scope, or from any table when nothing is.
std::string SqlGenerator::Continuation() {
    switch (random_.Below(8)) {
        case 0:
            return "WHERE " + Condition();
        case 1:
            return "AND " + Condition();
        case 2:
            return "ORDER BY " + Column() + (random_.OneIn(2) ? " DESC" : "");
        case 3:
            return "GROUP BY " + Column() + " HAVING " + Condition();
        case 4:
            return random_.Pick(kJoins) + std::string(" ") + TableReference(0) + " ON " +
                   Condition();
        case 5:
            // Starts at depth 1, so the added select has neither INTO nor ORDER BY.
            return random_.Pick(kSetOperators) + std::string(" ") + Select(1, false);
        case 6:
            return ", " + Expression();
        default:
            // Begins a second statement in the same text. Statement does not call Continuation, so
            // this adds just one.
            return "; " + Statement();
    }
}

std::string SqlGenerator::Insert() {
    const Table& table = SomeTable();
    std::string text = "INSERT INTO " + std::string(table.name);
    std::size_t width = table.columns.size();
    // Half the time a column list is written: the first width columns in table order, from one up
    // to all of them. Without it, width remains the table's full column count.
    if (random_.OneIn(2)) {
        width = 1 + random_.Below(table.columns.size());
        text += " (";
        for (std::size_t i = 0; i < width; ++i)
            text += (i ? ", " : "") + std::string(table.columns[i]);
        text += ")";
    }
    // The select's column count is not matched to width, so many of these inserts test the count
    // check.
    if (random_.OneIn(4)) return text + " " + Select(1, false);
    text += " VALUES ";
    for (std::size_t rows = 1 + random_.Below(3); rows > 0; --rows) {
        text += "(";
        // Now and then a row one value short or long.
        const std::size_t values = random_.OneIn(10) ? width + 1 - random_.Below(2) : width;
        // Depth 2 leaves room for one operation or call but for no subquery. No FROM is in scope
        // when Statement starts the insert, so a column here comes from any table.
        for (std::size_t i = 0; i < values; ++i) text += (i ? ", " : "") + Expression(2);
        text += rows > 1 ? "), " : ")";
    }
    return text;
}

std::string SqlGenerator::Update() {
    const Table& table = SomeTable();
    // The table is put in scope under its own name, so that SET, WHERE and subqueries in them can
    // refer to it; the pop at the end removes it again.
    scope_.push_back({&table, table.name});
    std::string text = "UPDATE " + std::string(table.name) + " SET ";
    // One or two assignments. The column is drawn anew each time, so both can set the same one.
    for (std::size_t sets = 1 + random_.Below(2); sets > 0; --sets) {
        text += std::string(random_.Pick(table.columns)) + " = " + Expression(1);
        if (sets > 1) text += ", ";
    }
    // Two out of three updates have a condition; the others change the whole table.
    if (random_.OneIn(3) == false) text += " WHERE " + Condition(1);
    scope_.pop_back();
    return text;
}

std::string SqlGenerator::Delete() {
    const Table& table = SomeTable();
    scope_.push_back({&table, table.name});
    std::string text = "DELETE FROM " + std::string(table.name);
    // Three out of four deletions have a condition. Starting at depth 1 still permits one level of
    // subquery, which can be correlated with this table.
    if (!random_.OneIn(4)) text += " WHERE " + Condition(1);
    scope_.pop_back();
    return text;
}

// Name, type and up to two options, drawn independently: the options can repeat or contradict each
// other, such as NULL with PRIMARY KEY, or not fit the type.
std::string SqlGenerator::ColumnDefinition() {
    static const std::vector<const char*> options = {"NOT NULL",
                                                     "NULL",
                                                     "DEFAULT 2",
                                                     "DEFAULT 'x'",
                                                     "DEFAULT ''",
                                                     "DEFAULT NOW",
                                                     "DEFAULT 1+1",
                                                     "MINVALUE 0",
                                                     "MAXVALUE 100",
                                                     "MINVALUE -5",
                                                     "MAXVALUE 2.5",
                                                     "NOMINVALUE",
                                                     "PRIMARY KEY",
                                                     "UNIQUE",
                                                     "BLOBCOMPRESSIONALGORITHM ZLIB",
                                                     "BLOBBLOCKSIZE 512",
                                                     "BLOBCOMPRESSIONMODE 9"};
    std::string text =
        std::string(random_.Pick(std::vector<const char*>{"A", "B", "C", "D", "E"})) + " " +
        TypeName();
    for (std::size_t n = random_.Below(3); n > 0; --n)
        text += std::string(" ") + random_.Pick(options);
    return text;
}

std::string SqlGenerator::Definition() {
    // Tables are created, altered, renamed and dropped only under these two names. Index changes
    // and TRUNCATE take any table instead.
    const std::string f = random_.OneIn(2) ? "F1" : "F2";
    switch (random_.Below(10)) {
        case 0:
        case 1: {
            std::string text = "CREATE TABLE " +
                               std::string(random_.OneIn(3) ? "IF NOT EXISTS " : "") + f + " (" +
                               ColumnDefinition();
            for (std::size_t n = random_.Below(3); n > 0; --n) text += ", " + ColumnDefinition();
            // The keys name columns A and B whether or not the random definitions include them, so
            // some of these statements fail on an unknown column.
            if (random_.OneIn(2)) text += ", PRIMARY KEY PK (A)";
            if (random_.OneIn(3)) text += ", INDEX IB (B DESC NOCASE)";
            return text + ")";
        }
        case 2:
            return "DROP TABLE " + std::string(random_.OneIn(2) ? "IF EXISTS " : "") + f;
        case 3:
            // Index names run from I0 to I2, the same range as in DROP INDEX, so a later drop can
            // hit an index made earlier. The column is drawn apart from the table and may not
            // belong to it.
            return "CREATE " + std::string(random_.OneIn(2) ? "UNIQUE " : "") + "INDEX I" +
                   std::to_string(random_.Below(3)) + " ON " + SomeTable().name + " (" + Column() +
                   (random_.OneIn(2) ? " DESC" : "") + ")";
        case 4:
            return "DROP INDEX " + std::string(SomeTable().name) + ".I" +
                   std::to_string(random_.Below(3));
        case 5:
            return "ALTER TABLE " + f + " ADD (" + ColumnDefinition() + ")";
        case 6:
            return "ALTER TABLE " + f +
                   (random_.OneIn(2) ? " DROP (" + std::string("B") + ")"
                                     : " MODIFY (" + ColumnDefinition() + ")");
        case 7:
            // The new name is F1 or F2 as well, so the rename can meet an existing table or the
            // table's own name.
            return random_.OneIn(2)
                       ? "RENAME TABLE " + f + " TO F" + std::to_string(1 + random_.Below(2))
                       : "ALTER TABLE " + f + " RENAME COLUMN A TO D";
        case 8:
            return "TRUNCATE TABLE " + std::string(SomeTable().name);
        default:
            // Transaction statements are drawn singly, so a COMMIT or ROLLBACK can come without a
            // START TRANSACTION before it.
            return random_.Pick(std::vector<const char*>{"START TRANSACTION", "COMMIT",
                                                         "COMMIT WORK FLUSH", "ROLLBACK"});
    }
}

std::string SqlGenerator::Statement() {
    // Needed because Continuation's join leaves its table in scope; without this, the next
    // statement would name columns of a table it does not contain.
    scope_.clear();
    // Four of ten draws are queries, one each INSERT, UPDATE and DELETE, and three are definitions
    // or transaction statements.
    switch (random_.Below(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return Query();
        case 4:
            return Insert();
        case 5:
            return Update();
        case 6:
            return Delete();
        default:
            return Definition();
    }
}

}  // namespace orlo::fuzz
