// Token-level mutations. A span is a single token or, from "(", everything to its matching
// ")" (to the end when unmatched); statements are the spans between ";" tokens.
#include "fuzz/sql_mutator.h"

#include <cctype>

#include "fuzz/sql_generator.h"

namespace orlo::fuzz {

namespace {

using Tokens = std::vector<std::string>;

// Bytes from 0x80 up count as word characters, so a letter encoded in several bytes stays inside
// one token. The casts are needed because isalnum is undefined for a negative char.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The end (exclusive) of the span starting at token i.
std::size_t SpanEnd(const Tokens& tokens, std::size_t i) {
    if (tokens[i] != "(") return i + 1;
    // Nested parentheses are counted, so the span ends at the partner of its own "(". In "( a ( b
    // ) ) c" the depth from token 0 runs 1, 2, 1, 0 and the result is 6, the index of "c"; from
    // token 2 the result is 5.
    int depth = 0;
    for (std::size_t j = i; j < tokens.size(); ++j) {
        if (tokens[j] == "(") ++depth;
        if (tokens[j] == ")" && --depth == 0) return j + 1;
    }
    return tokens.size();
}

// Splits the text first, so the vector keeps one token per element even when a production has many
// words. The position may equal the size, which appends.
void Insert(Tokens& tokens, std::size_t at, const std::string& text) {
    const Tokens added = SqlMutator::Tokens(text);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

// The statements' token ranges [begin, end), ";" excluded.
std::vector<std::pair<std::size_t, std::size_t>> Statements(const Tokens& tokens) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t begin = 0;
    // Runs one step past the last token to close the final range; the size test comes first, so
    // that step reads no token.
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        if (i == tokens.size() || tokens[i] == ";") {
            // Ranges may be empty: "a ; ; b" gives [0, 1), [2, 2) and [3, 4). No tokens at all
            // still give [0, 0), so the list has at least one entry for Mutate to pick.
            ranges.emplace_back(begin, i);
            begin = i + 1;
        }
    }
    return ranges;
}

// Whether the token can stand for a value: a name, a number or a quoted text.
bool IsOperand(const std::string& token) {
    // Only the first character is looked at, so a keyword passes as well as a name.
    return !token.empty() && (IsWordChar(token[0]) || token[0] == '\'' || token[0] == '"' ||
                              token[0] == '[' || token[0] == ':');
}

}  // namespace

