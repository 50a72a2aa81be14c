#include "modules/remotelog/LogTimeText.h"

#include <cstdlib>
#include <utility>

namespace {

// Reads count decimal digits; false when one is not a digit.
bool Digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool Valid(int y, int mo, int d, int h, int mi, int s) {
    // The web client's rules: a year after 1969, a real day of that month, a time of day.
    return y > 1969 && QDate::isValid(y, mo, d) && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 &&
           s <= 59;
}

// The locale's own time format with seconds added after the minutes, in the locale's
// separator: the cell of a log today has to tell apart logs of one minute.
QString WithSeconds(QString format) {
    if (format.contains(QLatin1Char('s'))) return format;
    const qsizetype at = format.indexOf(QLatin1String("mm"));
    if (at < 0) return format;
    QChar separator = QLatin1Char(':');
    if (at > 0 && !format[at - 1].isLetter()) separator = format[at - 1];
    format.insert(at + 2, separator + QStringLiteral("ss"));
    return format;
}

QString ZoneText(int offsetSeconds) {
    if (offsetSeconds == 0) return QStringLiteral("UTC");
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

CLogTimeText::CLogTimeText(const QLocale& locale, QString serverTime)
    : m_locale(locale), m_serverTime(std::move(serverTime)) {
    m_timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Some locales name the period of the day with a letter this Qt does not know ("Bh:mm"):
    // the morning/afternoon marker it does know stands in.
    if (m_timeFormat.contains(QLatin1Char('B'))) m_timeFormat.replace(QLatin1Char('B'), QStringLiteral("AP"));
    m_secondsFormat = WithSeconds(m_timeFormat);
}

bool CLogTimeText::Parse(std::string_view text, WALLTIME& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool read = false;
    if (text.size() == 14) {
        read = Digits(text, 0, 4, y) && Digits(text, 4, 2, mo) && Digits(text, 6, 2, d) &&
               Digits(text, 8, 2, h) && Digits(text, 10, 2, mi) && Digits(text, 12, 2, s);
    } else if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
               text[16] == ':') {
        read = Digits(text, 0, 4, y) && Digits(text, 5, 2, mo) && Digits(text, 8, 2, d) &&
               Digits(text, 11, 2, h) && Digits(text, 14, 2, mi) && Digits(text, 17, 2, s);
    }
    if (!read || !Valid(y, mo, d, h, mi, s)) return false;
    out.date = QDate(y, mo, d);
    out.time = QTime(h, mi, s);
    return true;
}

std::optional<int> CLogTimeText::OffsetSeconds(std::string_view local, std::string_view utc) {
    WALLTIME l, u;
    if (!Parse(local, l) || !Parse(utc, u)) return std::nullopt;
    const qint64 diff = qint64(u.date.daysTo(l.date)) * 86400 + u.time.secsTo(l.time);
    // Zones lie between UTC-12 and UTC+14 in quarter hours; two texts of one instant give one
    // of them exactly. Anything else is no offset to show.
    if (diff < -12 * 3600 || diff > 14 * 3600 || diff % 900 != 0) return std::nullopt;
    return int(diff);
}

QLocale CLogTimeText::LocaleOfLanguage(const std::string& code) {
    static const std::pair<const char*, const char*> kLocales[] = {
        {"EN", "en_US"},  {"TC", "zh_TW"},  {"SC", "zh_CN"},       {"ARB", "ar"},    {"CZH", "cs_CZ"},
        {"DAN", "da_DK"}, {"GEM", "de_DE"}, {"SPN", "es_ES"},      {"FRA", "fr_FR"}, {"HEB", "he_IL"},
        {"HUN", "hu_HU"}, {"ITA", "it_IT"}, {"JPN", "ja_JP"},      {"NLD", "nl_NL"}, {"POL", "pl_PL"},
        {"PTU", "pt_PT"}, {"RUS", "ru_RU"}, {"SRL", "sr_Latn_RS"}, {"TAI", "th_TH"}, {"PRS", "fa_IR"},
    };
    for (const auto& [c, name] : kLocales)
        if (code == c) return QLocale(QString::fromLatin1(name));
    return QLocale();
}

QString CLogTimeText::Cell(std::string_view text, const QDate& today) const {
    WALLTIME t;
    if (!Parse(text, t)) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (t.date == today) return m_locale.toString(t.time, m_secondsFormat);
    // The six days before today: the weekday names them without doubt. A date after today
    // (a server clock ahead) gets its date, as an older one does.
    const qint64 back = t.date.daysTo(today);
    if (back > 0 && back < 7)
        return m_locale.dayName(t.date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
               m_locale.toString(t.time, m_timeFormat);
    return m_locale.toString(t.date, QLocale::ShortFormat) + QLatin1Char(' ') +
           m_locale.toString(t.time, m_timeFormat);
}

QString CLogTimeText::Full(std::string_view text, std::optional<int> offsetSeconds) const {
    WALLTIME t;
    if (!Parse(text, t)) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QString zone = offsetSeconds ? ZoneText(*offsetSeconds) : m_serverTime;
    return m_locale.toString(t.date, QLocale::LongFormat) + QLatin1Char(' ') +
           m_locale.toString(t.time, m_secondsFormat) + QStringLiteral(" (") + zone + QLatin1Char(')');
}

QStringList CLogTimeText::Samples() const {
    // Two-digit days, months and hours late in the day are the widest; every weekday's name.
    QStringList out;
    const QTime late(22, 58, 58);
    out << m_locale.toString(late, m_secondsFormat) << m_locale.toString(QTime(10, 58, 58), m_secondsFormat);
    for (int day = 1; day <= 7; ++day)
        out << m_locale.dayName(day, QLocale::ShortFormat) + QLatin1Char(' ') +
                   m_locale.toString(late, m_timeFormat);
    out << m_locale.toString(QDate(2028, 12, 28), QLocale::ShortFormat) + QLatin1Char(' ') +
               m_locale.toString(late, m_timeFormat);
    return out;
}
