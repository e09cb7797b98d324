// The statements of the texts lexed last, kept so that a text run again (a statement run
// with new parameters, a report opened again) is not read again. Rules:
// (1) only a text that lexed without error is kept, so the tokens of a kept text depend on
//     its bytes alone and a lexer made from them differs from a fresh one only in where its
//     parameter values come from: both bind them from the list given, in text order;
// (2) the cache holds at most kTexts texts of at most kLongestText bytes, the least
//     recently used going first; every thread shares it under one mutex;
// (3) a kept text carries the parses its statements' parsers kept (TZEMKeptParses), which
//     go with it; a lexer made here hands them to the parsers, a text too long to keep none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::engine {

class TZEMLexer;
struct TZEMParamSource;

class TZEMLexedTextCache {
  public:
    static constexpr std::size_t kTexts = 64;
    static constexpr std::size_t kLongestText = 16384;

    // A lexer over text binding params (a list not owned, may be nil, or a shared one), as
    // TZEMLexer(text, params) makes it and raising what it raises.
    static std::unique_ptr<TZEMLexer> Lex(std::string_view text, const TZEMParamSource& params);

    // The parameters text refers to, as TZEMLexer::ParameterNames lists them: read off its
    // kept lex when there is one (a query's text is listed again each time it is set).
    static std::vector<std::string> ParameterNames(std::string_view text);

    // Test switch: false lexes every text afresh and keeps nothing.
    static inline bool KeptTextsAllowed = true;
    // Test switch: false lexes a text for its parameter names even when it is kept.
    static inline bool KeptParameterNamesAllowed = true;
};

}  // namespace orlo::engine
