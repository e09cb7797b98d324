#include "platform/qt/date_time_text.h"

#include <QLocale>
#include <cmath>

#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

QLocale UserQLocale() {
    return QLocale(QString::fromStdString(UserLocale()));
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
    return ToAnsi(UserQLocale().toString(WallClockOf(moment).time, QLocale::LongFormat));
}

}  // namespace orlo::platform
