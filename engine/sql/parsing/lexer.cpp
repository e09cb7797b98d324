// Tokenising and token navigation. Rules the tokeniser keeps:
// (1) ";" outside quotes ends a statement; a statement is recorded only once a token
//     starts in it, and is checked when it ends: unbalanced "(" raises 30059 at the last
//     "(", unbalanced ")" 30060 at the last ")", an open quote 30061 at its opening.
// (2) Comments ("--" to the end of the line, "/*" to "*/") separate tokens like blanks.
// (3) A parameter token holds a copy of its value taken now, or the value itself where the
//     list is shared and the copy would read as it; "?" takes the list's items in order
//     over the whole text, not per statement.
// (4) LF advances the line and resets the column, CR leaves the column, every other
//     byte (tab included) advances the column by one.
#include "engine/sql/parsing/lexer.h"

#include <algorithm>

#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

namespace {

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a copy of value reads as value in every respect: the copy owns its bytes, and
// keeps none of a NULL's.
bool ReadsAsItsCopy(const TZEMVariant& value) {
    if (value.DataBorrowed()) return false;
    return !value.IsNull() || (value.Data() == nullptr && value.DataSize() == 0);
}

// The value of the parameter token named text, an item of source's list: the item itself
// where the list is shared and a copy would read as it, else a copy; none raises 30358.
std::shared_ptr<const TZEMVariant> TakenValue(const TZEMVariant* value,
                                              const TZEMParamSource& source,
                                              const std::string& text) {
    if (value == nullptr) {
        throw EZEMException::CreateFmt(30358, "Value for parameter '%s' not found", text);
    }
    if (source.Shared != nullptr && TZEMLexer::SharedParamsReadInPlaceAllowed &&
        ReadsAsItsCopy(*value)) {
        return {source.Shared, value};
    }
    auto copy = std::make_shared<TZEMVariant>();
    copy->Assign(*value, true);
    return copy;
}

// The value a parameter token named text (the positional-th "?", 0 for a name) takes from
// source; none raises 30358.
std::shared_ptr<const TZEMVariant> BoundValue(const TZEMParamSource& source,
                                              const std::string& text, std::int32_t positional) {
    const TZEMSQLParams* params = source.List;
    const TZEMVariant* value = nullptr;
    if (positional == 0) {
        if (params != nullptr) value = params->FindParam(text);
    } else if (params != nullptr && positional <= params->Count()) {
        // A "?" beyond the list is refused like a missing name, not as a list error.
        value = &params->GetItem(positional - 1);
    }
    return TakenValue(value, source, text);
}

// The item of params each of names takes (nil for none): as FindParam, the first item of
// the name. One pass over the list, each item tried against the names not yet found.
std::vector<const TZEMVariant*> ItemsOfNames(const TZEMSQLParams* params,
                                             const std::vector<std::string>& names) {
    std::vector<const TZEMVariant*> items(names.size(), nullptr);
    std::size_t left = names.size();
    for (std::int32_t i = 0; params != nullptr && left > 0 && i < params->Count(); ++i) {
        const TZEMSQLParam& item = params->GetItem(i);
        for (std::size_t n = 0; n < names.size(); ++n) {
            if (items[n] == nullptr && SameUpperCase(item.Name, names[n])) {
                items[n] = &item;
                --left;
                break;
            }
        }
    }
    return items;
}

class Tokenizer {
  public:
    Tokenizer(std::string_view text, const TZEMParamSource& params,
              std::vector<TSQLCommand>& commands, std::vector<TParamSlot>* slots = nullptr)
        : text_(text), params_(params), commands_(commands), slots_(slots) {}

    // Parameters are then listed here by name, once each, and bound to nothing.
    void CollectNames(std::vector<std::string>* names) { names_ = names; }

