/*
 * Builds NumberFormat records from QLocale data, turning each text into the system code page on
 * the way out. Both getters end in FormatOf: the user's format is kept in a cache that is replaced
 * when the locale name changes, while the system default is worked out anew on each call. The
 * selected name has its own mutex, separate from the cache's.
 */
#include "platform/qt/locale_format.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <mutex>

#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

std::mutex select_mutex;
std::string selected_system;

// LANG of the machine-wide locale configuration, empty when there is none.
QString ConfiguredSystemLocale() {
    for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        // MultilineOption lets ^ match at every line start, so "#LANG=..." is passed over, and
        // "LANGUAGE=" fails because only blanks may stand before the equals sign.
        // LANG="cs_CZ.UTF-8" yields cs_CZ.UTF-8 without the quotes.
        static const QRegularExpression lang(QStringLiteral("^\\s*LANG\\s*=\\s*\"?([^\"\\s]+)"),
                                             QRegularExpression::MultilineOption);
        QRegularExpressionMatch match = lang.match(QString::fromLocal8Bit(file.readAll()));
        if (match.hasMatch()) return match.captured(1);
    }
    return {};
}

// The characters between the hour and the minute fields of the short time format.
QString TimeSeparator(const QLocale& locale) {
    // For "h:mm AP" the scan skips the h and collects ":" until it meets the m. Quote marks around
    // literal text are dropped, so "HH'.'mm" gives ".".
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (i < 0) return QStringLiteral(":");
    while (i < format.size() && (format[i] == u'h' || format[i] == u'H')) ++i;
    QString separator;
    while (i < format.size() && !format[i].isLetter()) {
        if (format[i] != u'\'') separator += format[i];
        ++i;
    }
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

// The locale's currency layout for a value of sign `sign`, the digits and the
// symbol replaced by "%1" and "%2".
QString CurrencyPattern(const QLocale& locale, qlonglong sign) {
    const QString marker = QStringLiteral("\u00A4");
    QString text = locale.toCurrencyString(sign, marker);
    // The 1 is written in the locale's own digits, so it is found even where these are not ASCII.
    // "-¤1" becomes "-%2%1".
    const QString one = locale.toString(qlonglong(1));
    qsizetype at = text.indexOf(one);
    if (at >= 0) text.replace(at, one.size(), QStringLiteral("%1"));
    return text.replace(marker, QStringLiteral("%2"));
}

NumberFormat FormatOf(const QLocale& locale) {
    NumberFormat format;
    format.locale_name = ToAnsi(locale.name());
    format.decimal_separator = ToAnsi(locale.decimalPoint());
    format.thousand_separator = ToAnsi(locale.groupSeparator());
    format.time_separator = ToAnsi(TimeSeparator(locale));
    format.currency_symbol = ToAnsi(locale.currencySymbol(QLocale::CurrencySymbol));
    // Qt writes a currency amount with the currency's own number of decimals.
    const QString sample = locale.toCurrencyString(1.0, QStringLiteral("\u00A4"));
    // "1,00 ¤" counts two digits and stops at the blank; an amount without a decimal point gives
    // 0.
    const qsizetype point = sample.indexOf(locale.decimalPoint());
    int decimals = 0;
    if (point >= 0) {
        for (qsizetype i = point + locale.decimalPoint().size();
             i < sample.size() && sample[i].isDigit(); ++i) {
            ++decimals;
        }
    }
    format.currency_decimals = decimals;
    format.positive_currency_pattern = ToAnsi(CurrencyPattern(locale, 1));
    format.negative_currency_pattern = ToAnsi(CurrencyPattern(locale, -1));
    return format;
}

}  // namespace

NumberFormat UserNumberFormat() {
    // Worked out once per locale: the grids format thousands of figures a second.
    static std::mutex cache_mutex;
    static std::string cached_name;
    static NumberFormat cached;
    const std::string name = UserLocale();
    std::lock_guard lock(cache_mutex);
    // The empty locale_name marks a cache never filled. Without that test, a first call with an
    // empty user locale name would match the empty cached_name and return a blank format.
    if (cached_name != name || cached.locale_name.empty()) {
        cached = FormatOf(QLocale(QString::fromStdString(name)));
        cached_name = name;
    }
    return cached;
}

NumberFormat SystemDefaultNumberFormat() {
    QString name;
    {
        // The lock covers only the copy, so it is not held while the configuration files are read.
        std::lock_guard lock(select_mutex);
        name = QString::fromStdString(selected_system);
    }
    if (name.isEmpty()) name = ConfiguredSystemLocale();
    if (name.isEmpty()) name = QString::fromStdString(UserLocale());
    return FormatOf(QLocale(name));
}

void SelectSystemDefaultLocale(const std::string& name) {
    std::lock_guard lock(select_mutex);
    selected_system = name;
}

}  // namespace orlo::platform
