// The kept statements: a list in order of use with a hash index over the texts.
#include "engine/sql/parsing/lexed_text_cache.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/sql/parsing/lexer.h"

namespace orlo::engine {
namespace {

struct KeptText {
    std::string text;
    std::shared_ptr<const TLexedText> lexed;
};

class KeptTexts {
  public:
    std::shared_ptr<const TLexedText> Find(std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = index_.find(text);
        if (found == index_.end()) return nullptr;
        used_.splice(used_.begin(), used_, found->second);
        return found->second->lexed;
    }

    void Keep(std::string_view text, std::shared_ptr<const TLexedText> lexed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index_.count(text) != 0) return;
        if (used_.size() == TZEMLexedTextCache::kTexts) {
            index_.erase(used_.back().text);
            used_.pop_back();
        }
        used_.push_front({std::string(text), std::move(lexed)});
        index_.emplace(used_.front().text, used_.begin());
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
                                                   const TZEMSQLParams* params) {
    if (!KeptTextsAllowed || text.size() > kLongestText) {
        return std::make_unique<TZEMLexer>(text, params);
    }
    if (const std::shared_ptr<const TLexedText> lexed = Kept().Find(text)) {
        return std::make_unique<TZEMLexer>(text, *lexed, params);
    }
    auto lexer = std::make_unique<TZEMLexer>(text, params);
    Kept().Keep(text, std::make_shared<const TLexedText>(lexer->Unbound()));
    return lexer;
}

}  // namespace orlo::engine