    void Run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (closing_ != 0) {
                QuotedChar(c);
            } else if (c == ';') {
                EndStatement();
                Step();
            } else if (c == '-' && Next() == '-') {
                EndToken();
                LineComment();
            } else if (c == '/' && Next() == '*') {
                EndToken();
                BlockComment();
            } else if (IsWhitespace(c)) {
                EndToken();
                Step();
            } else if (building_ && !IsBreak(c)) {
                Extend(c);
                Step();
            } else {
                EndToken();
                StartToken(c);
            }
        }
        EndStatement();
    }

  private:
    char Next() const { return pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0'; }

    // Moves past the current byte, keeping line and column (rule 4).
    void Step() {
        const char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if (c != '\r') {
            ++column_;
        }
        previous_ = c;
    }

    void LineComment() {
        ++line_;
        column_ = 1;
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        previous_ = '\n';
    }

    void BlockComment() {
        Step();
        Step();
        while (pos_ < text_.size()) {
            if (text_[pos_] == '*' && Next() == '/') {
                Step();
                Step();
                return;
            }
            Step();
        }
    }

    // A byte inside quotes, brackets or backquotes. Inside backquotes a backslash is
    // dropped and the byte after it read like any other (so it may still close the name).
    void QuotedChar(char c) {
        if (backquoted_ && c == '\\') {
            Step();
            if (pos_ >= text_.size()) return;
            c = text_[pos_];
        }
        if (c == closing_) {
            if (Next() == closing_) {
                token_.Text += c;
                Step();
                Step();
                return;
            }
            Step();
            closing_ = 0;
            EndToken();
            return;
        }
        // A run of ordinary bytes up to the next closing byte (or backslash), appended at once.
        const std::size_t begin = pos_;
        do {
            Step();
        } while (pos_ < text_.size() && text_[pos_] != closing_ &&
                 !(backquoted_ && text_[pos_] == '\\'));
        token_.Text.append(text_.data() + begin, pos_ - begin);
    }

    bool IsBreak(char c) const {
        switch (c) {
            case '>':
            case '<':
            case '=':
            case '(':
            case ')':
            case ',':
            case '/':
            case '*':
            case ':':
            case '?':
            case '|':
                return true;
            default:
                break;
        }
        const TTokenType kind = token_.TokenType;
        if (c == '.' && kind != tktInt) return true;
        if (kind == tktDot && !IsDigit(c)) return true;
        if (c == '+' || c == '-') {
            if (kind == tktString) return true;
            if (kind == tktInt && previous_ != 'E' && previous_ != 'e') return true;
        }
        return false;
    }

    void Extend(char c) {
        if (token_.TokenType == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' &&
            c != '+' && c != '-') {
            throw EZEMException::CreateFmt(30062,
                                           "Invalid numeric symbol '%s' at line %d, column %d",
                                           std::string(1, c), line_, column_);
        }
        if (token_.TokenType == tktDot) token_.TokenType = tktInt;
    }

    // Starts a token at c and consumes what belongs to it at once.
    void StartToken(char c) {
        if (!statementOpen_) {
            // Scripts repeat their statements: room for as many tokens as the last one had.
            const std::size_t expected = commands_.empty() ? 0 : commands_.back().Tokens.size();
            commands_.emplace_back().Tokens.reserve(expected);
            statementOpen_ = true;
            depth_ = 0;
        }
        token_ = TToken{};
        start_ = pos_;
        sliced_ = true;
        token_.LineNum = line_;
        token_.ColumnNum = column_;
        building_ = true;
        backquoted_ = false;
        bracketed_ = false;
        switch (c) {
            case '\'':
            case '"':
                OpenQuote(tktQuotedString, c);
                return;
            case '[':
                bracketed_ = true;
                OpenQuote(tktBracketedString, ']');
                return;
            case '`':
                backquoted_ = bracketed_ = true;
                OpenQuote(tktString, '`');
                return;
            case '(':
                ++depth_;
                openLine_ = line_;
                openColumn_ = column_;
                EndAt(tktLeftParenthesis);
                return;
            case ')':
                --depth_;
                closeLine_ = line_;
                closeColumn_ = column_;
                EndAt(tktRightParenthesis);
                return;
            case ',':
                EndAt(tktComma);
                return;
            case '.':
                token_.TokenType = tktDot;
                Step();
                return;
            default:
                break;
        }
        if (IsDigit(c)) {
            token_.TokenType = tktInt;
            Step();
            return;
        }
        const char next = Next();
        if (c == ':' && (next == '\'' || next == '"' || next == '[')) {
            token_.Text.assign(1, ':');
            Step();
            OpenQuote(tktString, next == '[' ? ']' : next);
            return;
        }
        token_.TokenType = tktString;
        Step();
        switch (c) {
            case '-':
            case '+':
            case '*':
            case '/':
            case '=':
                break;
            case '|':
                TakeIf(next == '|');
                break;
            case '<':
                TakeIf(next == '=' || next == '>');
                break;
            case '>':
                TakeIf(next == '=');
                break;
            default:
                return;
        }
        EndToken();
    }

    void OpenQuote(TTokenType kind, char closing) {
        token_.TokenType = kind;
        sliced_ = false;
        closing_ = closing;
        Step();
    }

    void EndAt(TTokenType kind) {
        token_.TokenType = kind;
        Step();
        EndToken();
    }

    void TakeIf(bool take) {
        if (take) Step();
    }

    void EndToken() {
        if (!building_) return;
        building_ = false;
        if (sliced_) token_.Text.assign(text_.data() + start_, pos_ - start_);
        if (token_.TokenType == tktInt && token_.Text.find_first_of(".Ee") != std::string::npos) {
            token_.TokenType = tktFloat;
        } else if (token_.TokenType == tktString) {
            if (!token_.Text.empty() && (token_.Text[0] == ':' || token_.Text[0] == '?')) {
                BindParameter();
            } else if (const std::int32_t word = FindReservedWord(token_.Text); word >= 0) {
                token_.TokenType = tktReservedWord;
                token_.ReservedWord = static_cast<std::int16_t>(word);
            }
        }
        // A quoted name is never a particular keyword, even when its kind says reserved.
        if (bracketed_) token_.ReservedWord = kReservedWordCount;
        commands_.back().Tokens.push_back(std::move(token_));
    }

    void BindParameter() {
        token_.TokenType = tktParameter;
        std::int32_t positional = 0;
        if (token_.Text[0] == ':') {
            token_.Text.erase(0, 1);
        } else {
            positional = ++positional_;
            token_.Text = "Param" + std::to_string(positional_);
        }
        if (names_ != nullptr) {
            AddName(token_.Text);
            return;
        }
        token_.ParamValue = BoundValue(params_, token_.Text, positional);
        if (slots_ == nullptr) return;
        const TSQLCommand& command = commands_.back();
        slots_->push_back(
            {static_cast<std::int32_t>(commands_.size() - 1), command.TokenCount(), positional});
    }

    void AddName(const std::string& name) {
        for (const std::string& known : *names_) {
            if (SameText(known, name)) return;
        }
        names_->push_back(name);
    }

    void EndStatement() {
        if (closing_ == 0) EndToken();
        if (!statementOpen_) return;
        statementOpen_ = false;
        if (depth_ > 0) {
            throw EZEMException::CreateFmt(30059, "Missing symbol ')' at line %d, column %d",
                                           openLine_, openColumn_);
        }
        if (depth_ < 0) {
            throw EZEMException::CreateFmt(30060,
                                           "Unexpected symbol ')' found at line %d, column %d",
                                           closeLine_, closeColumn_);
        }
        if (closing_ != 0) {
            throw EZEMException::CreateFmt(30061, "Unterminated string at line %d, column %d",
                                           token_.LineNum, token_.ColumnNum);
        }
    }

    const std::string_view text_;
    const TZEMParamSource& params_;
    std::vector<TSQLCommand>& commands_;
    std::vector<TParamSlot>* const slots_;
    std::vector<std::string>* names_ = nullptr;

    std::size_t pos_ = 0;
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
    char previous_ = ' ';
    std::int32_t positional_ = 0;

    bool statementOpen_ = false;
    std::int32_t depth_ = 0;
    std::int32_t openLine_ = 0;
    std::int32_t openColumn_ = 0;
    std::int32_t closeLine_ = 0;
    std::int32_t closeColumn_ = 0;

    bool building_ = false;
    TToken token_;
    // Unquoted tokens are the bytes from start_ to where they end; quoted ones build Text.
    std::size_t start_ = 0;
    bool sliced_ = false;
    char closing_ = 0;  // the byte that closes the open quote; 0 outside quotes
    bool backquoted_ = false;
    bool bracketed_ = false;  // in brackets or backquotes
};

}  // namespace

