// TZEMSQLSelect: the clause grammar of a query specification and the builder of its
// operator tree (FROM, WHERE placement, grouping, select list, HAVING, ORDER BY, TOP).
#include "engine/sql/statements/sql_select.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "engine/components/framework/names.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/kept_tree.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/operators/ao_table_expr.h"
#include "engine/sql/operators/ao_top_row_count.h"
#include "engine/sql/parsing/kept_parses.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/sql_union.h"

namespace orlo::engine {
namespace {

// Holds each keyword the grammar tests as the number FindReservedWord gives for its spelling, so
// the parser hands IsWord a number and does not look the word up again at each test. A keyword
// added to the grammar needs a member here.
struct Words {
    static std::int32_t Of(const char* word) { return FindReservedWord(word); }
    const std::int32_t Select = Of("SELECT"), All = Of("ALL"), Distinct = Of("DISTINCT"),
                       Top = Of("TOP"), As = Of("AS"), Into = Of("INTO"), Memory = Of("MEMORY"),
                       Immediate = Of("IMMEDIATE"), From = Of("FROM"), Where = Of("WHERE"),
                       Group = Of("GROUP"), By = Of("BY"), Having = Of("HAVING"),
                       Order = Of("ORDER"), Password = Of("PASSWORD"), Cross = Of("CROSS"),
                       Natural = Of("NATURAL"), Inner = Of("INNER"), Left = Of("LEFT"),
                       Right = Of("RIGHT"), Full = Of("FULL"), Outer = Of("OUTER"),
                       Join = Of("JOIN"), On = Of("ON"), Using = Of("USING");
};

// The table is a function-local static, filled at the first call and shared by all statements
// afterwards. Filling it then, not at program start, keeps it independent of the order in which
// other files' globals are initialised.
const Words& W() {
    static const Words words;
    return words;
}

// A token that may start a table reference: a name, a reserved word, a parameter or "(".
bool StartsReference(const TToken& token) {
    return InTokenTypes(kTableReferenceTokens, token.TokenType);
}

// Decides whether a token after a select item is a pseudonym written without AS. Quoted and
// bracketed names pass whatever they hold. An unquoted one must start with a letter, an underscore
// or a non-ASCII byte, which keeps a symbol such as "*" from being taken. The cast to unsigned
// char matters, because isalpha is undefined for negative values.
bool IsPlainName(const TToken& token) {
    if (token.TokenType == tktQuotedString || token.TokenType == tktBracketedString) return true;
    if (token.TokenType != tktString || token.Text.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(token.Text[0]);
    return std::isalpha(first) || first == '_' || first >= 0x80;
}

[[noreturn]] void RaiseFound(std::int32_t code, const char* what, const TToken& token) {
    throw EZEMException::CreateFmt(code,
                                   std::string(what) + ", but '%s' found at line %d, column %d",
                                   token.Text, token.LineNum, token.ColumnNum);
}

bool IsOuter(std::uint8_t joinKind) {
    return joinKind == jkLeft || joinKind == jkRight || joinKind == jkFull;
}

// The smallest n from 1 with "field_n" used by no item of the qualifier as field name or
// pseudonym.
std::string RepeatedName(const std::vector<TZEMSelectListItem>& items, const std::string& tableName,
                         const std::string& fieldName) {
    // In SELECT id, id, id the first item keeps its name, the second gets id_1, and the third
    // finds id_1 in use as a pseudonym and gets id_2. Items written with another table qualifier
    // do not count. The search ends because the list is finite.
    for (std::int32_t n = 1;; ++n) {
        const std::string name = fieldName + "_" + std::to_string(n);
        const bool used = std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return SameText(item.TableName, tableName) &&
                   (SameText(item.FieldName, name) || SameText(item.Alias, name));
        });
        if (!used) return name;
    }
}

// Order is kept, so entry i of the left keys still pairs with entry i of the right keys when both
// lists reach the join.
TZEMFields KeyFields(const std::vector<std::pair<std::string, std::string>>& keys) {
    TZEMFields fields;
    for (const auto& [table, field] : keys) {
        TZEMSelectListItem item;
        item.TableName = table;
        item.FieldName = field;
        fields.Add(std::move(item));
    }
    return fields;
}

}  // namespace

TZEMSQLSelect::TZEMSQLSelect(TZEMLexer* lexer, TZEMQuery* query)
    : TZEMSQLCursorCommand(lexer, query) {}

TZEMSQLSelect::~TZEMSQLSelect() {
    // The tables of the tree close before the database components of the references go.
    Root.reset();
}

// ---- parsing ----

