#include "platform/qt/date_time_text.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

// The user's locale, made again only when it changes.
const QLocale& UserQLocale() {
    thread_local std::uint64_t generation = 0;
    thread_local QLocale locale;
    if (generation != UserLocaleGeneration()) {
        locale = QLocale(QString::fromStdString(UserLocale()));
        generation = UserLocaleGeneration();
    }
    return locale;
}

// The format with its zone name ('t') written in as quoted text; none when the format quotes
// anything or repeats the name (a quoted text beside another would run into it).
std::optional<QString> WithZoneName(const QString& format, const QString& zone) {
    if (format.contains(QLatin1Char('\'')) || format.contains(QStringLiteral("tt"))) {
        return std::nullopt;
    }
    QString quoted = zone;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString written = format;
    written.replace(QLatin1Char('t'), QLatin1Char('\'') + quoted + QLatin1Char('\''));
    return written;
}

// Qt writes a time's zone name as the name the zone has now, which it asks the system for
// each time it formats (a zone file check each time). The locale's long time format with that
// name written in gives the same text; it is made again when the locale, the TZ setting or
// the second changes.
std::optional<QString> LongTimeFormat(const QLocale& locale) {
    struct Kept {
        std::uint64_t generation = 0;
        std::time_t second = -1;
        std::optional<std::string> zoneSetting;
        std::optional<QString> format;
    };
    thread_local Kept kept;
    const std::time_t second = std::time(nullptr);
    const char* setting = std::getenv("TZ");
    const std::optional<std::string> zoneSetting =
        setting != nullptr ? std::optional<std::string>(setting) : std::nullopt;
    if (kept.generation != UserLocaleGeneration() || kept.second != second ||
        kept.zoneSetting != zoneSetting) {
        kept = {UserLocaleGeneration(), second, zoneSetting,
                WithZoneName(locale.timeFormat(QLocale::LongFormat),
                             QDateTime::currentDateTime().timeZoneAbbreviation())};
    }
    return kept.format;
}

}  // namespace

WallClock WallClockOf(double moment) {
    constexpr qint64 kMsecsPerDay = 86400000;
    double day = std::floor(moment);
    qint64 msecs = std::llround((moment - day) * static_cast<double>(kMsecsPerDay));
    if (msecs >= kMsecsPerDay) {
        day += 1;
        msecs -= kMsecsPerDay;
    }
    return {QDate(1899, 12, 30).addDays(static_cast<qint64>(day)),
            QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs))};
}

std::string ShortDateText(double moment) {
    return ToAnsi(UserQLocale().toString(WallClockOf(moment).date, QLocale::ShortFormat));
}

std::string LongTimeText(double moment) {
    const QLocale& locale = UserQLocale();
    const QTime time = WallClockOf(moment).time;
    const std::optional<QString> format = LongTimeFormat(locale);
    return ToAnsi(format ? locale.toString(time, *format)
                         : locale.toString(time, QLocale::LongFormat));
}

}  // namespace orlo::platform