TZEMLexer::TZEMLexer(std::string_view text, TZEMParamSource params) {
    Tokenizer(text, params, commands_, &params_).Run();
}

TZEMLexer::TZEMLexer(std::shared_ptr<const TLexedText> lexed, TZEMParamSource params)
    : kept_(std::move(lexed)) {
    // The slots go in text order, so the first without a value raises as a fresh lex would.
    std::vector<const TZEMVariant*> named;
    if (KeptNamesIndexAllowed) named = ItemsOfNames(params.List, kept_->Names);
    values_.reserve(kept_->Params.size());
    for (const TParamSlot& slot : kept_->Params) {
        const std::string& text = kept_->Commands[static_cast<std::size_t>(slot.Command)]
                                      .Tokens[static_cast<std::size_t>(slot.Token)]
                                      .Text;
        if (!KeptNamesIndexAllowed || slot.Positional != 0) {
            values_.push_back(BoundValue(params, text, slot.Positional));
        } else {
            values_.push_back(TakenValue(named[static_cast<std::size_t>(slot.Name)], params, text));
        }
    }
    if (!KeptTokensSharedAllowed) Own();
}

void TZEMLexer::Own() {
    if (kept_ == nullptr) return;
    commands_ = kept_->Commands;
    params_ = kept_->Params;
    for (std::size_t i = 0; i < params_.size(); ++i) {
        commands_[static_cast<std::size_t>(params_[i].Command)]
            .Tokens[static_cast<std::size_t>(params_[i].Token)]
            .ParamValue = std::move(values_[i]);
    }
    values_.clear();
    kept_.reset();
}