void TZEMSQLSelect::Parse() {
    GetCurrentToken();
    if (!IsWord(W().Select)) RaiseFound(30156, "SQL token expected", Token);
    Advance();
    if (IsWord(W().All) || IsWord(W().Distinct)) {
        Distinct = IsWord(W().Distinct);
        Advance();
    }
    if (IsWord(W().Top)) ParseTop();
    ParseSelectList();
    if (IsWord(W().Into)) ParseInto();
    CheckNotAtEnd();
    if (!IsWord(W().From)) RaiseTokenExpected(30184, "FROM", Token);
    ParseFrom();
    // Conditions are read after the select list is complete, because ParseResolvedCondition
    // resolves their names against its items. The ON conditions inside FROM rely on the same
    // order.
    if (IsWord(W().Where)) {
        NextToken();
        Where = ParseResolvedCondition();
    }
    if (IsWord(W().Group)) {
        Advance();
        if (!IsWord(W().By)) RaiseTokenExpected(30185, "BY", Token);
        Advance();
        ParseFieldList(GroupBy);
        GetCurrentToken();
    }
    if (IsWord(W().Having)) {
        NextToken();
        Having = ParseResolvedCondition();
    }
    if (IsWord(W().Order)) ParseOrderBy();
}

// Reads TOP count[, first]: TOP 10, 5 sets TopCount to 10 and TopFirst to 5. The builder takes a
// negative TopCount to mean that no TOP was given, so TOP 0 is still a limit. The two numbers have
// separate error codes.
void TZEMSQLSelect::ParseTop() {
    const char* message = "Integer expected, but '%s' found at line %d, column %d";
    // A number of TOP: an integer written or given as a parameter, within 32 bits.
    auto number = [&](std::int32_t code) {
        ReadNextToken(TokenTypes({tktInt, tktParameter}), code, message);
        const std::string text = TokenValueText(Token);
        std::int32_t value = 0;
        // from_chars skips no blanks and reports overflow, and the end test refuses trailing text.
        // So "12a", an empty parameter text and 2147483648 all raise the error, and no partly read
        // number is used.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) {
            RaiseAtToken(code, message, Token);
        }
        Advance();
        return value;
    };
    TopCount = number(30158);
    if (Token.TokenType == tktComma) TopFirst = number(30159);
}

void TZEMSQLSelect::ParseSelectList() {
    // A lone star sets SelectAll and leaves SelectList empty, so code that walks the list must
    // look at SelectAll first. A star qualified by a table, as in t.*, is an ordinary item with
    // IsStar set and may stand beside others.
    if (Token.TokenType == tktString && Token.Text == "*") {
        SelectAll = true;
        NextToken();
        return;
    }
    ParseSelectItem();
    while (Token.TokenType == tktComma) {
        Advance();
        ParseSelectItem();
    }
}

void TZEMSQLSelect::ParseSelectItem() {
    auto expression = std::make_unique<TZEMExpression>();
    expression->InMemory = InMemoryQuery();
    expression->ParseValueExpression(Query, Lexer);
    GetCurrentToken();
    if (expression->IsEmpty()) RaiseFound(30160, "Expression expected", Token);
    TZEMSelectListItem item;
    // After AS any token of kNameTokens is accepted and anything else is an error. Without AS the
    // name is optional, and IsPlainName leaves a comma or a reserved word such as FROM for the
    // caller.
    if (IsWord(W().As)) {
        ReadNextToken(kNameTokens, 30162,
                      "Field pseudonym expected, but '%s' found at line %d, column %d");
        item.Alias = Token.Text;
        NextToken();
    } else if (IsPlainName(Token)) {
        item.Alias = Token.Text;
        NextToken();
    }
    // Anything but a bare column keeps its expression tree and has no table or field name. A bare
    // column keeps just its names and drops the tree, which is what lets ScanProjection hand it
    // straight to the scan.
    if (!expression->IsFieldReference()) {
        item.IsExpression = true;
        item.Expression = std::move(expression);
        SelectList.push_back(std::move(item));
        return;
    }
    expression->GetFieldReference(item.TableName, item.FieldName);
    item.IsStar = item.FieldName == "*";
    // A column listed a second time under the same qualifier is turned into an expression, with a
    // generated pseudonym where none was written. That makes NeedsProjectionFirst put a projection
    // over a plain scan. Qualifiers are compared as written, so t.a and a do not count as
    // repeated.
    const bool repeated =
        !item.IsStar && std::any_of(SelectList.begin(), SelectList.end(), [&](const auto& other) {
            return !other.IsExpression && SameText(other.TableName, item.TableName) &&
                   SameText(other.FieldName, item.FieldName);
        });
    if (repeated) {
        item.IsExpression = true;
        item.Expression = std::move(expression);
        if (item.Alias.empty())
            item.Alias = RepeatedName(SelectList, item.TableName, item.FieldName);
    }
    SelectList.push_back(std::move(item));
}

