// The pair that converts between code page text and display text, under the code pages
// of an English and a Czech system: what a page holds goes both ways byte for byte, and
// the first character it lacks (a letter, a sign, a character beyond UTF-16's first
// plane) is found and named with the code page in the refusal.
#include "platform/qt/ansi_text.h"

#include <gtest/gtest.h>

#include "platform/os/code_page.h"

namespace orlo::platform {
namespace {

class AnsiText : public ::testing::Test {
  protected:
    void TearDown() override { SetSystemCodePage(saved_); }
    const std::string saved_ = SystemCodePage();
};

TEST_F(AnsiText, WhatEachCodePageHoldsOrLacks) {
    struct Case {
        const char* codePage;
        const char16_t* text;
        const char* bytes;  // nullptr when the page lacks `outside`
        char32_t outside;
    } cases[] = {
        {"windows-1252", u"Zoë paid 5 €", "Zo\353 paid 5 \200", 0},
        {"windows-1250", u"Žluťoučký kůň", "\216lu\235ou\350k\375 k\371\362", 0},
        {"windows-1252", u"Žluťoučký", nullptr, U'ť'},  // Ž is in 1252, ť is not
        {"windows-1250", u"Crème", nullptr, U'è'},
        {"windows-1252", u"Ж", nullptr, U'Ж'},
        {"windows-1250", u"tea 🍵", nullptr, U'🍵'},  // a surrogate pair is one character
        {"windows-1252", u"", "", 0},
    };
    for (const Case& c : cases) {
        SetSystemCodePage(c.codePage);
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(std::string(c.codePage) + ": " + text.toStdString());
        const std::optional<char32_t> outside = LetterOutsideCodePage(text);
        if (c.bytes != nullptr) {
            EXPECT_FALSE(outside.has_value());
            EXPECT_EQ(ToAnsi(text), c.bytes);
            EXPECT_EQ(FromAnsi(c.bytes), text);
        } else {
            ASSERT_TRUE(outside.has_value());
            EXPECT_EQ(*outside, c.outside);
            const QString message = OutsideCodePageMessage(*outside);
            EXPECT_TRUE(message.contains(QString::fromUcs4(&c.outside, 1)))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.codePage))) << message.toStdString();
        }
    }
}

}  // namespace
}  // namespace orlo::platform