TLexedText TZEMLexer::Unbound() const {
    if (kept_ != nullptr) return *kept_;
    TLexedText lexed{commands_, params_, {}};
    for (TParamSlot& slot : lexed.Params) {
        TToken& token = lexed.Commands[static_cast<std::size_t>(slot.Command)]
                            .Tokens[static_cast<std::size_t>(slot.Token)];
        token.ParamValue.reset();
        if (slot.Positional != 0) continue;
        const auto known =
            std::find_if(lexed.Names.begin(), lexed.Names.end(),
                         [&](const std::string& name) { return SameUpperCase(name, token.Text); });
        slot.Name = static_cast<std::int32_t>(known - lexed.Names.begin());
        if (known == lexed.Names.end()) lexed.Names.push_back(token.Text);
    }
    return lexed;
}

std::vector<std::string> TZEMLexer::ParameterNames(std::string_view text) {
    std::vector<std::string> names;
    std::vector<TSQLCommand> commands;
    const TZEMParamSource none(nullptr);
    Tokenizer tokenizer(text, none, commands);
    tokenizer.CollectNames(&names);
    try {
        tokenizer.Run();
    } catch (const EZEMException&) {
        // A lexical error ends the list; running the text reports it.
    }
    return names;
}

const TSQLCommand& TZEMLexer::Command(std::int32_t index) const {
    return Commands().at(static_cast<std::size_t>(index));
}

const TSQLCommand* TZEMLexer::Current() const {
    if (currentCommand_ < 0 || currentCommand_ >= CommandCount()) return nullptr;
    return &Commands()[static_cast<std::size_t>(currentCommand_)];
}

bool TZEMLexer::NextCommand() {
    if (currentCommand_ < CommandCount()) ++currentCommand_;
    position_ = 0;
    return currentCommand_ < CommandCount();
}

std::int32_t TZEMLexer::SlotAt(std::int32_t position) const {
    // The slots are in text order: by statement, then by token.
    const auto slot = std::lower_bound(
        kept_->Params.begin(), kept_->Params.end(), std::pair(currentCommand_, position),
        [](const TParamSlot& s, std::pair<std::int32_t, std::int32_t> at) {
            return std::pair(s.Command, s.Token) < at;
        });
    if (slot == kept_->Params.end() || slot->Command != currentCommand_ ||
        slot->Token != position) {
        return -1;
    }
    return static_cast<std::int32_t>(slot - kept_->Params.begin());
}

bool TZEMLexer::ReadToken(std::int32_t position, TToken& token) const {
    const TSQLCommand* command = Current();
    if (command == nullptr || position < 0 || position >= command->TokenCount()) return false;
    token = command->Tokens[static_cast<std::size_t>(position)];
    if (kept_ != nullptr && token.TokenType == tktParameter) {
        // Shared with the slot, as the copies of a bound token share its value.
        if (const std::int32_t slot = SlotAt(position); slot >= 0) {
            token.ParamValue = values_[static_cast<std::size_t>(slot)];
        }
    }
    return true;
}

const TZEMVariant* TZEMLexer::ParamValue(std::int32_t position) const {
    const TSQLCommand* command = Current();
    if (command == nullptr || position < 0 || position >= command->TokenCount()) return nullptr;
    if (kept_ == nullptr)
        return command->Tokens[static_cast<std::size_t>(position)].ParamValue.get();
    const std::int32_t slot = SlotAt(position);
    return slot < 0 ? nullptr : values_[static_cast<std::size_t>(slot)].get();
}

bool TZEMLexer::GetCurrentToken(TToken& token) const {
    if (ReadToken(GetPosition(), token)) return true;
    token.TokenType = tktNone;
    return false;
}

bool TZEMLexer::LookAheadToken(TToken& token) const {
    if (ReadToken(GetPosition() + 1, token)) return true;
    token.TokenType = tktNone;
    token.Text.clear();
    return false;
}

bool TZEMLexer::GetNextToken(TToken& token) {
    const bool found = LookAheadToken(token);
    if (Current() != nullptr) ++position_;
    return found;
}

std::int32_t TZEMLexer::GetPosition() const {
    return Current() == nullptr ? 0 : position_;
}

bool TZEMLexer::SetPosition(std::int32_t position) {
    const TSQLCommand* command = Current();
    if (command == nullptr) return false;
    position_ = position;
    return position >= 0 && position < command->TokenCount();
}

bool TZEMLexer::SetPositionAndGetToken(std::int32_t position, TToken& token) {
    SetPosition(position);
    return GetCurrentToken(token);
}

void TZEMLexer::AddCommand() {
    Own();
    commands_.emplace_back();
    currentCommand_ = CommandCount() - 1;
    position_ = 0;
}

void TZEMLexer::AddToken(const TToken& token) {
    if (Current() == nullptr) AddCommand();
    Own();
    std::vector<TToken>& tokens = commands_[static_cast<std::size_t>(currentCommand_)].Tokens;
    tokens.push_back(token);
    position_ = static_cast<std::int32_t>(tokens.size()) - 1;
}

}  // namespace orlo::engine