void TZEMSQLSelect::ParseInto() {
    ReadNextToken(kTableNameTokens, 30165,
                  "Table name expected, but '%s' found at line %d, column %d");
    if (IsWord(W().Memory)) {
        Flags |= kFlagIntoMemory;
        ReadNextToken(kTableNameTokens, 30165,
                      "Table name expected, but '%s' found at line %d, column %d");
        if (IsWord(W().Immediate)) {
            IntoImmediate = true;
            ReadNextToken(kTableNameTokens, 30165,
                          "Table name expected, but '%s' found at line %d, column %d");
        }
    }
    // The first name is taken as the table until a dot follows. For INTO db.t, IntoTable first
    // holds "db", which then moves to IntoDatabase while "t" takes its place.
    IntoTable = TokenValueText(Token);
    NextToken();
    if (Token.TokenType == tktDot) {
        constexpr TTokenTypes kAfterDot =
            TokenTypes({tktString, tktQuotedString, tktBracketedString, tktParameter});
        ReadNextToken(kAfterDot, 30166,
                      "Table name expected, but '%s' found at line %d, column %d");
        IntoDatabase = std::move(IntoTable);
        IntoTable = TokenValueText(Token);
        NextToken();
    }
}

void TZEMSQLSelect::ParseFrom() {
    // On entry to each pass Token is FROM or the comma, and Advance steps over it. The code
    // changes after the first entry, so a missing first table raises 30180 and a missing one after
    // a comma raises 30181.
    std::int32_t code = 30180;
    do {
        Advance();
        if (!StartsReference(Token)) {
            RaiseFound(code, "Table name expected", Token);
        }
        TableReferences.push_back(ParseTableReference());
        code = 30181;
    } while (Token.TokenType == tktComma);
}

// The WHERE and HAVING trees of the statement's query specifications, each by the token it
// starts at: the grammar makes a condition from its tokens, the parameter types it reads and
// InMemory alone, and the lexer's tokens are the same for every run of the text.
struct TZEMSQLSelect::KeptConditions final : TKeptParse {
    // Start and End are positions in the statement's token list, forming a half-open range.
    // InMemory is part of the key because the same tokens parsed under the other setting give
    // another tree.
    struct Condition {
        std::int32_t Start = 0;
        std::int32_t End = 0;  // the first token after the condition
        bool InMemory = false;
        std::shared_ptr<const TZEMKeptTree> Tree;
    };
    std::vector<Condition> Conditions;
};

// Stands in for ParseCondition at the lexer's current position, and returns null when no kept tree
// fits, which sends the caller to the parser. On success it must leave the same state as a parse
// would: the expression's own fields set, a private copy of the tree, and the lexer past the
// condition.
std::unique_ptr<TZEMExpression> TZEMSQLSelect::TakeKeptCondition() {
    const auto kept = FindKept<KeptConditions>(KeptConditionsAllowed);
    if (kept == nullptr) return nullptr;
    const std::int32_t start = Lexer->GetPosition();
    const bool inMemory = InMemoryQuery();
    for (const KeptConditions::Condition& entry : kept->Conditions) {
        if (entry.Start != start || entry.InMemory != inMemory || !entry.Tree->Fits(*Lexer)) {
            continue;
        }
        auto condition = std::make_unique<TZEMExpression>();
        condition->InMemory = inMemory;
        condition->Query = Query;
        condition->Lexer = Lexer;
        condition->Token = Token;
        condition->Root = entry.Tree->Copy(*Lexer);
        // Without this move the lexer would still stand at the condition's first token, and the
        // GetCurrentToken in ParseResolvedCondition would read that instead of the clause that
        // follows.
        Lexer->SetPosition(entry.End);
        return condition;
    }
    return nullptr;
}

// Offers a freshly parsed condition for later runs. Each early return merely means that the next
// run parses again, so refusing to keep a doubtful tree costs time and not correctness.
void TZEMSQLSelect::KeepCondition(std::int32_t start, const TZEMExpression& condition) const {
    if (!MayKeep(KeptConditionsAllowed) || condition.Root == nullptr) return;
    std::shared_ptr<const TZEMKeptTree> tree = TZEMKeptTree::Keep(*condition.Root);
    if (tree == nullptr) return;
    // The tree must hold every parameter of its tokens and no float the locale reads.
    const std::int32_t end = Lexer->GetPosition();
    const std::vector<TToken>& tokens = StatementTokens();
    // The end position is cut to the token count, so a condition that closes the statement does
    // not read past the vector.
    const auto last = std::min(static_cast<std::size_t>(end), tokens.size());
    const std::vector<TToken> own(tokens.begin() + start, tokens.begin() + last);
    std::vector<std::int32_t> parameters;
    // The tree numbers its parameters by their place in the whole statement, while the slice
    // starts at 0. With start 6, a parameter at token 8 becomes number 2 in the slice.
    for (const std::int32_t token : tree->ParameterTokens()) parameters.push_back(token - start);
    if (!TZEMKeptTree::StandFor(own, std::move(parameters))) return;
    // One tree for each start: a later parse there replaces the one kept before.
    auto kept = std::make_shared<KeptConditions>();
    // The kept object is shared as const, so it is not changed in place: a copy is extended and
    // then put in its stead. A holder of the earlier pointer goes on seeing the old list.
    if (const auto before = FindKept<KeptConditions>(KeptConditionsAllowed)) *kept = *before;
    // Only an entry with the same start and the same InMemory makes way. The statement's other
    // conditions, and the same one under the other setting, stay.
    std::erase_if(kept->Conditions, [&](const KeptConditions::Condition& entry) {
        return entry.Start == start && entry.InMemory == condition.InMemory;
    });
    kept->Conditions.push_back({start, end, condition.InMemory, std::move(tree)});
    Keep(KeptConditionsAllowed, std::move(kept));
}

