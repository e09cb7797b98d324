#include "platform/qt/date_time_text.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

// Central European time with its summer time rules, given inline so no zone file is needed:
// the clocks go from 2:00 to 3:00 on 2026-03-29 and from 3:00 back to 2:00 on 2026-10-25.
constexpr const char* kPragueRules = "CET-1CEST,M3.5.0,M10.5.0/3";

class DateTimeTexts : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
        setenv("TZ", kPragueRules, 1);
        tzset();
        SetSystemCodePage("windows-1250");
        SetUserLocale(GetParam());
    }
    void TearDown() override {
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        SetUserLocale(UserLocaleFromEnvironment());
    }

    std::optional<std::string> savedZone_;
};

double Moment(const QDate& day, int hours, int minutes) {
    return static_cast<double>(QDate(1899, 12, 30).daysTo(day)) + (hours * 60 + minutes) / 1440.0;
}

// Every moment shows the day and clock time it holds, also on the days the clocks change,
// whatever the process's time zone.
TEST_P(DateTimeTexts, ShowTheStoredDayAndClockTime) {
    const QLocale locale{QString::fromLatin1(GetParam())};
    const struct {
        QDate day;
        int hours, minutes;
    } cases[] = {
        {QDate(2026, 3, 29), 1, 0},   {QDate(2026, 3, 29), 2, 30}, {QDate(2026, 3, 29), 10, 0},
        {QDate(2026, 10, 25), 2, 30}, {QDate(2026, 10, 25), 3, 0}, {QDate(2026, 10, 25), 23, 59},
        {QDate(2026, 7, 1), 12, 0},   {QDate(1899, 12, 29), 6, 0},
    };
    for (const auto& c : cases) {
        const double moment = Moment(c.day, c.hours, c.minutes);
        SCOPED_TRACE(ToAnsi(c.day.toString(Qt::ISODate)) + " " + std::to_string(c.hours) + ":" +
                     std::to_string(c.minutes));
        EXPECT_EQ(ShortDateText(moment), ToAnsi(locale.toString(c.day, QLocale::ShortFormat)));
        EXPECT_EQ(LongTimeText(moment),
                  ToAnsi(locale.toString(QTime(c.hours, c.minutes), QLocale::LongFormat)));
    }
}

// A fraction a hair below the next midnight rounds to that midnight, on the next day.
TEST_P(DateTimeTexts, AFractionRoundingToMidnightShowsTheNextDay) {
    const QLocale locale{QString::fromLatin1(GetParam())};
    const double moment = Moment(QDate(2026, 12, 31), 0, 0) + 1.0 - 1e-10;
    EXPECT_EQ(ShortDateText(moment),
              ToAnsi(locale.toString(QDate(2027, 1, 1), QLocale::ShortFormat)));
    EXPECT_EQ(LongTimeText(moment), ToAnsi(locale.toString(QTime(0, 0), QLocale::LongFormat)));
}

// The long time of every locale Qt knows, zone name and all, as Qt writes it for the time;
// the zone here is named with letters that are format codes.
TEST_P(DateTimeTexts, LongTimesOfEveryLocaleAreQtsOwn) {
    setenv("TZ", "<hmsap>-1", 1);
    tzset();
    ASSERT_EQ(QDateTime::currentDateTime().timeZoneAbbreviation(), QStringLiteral("hmsap"));
    const QTime times[] = {QTime(0, 0), QTime(9, 5, 7), QTime(12, 0), QTime(23, 59, 59)};
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                          QLocale::AnyTerritory)) {
        SetUserLocale(locale.name().toStdString());
        const QLocale chosen{QString::fromStdString(UserLocale())};
        for (const QTime& time : times) {
            const double moment =
                Moment(QDate(2026, 7, 1), time.hour(), time.minute()) + time.second() / 86400.0;
            ASSERT_EQ(LongTimeText(moment), ToAnsi(chosen.toString(time, QLocale::LongFormat)))
                << locale.name().toStdString() << " " << UserLocale();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, DateTimeTexts, ::testing::Values("en_US", "cs_CZ"));

}  // namespace
}  // namespace orlo::platform
