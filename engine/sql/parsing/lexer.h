// The SQL lexer: the whole text of one run is split into statements of tokens when the
// lexer is made, so a lexical error anywhere stops the run before any statement executes
// and every parameter's value is copied into its token at that moment. The text is
// single-byte in the engine's code page; positions count bytes. The parsers then walk
// the current statement with a read position and never look at the characters again.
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
// the Positional-th item of the list ("?").
struct TParamSlot {
    std::int32_t Command = 0;
    std::int32_t Token = 0;
    std::int32_t Positional = 0;
};

// The statements of a text that lexed without error, its parameter tokens without values.
struct TLexedText {
    std::vector<TSQLCommand> Commands;
    std::vector<TParamSlot> Params;
};

class TZEMLexer {
  public:
    // Tokenises text, binding parameters from params (not owned, may be nil). Raises
    // 30059 to 30062 and 30358 (see lexer.cpp).
    TZEMLexer(std::string_view text, const TZEMSQLParams* params);
    // The statements of lexed, the lex of text, with its parameters bound from params in
    // text order, as a lex of the text binds them (30358 for the first without a value).
    TZEMLexer(std::string_view text, const TLexedText& lexed, const TZEMSQLParams* params);

    // The statements as the lex left them, parameter values dropped.
    TLexedText Unbound() const;

    // The parameters text refers to, in order of first use and once each (compared
    // without case; "Param1", "Param2", ... for "?"), without binding any. A lexical error
    // ends the list.
    static std::vector<std::string> ParameterNames(std::string_view text);

    const std::string& Text() const { return text_; }
    std::int32_t CommandCount() const { return static_cast<std::int32_t>(commands_.size()); }
    // The statement being read; -1 before the first NextCommand.
    std::int32_t CurrentCommand() const { return currentCommand_; }
    const TSQLCommand& Command(std::int32_t index) const;

    // Moves to the next statement; false once past the last.
    bool NextCommand();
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

  private:
    TSQLCommand* Current();
    const TSQLCommand* Current() const;

    std::string text_;
    std::vector<TSQLCommand> commands_;
    std::vector<TParamSlot> params_;
    std::int32_t currentCommand_ = -1;
    std::shared_ptr<TZEMKeptParses> keptParses_;
};

}  // namespace orlo::engine