// The order matters here: KeepCondition runs before the select items are resolved and before the
// builder takes conjuncts out, so what is kept is the tree as parsed. A copied tree then goes
// through the same resolving as a parsed one.
std::unique_ptr<TZEMExpression> TZEMSQLSelect::ParseResolvedCondition() {
    std::unique_ptr<TZEMExpression> condition = TakeKeptCondition();
    if (condition == nullptr) {
        const std::int32_t start = Lexer->GetPosition();
        condition = std::make_unique<TZEMExpression>();
        condition->InMemory = InMemoryQuery();
        condition->ParseCondition(Query, Lexer);
        KeepCondition(start, *condition);
    }
    GetCurrentToken();
    if (!SelectAll) {
        std::vector<TZEMSelectListItem*> items;
        for (TZEMSelectListItem& item : SelectList) items.push_back(&item);
        condition->ResolveSelectItems(items);
    }
    return condition;
}

std::unique_ptr<TZEMTableReference> TZEMSQLSelect::ParseTableReference(bool takesJoins) {
    // Returns null instead of raising, because callers report a missing table with codes of their
    // own: 30176 after JOIN and 30179 after an opening parenthesis.
    if (!StartsReference(Token)) return nullptr;
    auto reference = std::make_unique<TZEMTableReference>();
    ParseTablePrimary(*reference);
    std::uint8_t joinKind = jkCross;
    bool natural = false;
    while (takesJoins && ParseJoinPrefix(joinKind, natural)) {
        NextToken();
        CheckNotAtEnd();
        // A CROSS or NATURAL join takes no ON or USING, so a join written after its right
        // side continues this chain (left-deep); the right side of a join that awaits its
        // ON or USING may hold joins of its own (A JOIN B JOIN C ON ... ON ...).
        std::unique_ptr<TZEMTableReference> right =
            ParseTableReference(joinKind != jkCross && !natural);
        if (right == nullptr) RaiseFound(30176, "Table name expected", Token);
        // The reference itself becomes the join, with its former content as the left side, so the
        // next pass of the loop nests the whole chain so far. A JOIN B ON x JOIN C ON y gives (A,
        // B) on the left and C on the right.
        reference->MakeJoin(std::move(right), joinKind, natural);
        ParseJoinCondition(*reference);
    }
    return reference;
}

void TZEMSQLSelect::ParseTablePrimary(TZEMTableReference& reference) {
    // The inner reference's content is swapped into this one, so parentheses add no level of their
    // own. For (SELECT ...) AS d, the recursive call meets SELECT and builds the derived table,
    // and the alias after the closing parenthesis is set here. Without an outer alias the inner
    // one stays.
    if (Token.TokenType == tktLeftParenthesis) {
        Advance();
        std::unique_ptr<TZEMTableReference> inner = ParseTableReference();
        if (inner == nullptr) RaiseFound(30179, "Field name expected", Token);
        reference.SwapContent(*inner);
        if (Token.TokenType == tktRightParenthesis) {
            NextToken();
            std::string alias;
            if (ParseAlias(alias)) reference.Alias = alias;
            GetCurrentToken();
        }
        return;
    }
    if (IsWord(W().Select)) {
        reference.Kind = TZEMTableReferenceKind::Derived;
        reference.Subquery = std::make_unique<TZEMSQLUnion>(Lexer, Query);
        reference.Subquery->Parse();
        GetCurrentToken();
        return;
    }
    // The query's own setting is the default, and a MEMORY before the name turns it on for this
    // table alone.
    reference.InMemory = InMemoryQuery();
    if (IsWord(W().Memory)) {
        reference.InMemory = true;
        ReadNextToken(kTableNameTokens, 30176,
                      "Table name expected, but '%s' found at line %d, column %d");
    }
    // A parameter gives a table name only, taken whole: a file is named in the text alone.
    reference.TableName = TokenValueText(Token);
    NextToken();
    if (Token.TokenType == tktDot) {
        Advance();
        reference.DatabaseFileName = std::move(reference.TableName);
        reference.TableName = TokenValueText(Token);
        NextToken();
    }
    ParseAlias(reference.Alias);
    GetCurrentToken();
    if (IsWord(W().Password)) {
        ReadNextToken(TokenTypes({tktQuotedString, tktParameter}), 30178,
                      "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found "
                      "at line %d, column %d");
        reference.Password = TokenValueText(Token);
        NextToken();
    }
}

