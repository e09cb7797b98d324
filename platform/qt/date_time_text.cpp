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

QDateTime ToQDateTime(double moment) {
    const double day = std::floor(moment);
    const auto msecs = static_cast<qint64>(std::llround((moment - day) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)), QTime(0, 0))
        .addMSecs(msecs);
}

std::string ShortDateText(double moment) {
    return ToAnsi(UserQLocale().toString(ToQDateTime(moment).date(), QLocale::ShortFormat));
}

std::string LongTimeText(double moment) {
    return ToAnsi(UserQLocale().toString(ToQDateTime(moment).time(), QLocale::LongFormat));
}

}  // namespace orlo::platform
