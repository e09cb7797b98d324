// The kept statements: a list in order of use with a hash index over the texts.
#include "engine/sql/parsing/lexed_text_cache.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/components/framework/names.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {
namespace {

struct KeptText {
    std::string text;
    std::shared_ptr<const TLexedText> lexed;
    std::shared_ptr<TZEMKeptParses> parses;
};

class KeptTexts {
  public:
    // The kept lex of text and the parses kept beside it, or nils.
    std::pair<std::shared_ptr<const TLexedText>, std::shared_ptr<TZEMKeptParses>> Find(
        std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = index_.find(text);
        if (found == index_.end()) return {};
        used_.splice(used_.begin(), used_, found->second);
        return {found->second->lexed, found->second->parses};
    }

    // Keeps text's lex; the parses kept beside it (the ones already there if it is kept).
    std::shared_ptr<TZEMKeptParses> Keep(std::string_view text,
                                         std::shared_ptr<const TLexedText> lexed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto found = index_.find(text); found != index_.end()) {
            return found->second->parses;
        }
        if (used_.size() == TZEMLexedTextCache::kTexts) {
            index_.erase(used_.back().text);
            used_.pop_back();
        }
        auto parses =
            std::make_shared<TZEMKeptParses>(static_cast<std::int32_t>(lexed->Commands.size()));
        used_.push_front({std::string(text), std::move(lexed), parses});
        index_.emplace(used_.front().text, used_.begin());
        return parses;
    }

  private:
    std::mutex mutex_;
    std::list<KeptText> used_;  // most recently used first
    // Keys view the texts of used_'s entries.
    std::unordered_map<std::string_view, std::list<KeptText>::iterator> index_;
};

KeptTexts& Kept() {
    static KeptTexts kept;
    return kept;
}

}  // namespace

std::unique_ptr<TZEMLexer> TZEMLexedTextCache::Lex(std::string_view text,
                                                   const TZEMParamSource& params) {
    if (!KeptTextsAllowed || text.size() > kLongestText) {
        return std::make_unique<TZEMLexer>(text, params);
    }
    if (auto [lexed, parses] = Kept().Find(text); lexed != nullptr) {
        auto lexer = std::make_unique<TZEMLexer>(std::move(lexed), params);
        lexer->SetKeptParses(std::move(parses));
        return lexer;
    }
    auto lexer = std::make_unique<TZEMLexer>(text, params);
    lexer->SetKeptParses(Kept().Keep(text, std::make_shared<const TLexedText>(lexer->Unbound())));
    return lexer;
}

std::vector<std::string> TZEMLexedTextCache::ParameterNames(std::string_view text) {
    const std::shared_ptr<const TLexedText> lexed =
        KeptParameterNamesAllowed ? Kept().Find(text).first : nullptr;
    if (lexed == nullptr) return TZEMLexer::ParameterNames(text);
    // The slots list every parameter token in text order, each named as the lexer names it.
    std::vector<std::string> names;
    for (const TParamSlot& slot : lexed->Params) {
        const std::string& name = lexed->Commands[static_cast<std::size_t>(slot.Command)]
                                      .Tokens[static_cast<std::size_t>(slot.Token)]
                                      .Text;
        const bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& known) {
            return SameText(known, name);
        });
        if (!listed) names.push_back(name);
    }
    return names;
}

}  // namespace orlo::engine