// Returns false with no token consumed when no join starts here, which ends the caller's loop.
// Returning true leaves Token on JOIN itself. Once CROSS, NATURAL, INNER or a side has been read
// there is no way back, so a missing JOIN raises an error.
bool TZEMSQLSelect::ParseJoinPrefix(std::uint8_t& joinKind, bool& natural) {
    const char* unexpected = "Unexpected token '%s' found at line %d, column %d";
    const TTokenTypes words = TokenTypes({tktReservedWord});
    natural = false;
    if (IsWord(W().Cross)) {
        joinKind = jkCross;
        ReadNextToken(words, 30168, unexpected);
    } else {
        if (IsWord(W().Natural)) {
            natural = true;
            ReadNextToken(words, 30169, unexpected);
        }
        // OUTER is accepted after LEFT, RIGHT or FULL, and also directly after NATURAL, where the
        // kind stays jkInner. INNER clears the flag, so INNER OUTER JOIN fails at the JOIN test.
        bool outer = natural;
        joinKind = jkInner;
        if (IsWord(W().Inner)) {
            outer = false;
            ReadNextToken(words, 30170, unexpected);
        } else if (IsWord(W().Left) || IsWord(W().Right) || IsWord(W().Full)) {
            // The kind, and the error code below it, are worked out from Token before
            // ReadNextToken replaces it. Reading first would lose which side was written.
            joinKind = IsWord(W().Left) ? jkLeft : IsWord(W().Right) ? jkRight : jkFull;
            outer = true;
            ReadNextToken(words,
                          IsWord(W().Left)    ? 30171
                          : IsWord(W().Right) ? 30172
                                              : 30173,
                          unexpected);
        } else if (!natural && !IsWord(W().Join)) {
            return false;
        }
        if (outer && IsWord(W().Outer)) ReadNextToken(words, 30174, unexpected);
    }
    if (!IsWord(W().Join)) RaiseTokenExpected(30175, "JOIN", Token);
    return true;
}

void TZEMSQLSelect::ParseJoinCondition(TZEMTableReference& join) {
    if (IsWord(W().On)) {
        NextToken();
        join.OnCondition = ParseResolvedCondition();
    } else if (IsWord(W().Using)) {
        Advance();
        if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30167, "(", Token);
        Advance();
        ParseFieldNameList(join.UsingFields);
        GetCurrentToken();
        if (Token.TokenType == tktRightParenthesis) NextToken();
    }
}

// ---- building ----

bool TZEMSQLSelect::AllConditionsApplied() {
    // Placing a condition removes the conjuncts that found an operator, so an empty tree means all
    // of it was applied. The enclosing query asks this after building a derived table with
    // allowUnapplied, and passes a leftover on through SubqueryLeftConditions.
    return !SubqueryLeftConditions && (Where == nullptr || Where->IsEmpty()) &&
           (Having == nullptr || Having->IsEmpty());
}

// An aggregate in the select list groups even without GROUP BY, so SELECT COUNT(*) FROM t makes a
// grouping with no group fields. HAVING alone does not, and the builder then raises 20244.
bool TZEMSQLSelect::Groups() {
    if (!GroupBy.Items.empty()) return true;
    if (SelectAll) return false;
    return std::any_of(SelectList.begin(), SelectList.end(), [](const TZEMSelectListItem& item) {
        return item.Expression != nullptr && item.Expression->HasAggregate();
    });
}

bool TZEMSQLSelect::NeedsProjectionFirst(bool groups, const TZEMAO& root) {
    for (const TZEMSelectListItem& item : SelectList) {
        // A table's star beside other items shows its columns again in their places, as a
        // join shows them; the table's own result shows each column once.
        if (item.IsStar && SelectList.size() > 1 && root.IsTableScan && !groups) return true;
        // Items with an aggregate are left to the grouping. Other expressions need a projection
        // over a plain scan. Under a grouping they need it just when GROUP BY names their
        // pseudonym: in SELECT a + 1 AS b ... GROUP BY b, the column b must exist before rows can
        // be grouped on it.
        if (item.Expression == nullptr || item.Expression->HasAggregate()) continue;
        if (root.IsTableScan && !groups) return true;
        if (!groups || item.Expression->IsFieldReference() || item.Alias.empty()) continue;
        const bool grouped =
            std::any_of(GroupBy.Items.begin(), GroupBy.Items.end(),
                        [&](const auto& group) { return SameText(group.FieldName, item.Alias); });
        if (grouped) return true;
    }
    return false;
}

// A table left over in KeptTable is used instead of opening one. The move empties KeptTable, so it
// serves a single reference and later ones open their own. The flags are set while the table is
// still owned here, before the scan takes it.
std::unique_ptr<TZEMAO> TZEMSQLSelect::BuildTable(TZEMTableReference& reference) {
    std::unique_ptr<TZEMTable> table = std::move(KeptTable);
    if (table == nullptr) {
        OpenTableComponent(Query, reference.DatabaseFileName, reference.Database, table,
                           reference.InMemory, reference.Password, reference.TableName);
    }
    table->FieldsKeptClosed = KeepsItsTable;
    table->WrittenByStatement = WritesItsTables;
    table->CopiedWholeByStatement = copiesWholeTable_;
    TZEMDatabase* const database =
        reference.Database != nullptr ? reference.Database.get() : Query->Database();
    const std::optional<TZEMScanProjection> projection = ScanProjection(reference);
    // The projection is a local value, so the pointer handed over is good for the duration of the
    // constructor call and no longer.
    return std::make_unique<TZEMAOTable>(
        reference.TableName, std::move(table), database, reference.Alias,
        projection.has_value() ? &*projection : nullptr, copiesWholeTable_);
}

