// The SQL lexer: the whole text of one run is split into statements of tokens when the
// lexer is made, so a lexical error anywhere stops the run before any statement executes
// and every parameter's value is bound at that moment (copied, or shared with a list handed
// over shared): into its token, or beside the tokens of a kept text, which every run reads
// in place. The text is single-byte in the
// engine's code page; positions count bytes. The parsers then walk the current statement
// with a read position and never look at the characters again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/parsing/kept_parses.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/parsing/token.h"

namespace orlo::engine {

// A parameter token's place and how it finds its value: by its name (Positional 0), or as
// the Positional-th item of the list ("?"). Name indexes TLexedText::Names for a name.
struct TParamSlot {
    std::int32_t Command = 0;
    std::int32_t Token = 0;
    std::int32_t Positional = 0;
    std::int32_t Name = -1;
};

// The statements of a text that lexed without error, its parameter tokens without values,
// and the names they use, once each as SameUpperCase tells names apart: every slot of one
// name takes the same item of a list, so a run finds each name's item once.
struct TLexedText {
    std::vector<TSQLCommand> Commands;
    std::vector<TParamSlot> Params;
    std::vector<std::string> Names;
};

class TZEMLexer {
  public:
    // Tokenises text, binding parameters from params (a list not owned, may be nil, or a
    // shared one). Raises 30059 to 30062 and 30358 (see lexer.cpp).
    TZEMLexer(std::string_view text, TZEMParamSource params);
    // The statements of lexed, a text's lex, with its parameters bound from params in text
    // order, as a lex of the text binds them (30358 for the first without a value). The
    // tokens stay lexed's: only the values and the read position are this lexer's.
    TZEMLexer(std::shared_ptr<const TLexedText> lexed, TZEMParamSource params);

    // The statements as the lex left them, parameter values dropped, the names indexed.
    TLexedText Unbound() const;

    // The parameters text refers to, in order of first use and once each (compared
    // without case; "Param1", "Param2", ... for "?"), without binding any. A lexical error
    // ends the list.
    static std::vector<std::string> ParameterNames(std::string_view text);

    std::int32_t CommandCount() const { return static_cast<std::int32_t>(Commands().size()); }
    // The statement being read; -1 before the first NextCommand.
    std::int32_t CurrentCommand() const { return currentCommand_; }
    // A statement's tokens; a parameter token's value is read through ParamValue or with
    // the token (ReadToken), the tokens of a kept lex holding none.
    const TSQLCommand& Command(std::int32_t index) const;

    // Moves to the next statement, the read position on its first token; false once past
    // the last.
    bool NextCommand();
    // The token at position of the current statement with its parameter value; false
    // when none stands there, the token untouched.
    bool ReadToken(std::int32_t position, TToken& token) const;
    // The value bound to the parameter token at position of the current statement; nil
    // for any other token.
    const TZEMVariant* ParamValue(std::int32_t position) const;
    // The token at the read position; at the end false, with only the kind of token set
    // to tktNone.
    bool GetCurrentToken(TToken& token) const;
    // The token after the read position without moving; at the end false, with the kind
    // tktNone and an empty text (line and column as they were).
    bool LookAheadToken(TToken& token) const;
    // LookAheadToken, then the position moves on whatever the result.
    bool GetNextToken(TToken& token);
    std::int32_t GetPosition() const;
    // Sets the read position; true when a token stands there.
    bool SetPosition(std::int32_t position);
    bool SetPositionAndGetToken(std::int32_t position, TToken& token);

    // A statement built by program: AddCommand appends an empty statement and makes it
    // current; AddToken appends a copy to the current statement (opening one when there is
    // none) and puts the read position on it.
    void AddCommand();
    void AddToken(const TToken& token);

    // The parses kept beside the text this lexer was made from; nil for a text that is not
    // kept and for statements built by program.
    TZEMKeptParses* KeptParses() const { return keptParses_.get(); }
    void SetKeptParses(std::shared_ptr<TZEMKeptParses> parses) { keptParses_ = std::move(parses); }

    // Test switch: false binds each named parameter of a kept lex by searching the list for
    // it, token by token, instead of finding each of its names once.
    static inline bool KeptNamesIndexAllowed = true;
    // Test switch: false copies a kept lex's statements into every lexer made from it and
    // binds the values into the copied tokens.
    static inline bool KeptTokensSharedAllowed = true;
    // Test switch: false copies each value of a shared parameter list, as of any list.
    static inline bool SharedParamsReadInPlaceAllowed = true;

  private:
    const std::vector<TSQLCommand>& Commands() const {
        return kept_ != nullptr ? kept_->Commands : commands_;
    }
    const TSQLCommand* Current() const;
    // The index of the kept slot of the token at position of the current statement; -1
    // for a token that is no parameter.
    std::int32_t SlotAt(std::int32_t position) const;
    // Makes the statements this lexer's own, values bound into their tokens.
    void Own();

    // Statements lexed or built here, their values in their tokens; empty while kept_ is set.
    std::vector<TSQLCommand> commands_;
    std::vector<TParamSlot> params_;
    // A kept lex read in place, and the values of its slots (by index).
    std::shared_ptr<const TLexedText> kept_;
    std::vector<std::shared_ptr<const TZEMVariant>> values_;
    std::int32_t currentCommand_ = -1;
    std::int32_t position_ = 0;  // the read position in the current statement
    std::shared_ptr<TZEMKeptParses> keptParses_;
};

}  // namespace orlo::engine
