// One immutable object per locale (a collation, the locale's texts), made on
// first use and kept for the life of the process, so references to it never
// dangle; and the object of the user's locale, cached per thread and refreshed
// when the user's locale setting changes. T needs a constructor from the ICU
// locale id that this template may call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/user_locale.h"

namespace orlo::engine {

template <typename T>
class PerLocale {
  public:
    static const T& ForLocale(std::string_view locale) {
        static std::mutex mutex;
        static std::map<std::string, std::unique_ptr<T>, std::less<>> objects;
        std::lock_guard lock(mutex);
        auto at = objects.find(locale);
        if (at == objects.end()) {
            std::string id(locale);
            at = objects.emplace(id, std::unique_ptr<T>(new T(id))).first;
        }
        return *at->second;
    }

    static const T& UserDefault() {
        thread_local std::uint64_t generation = 0;
        thread_local const T* object = nullptr;
        const std::uint64_t current = platform::UserLocaleGeneration();
        if (object == nullptr || generation != current) {
            object = &ForLocale(platform::UserLocale());
            generation = current;
        }
        return *object;
    }
};

}  // namespace orlo::engine