// True for a plain SELECT * FROM t without a live result. A second table, a join, a subquery or
// any further clause makes it false, since the rows would then no longer be the table's own, in
// its own order and number.
bool TZEMSQLSelect::CopiesWholeTable(bool requestLive) const {
    return !requestLive && SelectAll && TopCount < 0 && !Distinct && Where == nullptr &&
           Having == nullptr && GroupBy.Count() == 0 && SortSpecifications.empty() &&
           IntoTable.empty() && TableReferences.size() == 1 &&
           TableReferences.front()->Kind == TZEMTableReferenceKind::Table;
}

std::optional<TZEMScanProjection> TZEMSQLSelect::ScanProjection(
    const TZEMTableReference& reference) {
    // Anything else puts an operator between the scan and the select list, or shows the
    // scan's columns whole.
    if (TableReferences.size() != 1 || TableReferences.front().get() != &reference || SelectAll ||
        SelectList.empty() || Groups()) {
        return std::nullopt;
    }
    // A repeated column counts as an expression here, so SELECT a, a is not projected by the scan
    // itself.
    for (const TZEMSelectListItem& item : SelectList) {
        if (item.IsStar || item.IsExpression || item.Expression != nullptr) return std::nullopt;
    }
    // The select list's end is passed as the index of its last item, not as a count: three items
    // give 2. The builder's ResolveSelectList calls follow the same rule and pass -1 for SELECT *.
    return ProjectionOf(SelectList, static_cast<std::int32_t>(SelectList.size()) - 1);
}

std::unique_ptr<TZEMAO> TZEMSQLSelect::BuildReference(TZEMTableReference& reference,
                                                      bool allowUnapplied,
                                                      const TZEMOuterRow& outer) {
    switch (reference.Kind) {
        case TZEMTableReferenceKind::Table:
            return BuildTable(reference);
        case TZEMTableReferenceKind::Join:
            return BuildJoin(reference, allowUnapplied, outer);
        case TZEMTableReferenceKind::Derived: {
            // The subquery is built with requestLive true, so it does not copy a scan's rows that
            // the enclosing query is about to read anyway. Conditions it could not apply are
            // remembered here instead of being lost.
            std::unique_ptr<TZEMAO> root =
                reference.Subquery->BuildOperatorTree(Query, true, outer, allowUnapplied);
            if (!reference.Subquery->AllConditionsApplied()) SubqueryLeftConditions = true;
            root->TableAlias = reference.Alias;
            return root;
        }
    }
    return nullptr;
}

std::unique_ptr<TZEMAO> TZEMSQLSelect::BuildJoin(TZEMTableReference& reference, bool allowUnapplied,
                                                 const TZEMOuterRow& outer) {
    std::unique_ptr<TZEMAO> left = BuildReference(*reference.Left, allowUnapplied, outer);
    std::unique_ptr<TZEMAO> right = BuildReference(*reference.Right, allowUnapplied, outer);
    std::vector<std::pair<std::string, std::string>> keys1, keys2;
    const std::uint8_t kind = reference.JoinKind;
    // A NATURAL join is told so by its flag and gets no keys from here, and a CROSS join has none.
    // USING (id) pairs left.id with right.id under the names of the two sides.
    if (!reference.Natural && kind != jkCross) {
        if (!reference.UsingFields.empty()) {
            for (const std::string& name : reference.UsingFields) {
                keys1.emplace_back(reference.Left->Name(), name);
                keys2.emplace_back(reference.Right->Name(), name);
            }
        } else {
            if (reference.OnCondition != nullptr) {
                reference.OnCondition->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
            }
            // Equalities from WHERE may become keys of an inner join, where filtering before or
            // after matching gives the same rows. For an outer join they must stay in WHERE: as a
            // key, an unmatched row would be kept with nulls, while WHERE has to drop it.
            if (!IsOuter(kind) && Where != nullptr) {
                Where->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
            }
        }
    }
    std::unique_ptr<TZEMExpression> condition;
    // What remains of an outer join's ON is given to the join, to be tested while matching,
    // because as a filter it would discard the unmatched rows. The move leaves OnCondition null,
    // so the placing step below is for the other kinds.
    if (IsOuter(kind) && reference.OnCondition != nullptr && !reference.OnCondition->IsEmpty()) {
        condition = std::move(reference.OnCondition);
    }
    const TZEMFields leftKeys = KeyFields(keys1), rightKeys = KeyFields(keys2);
    auto join =
        std::make_unique<TZEMAOJoin>(std::move(left), std::move(right), kind, reference.Natural,
                                     &leftKeys, &rightKeys, std::move(condition));
    if (reference.OnCondition != nullptr && !reference.OnCondition->IsEmpty()) {
        PlaceConditions(*reference.OnCondition, *join, outer);
        if (!reference.OnCondition->IsEmpty()) {
            throw EZEMException(20270, "ON condition for JOIN is not applicable");
        }
    }
    return join;
}