// A single pass in which each branch consumes at least one character, so the loop ends. The branch
// order matters: comments are tried before "-" and "/" as symbols, and digits before words, since
// IsWordChar accepts digits too.
std::vector<std::string> SqlMutator::Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            // An unclosed comment swallows the rest of the text.
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[' ||
                   (c == ':' && i + 1 < n && (text[i + 1] == '\'' || text[i + 1] == '"'))) {
            const std::size_t start = i;
            if (c == ':') ++i;
            // For a ":" before a quote the index has already moved on, so the closing character is
            // taken from the quote itself and the ":" stays in the token.
            const char close = text[i] == '[' ? ']' : text[i];
            ++i;
            while (i < n) {
                if (text[i] == close) {
                    // A doubled closing character is part of the content, so 'it''s' is one token
                    // and not two.
                    if (i + 1 < n && text[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            tokens.push_back(text.substr(start, i - start));
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n &&
                    std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            const std::size_t start = i;
            // A sign belongs to the number only right after "e": 1e-5 is one token, while 2-1 is
            // three. Looking back one character stays in bounds because the first character is a
            // digit or a point, never a sign.
            while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                             text[i] == 'e' || text[i] == 'E' ||
                             ((text[i] == '+' || text[i] == '-') &&
                              (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
                ++i;
            }
            tokens.push_back(text.substr(start, i - start));
        } else if (IsWordChar(c) ||
                   ((c == ':' || c == '?') && i + 1 < n && IsWordChar(text[i + 1]))) {
            // The first character is taken untested, as it may be the ":" or "?" of a parameter:
            // ":id" is one token.
            const std::size_t start = i++;
            while (i < n && IsWordChar(text[i])) ++i;
            tokens.push_back(text.substr(start, i - start));
        } else {
            // At the last character this holds just that character and matches no pair. Pairs must
            // stay whole because Join would put a blank between their halves.
            const std::string two = text.substr(i, 2);
            const bool pair = two == "<=" || two == "<>" || two == ">=" || two == "||";
            tokens.push_back(text.substr(i, pair ? 2 : 1));
            i += pair ? 2 : 1;
        }
    }
    return tokens;
}

std::string SqlMutator::Join(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& token : tokens) {
        if (!text.empty()) text += ' ';
        text += token;
    }
    return text;
}

std::string SqlMutator::Mutate(const std::string& text, std::uint32_t seed) {
    // The generator shares this random source by reference, so adding or moving a draw changes
    // what a given seed yields.
    FuzzRandom random(seed);
    SqlGenerator generator(random);
    std::vector<std::string> tokens = Tokens(text);
    // Empty input has to leave here, before a token is indexed below; other input is replaced
    // outright about once in 16 calls.
    if (tokens.empty() || random.OneIn(16)) return generator.Statement();
    const std::size_t at = random.Below(tokens.size());
    switch (random.Below(10)) {
        case 0:  // one token for another
            tokens[at] = generator.Token();
            break;
        case 1:  // an operand for an expression
            if (IsOperand(tokens[at])) {
                // Erasing and inserting, rather than assigning, lets the expression bring several
                // tokens. If the last token was erased, the insertion appends.
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
                Insert(tokens, at, generator.Expression(1));
            } else {
                tokens[at] = generator.Token();
            }
            break;
        case 2:  // a clause or continuation inserted after a token
            Insert(tokens, at + 1, generator.Continuation());
            break;
        case 3:  // a condition inserted ("AND ..." or "OR ...")
            Insert(tokens, at + 1, (random.OneIn(2) ? "AND " : "OR ") + generator.Condition(1));
            break;
        case 4: {  // a span deleted
            // One time in four, 1 to 4 tokens go whatever parentheses they cut through, clamped to
            // the end: with 10 tokens, position 8 and a draw of 3, the end is 10 and not 12.
            // Otherwise the whole span goes.
            const std::size_t end = random.OneIn(4)
                                        ? std::min(tokens.size(), at + 1 + random.Below(4))
                                        : SpanEnd(tokens, at);
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                         tokens.begin() + static_cast<std::ptrdiff_t>(end));
            break;
        }
        case 5: {  // a span replaced by an expression, a condition or a query
            const std::size_t end = SpanEnd(tokens, at);
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                         tokens.begin() + static_cast<std::ptrdiff_t>(end));
            const std::size_t kind = random.Below(3);
            // The condition and the query get parentheses so that each stands as one unit where
            // the span was.
            Insert(tokens, at,
                   kind == 0   ? generator.Expression(1)
                   : kind == 1 ? "(" + generator.Condition(1) + ")"
                               : "(" + generator.Query(1) + ")");
            break;
        }
        case 6: {  // a span copied elsewhere
            const std::size_t end = SpanEnd(tokens, at);
            // The span is copied out first, because a vector cannot insert a range of its own
            // elements into itself. The target may be the end or lie within the original span.
            const std::vector<std::string> span(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                                tokens.begin() + static_cast<std::ptrdiff_t>(end));
            const std::size_t to = random.Below(tokens.size() + 1);
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(to), span.begin(),
                          span.end());
            break;
        }
        case 7: {  // a statement replaced by a new one, or one added
            const auto statements = Statements(tokens);
            const auto [begin, end] = random.Pick(statements);
            if (random.OneIn(2)) {
                // The range excludes ";", so the separators around the statement survive and the
                // neighbours stay apart. Its start remains a valid position after the erase.
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                             tokens.begin() + static_cast<std::ptrdiff_t>(end));
                Insert(tokens, begin, generator.Statement());
            } else {
                // The place and the side of the ";" are drawn separately, so the new text may also
                // run on into the chosen statement.
                Insert(
                    tokens, random.OneIn(2) ? begin : end,
                    random.OneIn(2) ? generator.Statement() + " ;" : "; " + generator.Statement());
            }
            break;
        }
        case 8:  // two tokens swapped
            // Both positions may be the same, which leaves the tokens as they were.
            std::swap(tokens[at], tokens[random.Below(tokens.size())]);
            break;
        default:  // a token inserted
            Insert(tokens, at, generator.Token());
            break;
    }
    // Comments and the original spacing are gone from the mutant, whichever case ran.
    return Join(tokens);
}

std::string SqlMutator::CrossOver(const std::string& first, const std::string& second,
                                  std::uint32_t seed) {
    FuzzRandom random(seed);
    const std::vector<std::string> a = Tokens(first), b = Tokens(second);
    std::vector<std::string> child;
    if (random.OneIn(2)) {
        // A prefix of the first, the rest from somewhere in the second.
        const std::size_t cut = random.Below(a.size() + 1), from = random.Below(b.size() + 1);
        child.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(cut));
        child.insert(child.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
    } else {
        // Whole statements of both, each kept or dropped, in their order.
        for (const std::vector<std::string>* source : {&a, &b}) {
            for (const auto& [begin, end] : Statements(*source)) {
                // Empty statements are skipped without a draw; the others are dropped one time in
                // three. If all are dropped, the child is the empty text.
                if (begin == end || random.OneIn(3)) continue;
                // The separator goes in only before a further kept statement, so the child neither
                // starts nor ends with one: "a ; b" and "c" with b dropped give "a ; c".
                if (!child.empty()) child.push_back(";");
                child.insert(child.end(), source->begin() + static_cast<std::ptrdiff_t>(begin),
                             source->begin() + static_cast<std::ptrdiff_t>(end));
            }
        }
    }
    return Join(child);
}

}  // namespace orlo::fuzz
