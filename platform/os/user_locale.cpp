#include "platform/os/user_locale.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace orlo::platform {
namespace {

struct LocaleState {
    std::mutex mutex;
    std::string id;
    bool loaded = false;
};

LocaleState& State() {
    static LocaleState state;
    return state;
}

std::atomic<std::uint64_t> generation{1};

}  // namespace

std::string IcuLocaleFromPosix(std::string_view posixName) {
    std::string_view name = posixName;
    std::string_view modifier;
    if (auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (name.empty() || name == "C" || name == "POSIX") return "en_US";
    std::string id(name);
    for (char& c : id) {
        if (c == '-') c = '_';
    }
    if (modifier == "latin" || modifier == "cyrillic") {
        // A script modifier goes between language and territory.
        const char* script = modifier == "latin" ? "Latn" : "Cyrl";
        auto underscore = id.find('_');
        std::string language = id.substr(0, underscore);
        std::string rest = underscore == std::string::npos ? "" : id.substr(underscore);
        id = language + "_" + script + rest;
    }
    return id;
}

std::string UserLocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return IcuLocaleFromPosix(value);
    }
    return IcuLocaleFromPosix("");
}

std::string UserLocale() {
    LocaleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.loaded) {
        state.id = UserLocaleFromEnvironment();
        state.loaded = true;
    }
    return state.id;
}

void SetUserLocale(std::string_view name) {
    LocaleState& state = State();
    std::lock_guard lock(state.mutex);
    state.id = IcuLocaleFromPosix(name);
    state.loaded = true;
    generation.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t UserLocaleGeneration() {
    return generation.load(std::memory_order_acquire);
}

}  // namespace orlo::platform