// Goes down the join tree first and offers the condition to this operator last, so a conjunct
// lands as low as possible and the upper operators see just what is left. In A LEFT JOIN B WHERE
// A.x = 1 AND B.y = 2, the first test can go down to A, while the second is not offered to B and
// waits for the join.
void TZEMSQLSelect::PlaceConditions(TZEMExpression& condition, TZEMAO& op,
                                    const TZEMOuterRow& outer) {
    if (const TZEMAOJoin* join = JoinOf(op)) {
        // Below an outer join only its preserved side filters before the join.
        const std::uint8_t kind = join->JoinKind;
        if (kind != jkRight && kind != jkFull) PlaceConditions(condition, *op.Left, outer);
        if (kind != jkLeft && kind != jkFull) PlaceConditions(condition, *op.Right, outer);
    }
    condition.MoveConditionsToJoin(&op, outer.Operator, false, false, outer.Cursor);
}

std::unique_ptr<TZEMAO> TZEMSQLSelect::BuildFrom(bool allowUnapplied, const TZEMOuterRow& outer) {
    std::vector<std::unique_ptr<TZEMAO>> entries;
    for (const auto& reference : TableReferences) {
        entries.push_back(BuildReference(*reference, allowUnapplied, outer));
    }
    // Each entry's operator and its place in the FROM list.
    std::vector<std::pair<const TZEMAO*, std::int32_t>> places;
    // Taken before the entries move into the joins. The raw pointers stay good, because moving a
    // unique_ptr does not move the operator it owns.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        places.emplace_back(entries[i].get(), static_cast<std::int32_t>(i));
    }
    std::unique_ptr<TZEMAO> root = std::move(entries.front());
    std::vector<std::unique_ptr<TZEMAO>> waiting(std::make_move_iterator(entries.begin() + 1),
                                                 std::make_move_iterator(entries.end()));
    bool reordered = false;
    while (!waiting.empty()) {
        // The first waiting entry that shares an equality with those joined so far; when
        // none does, a cross join with the first. Extracting takes nothing when none is found.
        std::vector<std::pair<std::string, std::string>> keys1, keys2;
        // For FROM a, b, c WHERE a.x = c.x AND c.y = b.y, b shares nothing with a, so c is joined
        // first with next = 1. Then b joins on c.y. This avoids the cross join of a and b that the
        // written order would need.
        std::size_t next = 0;
        for (std::size_t i = 0; i < waiting.size() && Where != nullptr; ++i) {
            if (Where->ExtractJoinKeys(root.get(), waiting[i].get(), keys1, keys2) > 0) {
                next = i;
                break;
            }
        }
        // Taking the first waiting entry each time keeps the FROM order, and the tree can be
        // returned as it is. One other choice is enough to require the reordering below.
        reordered = reordered || next != 0;
        std::unique_ptr<TZEMAO> right = std::move(waiting[next]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(next));
        const std::uint8_t kind = keys1.empty() ? jkCross : jkInner;
        const TZEMFields leftKeys = KeyFields(keys1), rightKeys = KeyFields(keys2);
        root = std::make_unique<TZEMAOJoin>(std::move(root), std::move(right), kind, false,
                                            &leftKeys, &rightKeys, nullptr);
    }
    if (!reordered) return root;
    // The entry a column comes from and its number there.
    auto origin = [&](const TZEMFieldLink& column) {
        const TZEMAO* op = column.SourceOperator;
        std::int32_t no = column.SourceColumnNo;
        // Follows a column's link down through the joins built here until it reaches an operator
        // listed in places. An entry that is itself a join is listed too, so the walk stops at its
        // top and numbers the column there.
        for (;;) {
            const auto place = std::find_if(places.begin(), places.end(),
                                            [&](const auto& entry) { return entry.first == op; });
            if (place != places.end()) return std::make_pair(place->second, no);
            const TZEMFieldLink& below = op->Columns[no];
            op = below.SourceOperator;
            no = below.SourceColumnNo;
        }
    };
    // The columns show as the entries stand in FROM: by entry, then by place there; named
    // as a FROM-order join names them, at every join, so that a name reaches the same
    // column through any of them.
    std::vector<std::pair<std::int32_t, std::int32_t>> origins;
    for (const TZEMFieldLink& column : root->Columns) origins.push_back(origin(column));
    std::vector<std::int32_t> order(origins.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    // Continuing the example with columns a(x), b(y) and c(x, y), the joined columns a.x, c.x,
    // c.y, b.y have the origins (0,0), (2,0), (2,1), (1,0), and order becomes 0, 3, 1, 2. The
    // result then shows a, b, c as written.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return origins[a] < origins[b]; });
    // The cast holds because reordered can be true only after the loop has made at least one join.
    // The walk below casts likewise: it follows the left sides made in that loop and stops at the
    // first FROM entry, which may be a join of another origin.
    auto& top = static_cast<TZEMAOJoin&>(*root);
    top.ReorderColumns(order);
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> names;
    for (const TZEMFieldLink& column : top.Columns) names[origin(column)] = column.Name;
    std::vector<TZEMAOJoin*> joins{&top};
    while (joins.back()->Left != nullptr && joins.back()->Left.get() != places.front().first) {
        joins.push_back(static_cast<TZEMAOJoin*>(joins.back()->Left.get()));
    }
    for (TZEMAOJoin* join : joins) {
        for (TZEMFieldLink& column : join->Columns) column.Name = names[origin(column)];
    }
    // Done last, after the columns have their final names at all these joins.
    for (TZEMAOJoin* join : joins) join->SortInputsOnKeys();
    return root;
}

