/*
 * Collapses separators in one pass, writing a blank only after a kept character, so none can lead.
 */
#include "setup/normalize_sql_text.h"

namespace orlo::setup {

std::string NormalizeSqlText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool afterWord = false;
    for (const char c : text) {
        const bool separator = static_cast<unsigned char>(c) < 0x21 || c == '\'';
        if (!separator) {
            result += c;
            afterWord = true;
        } else if (afterWord) {
            result += ' ';
            afterWord = false;
        }
    }
    // At most one blank can end the text: "a'\r\n" gives "a ", then "a".
    if (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

}  // namespace orlo::setup
