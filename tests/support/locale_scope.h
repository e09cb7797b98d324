// The user's locale (whose collation orders and compares texts) and the system code page
// for one scope: both are set as the scope opens and the ones before put back as it ends.
#pragma once

#include <string>

#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"

namespace orlo::test {

class LocaleScope {
  public:
    LocaleScope(const char* locale, const char* codePage)
        : locale_(platform::UserLocale()), codePage_(platform::SystemCodePage()) {
        platform::SetUserLocale(locale);
        platform::SetSystemCodePage(codePage);
    }
    ~LocaleScope() {
        platform::SetUserLocale(locale_);
        platform::SetSystemCodePage(codePage_);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

  private:
    std::string locale_, codePage_;
};

}  // namespace orlo::test