// Builds from the bottom up and uses the parse as it goes: conjuncts leave Where, Having and the
// ON trees as operators take them. What is still there at the end is therefore what no operator
// could evaluate, an error unless allowUnapplied leaves it to the enclosing query.
std::unique_ptr<TZEMAO> TZEMSQLSelect::BuildOperatorTree(TZEMQuery* query, bool requestLive,
                                                         const TZEMOuterRow& outer,
                                                         bool allowUnapplied) {
    Query = query;
    // Must be set before BuildFrom, since BuildTable reads it when it opens the table and makes
    // the scan.
    copiesWholeTable_ = CopiesWholeTable(requestLive);
    // 1. FROM: the entries joined on the WHERE's equalities between them.
    std::unique_ptr<TZEMAO> root = BuildFrom(allowUnapplied, outer);
    // 2-3. Computed items without aggregate are computed below the grouping or the scan;
    // the WHERE conjuncts on source columns go below them first, since a column name that
    // is unique in its own source may name several columns of the projection.
    const bool groups = Groups();
    if ((groups || root->IsTableScan) && NeedsProjectionFirst(groups, *root)) {
        if (Where != nullptr) PlaceConditions(*Where, *root, outer);
        root = std::make_unique<TZEMAOTableExpr>(std::move(root));
        // With a grouping, the projection's list is resolved now so that the computed columns
        // exist for GROUP BY. Without one it is left open, and the common ResolveSelectList call
        // below fills it.
        if (groups) {
            root->ResolveSelectList(SelectList, static_cast<std::int32_t>(SelectList.size()) - 1,
                                    false);
        }
    }
    // 4. WHERE, each conjunct as low as it can be evaluated.
    if (Where != nullptr) PlaceConditions(*Where, *root, outer);
    TZEMAO* grouping = nullptr;
    if (groups) {
        root = std::make_unique<TZEMAOGroupBy>(std::move(root),
                                               static_cast<std::int32_t>(SelectList.size()) - 1,
                                               SelectList, &GroupBy);
        grouping = root.get();
    }
    // An operator whose select list is already resolved, as the root of a derived table can be,
    // gets a projection above it to carry this statement's own list.
    if (root->SelectListResolved) root = std::make_unique<TZEMAOTableExpr>(std::move(root));
    // 7. Without a live result a scan's rows are copied; DISTINCT then applies to the copy.
    const bool copy = !requestLive && root->IsTableScan && TopCount < 0;
    root->ResolveSelectList(SelectList,
                            SelectAll ? -1 : static_cast<std::int32_t>(SelectList.size()) - 1,
                            Distinct && !copy);
    if (Having != nullptr) {
        if (!groups) throw EZEMException(20244, "'Having' condition is not applicable");
        // Tried first on the top operator, which shows the select list. If a projection was put
        // above the grouping, PlaceConditions does not go down through it, since it descends joins
        // alone, so the grouping is offered the rest directly.
        PlaceConditions(*Having, *root, outer);
        if (grouping != root.get()) PlaceConditions(*Having, *grouping, outer);
        if (!Having->IsEmpty() && !allowUnapplied) {
            throw EZEMException(20244, "'Having' condition is not applicable");
        }
    }
    ApplyOrderBy(*root);
    // A second try for what step 4 left over, now that the root has this statement's select list.
    // In a subquery, the remainder may be left for the enclosing query.
    if (Where != nullptr) {
        PlaceConditions(*Where, *root, outer);
        if (!Where->IsEmpty() && !allowUnapplied) {
            throw EZEMException(30144, "Search condition is not applicable");
        }
    }
    // Placed above the sorting and all filters, so the limit counts rows of the ordered, filtered
    // result. HAVING and WHERE must be settled before this operator covers the root.
    if (TopCount >= 0) {
        root = std::make_unique<TZEMAOSQLTopRowCount>(std::move(root));
        root->SetTopRowCount(TopFirst, TopCount);
    }
    // The scan below already shows the select list, so the copy takes all of its columns with -1.
    // DISTINCT was held back from the scan for this step, and is applied here once.
    if (copy) {
        root = std::make_unique<TZEMAOTableExpr>(std::move(root));
        root->ResolveSelectList(SelectList, -1, Distinct);
    }
    return root;
}

}  // namespace orlo::engine
