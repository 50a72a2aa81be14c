#pragma once
// The log list's time texts in the operator's locale: a short cell (the time today, weekday and
// time this week, a short date and time before) and the whole date and time with the server's
// zone for the tooltip and for copies. The row keeps the log's own text: the store, searches
// and exports never see these. Plain C++ over QtCore; no window.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <string>
#include <string_view>

class CLogTimeText {
public:
    struct WALLTIME {
        QDate date;
        QTime time;
    };

    explicit CLogTimeText(const QLocale& locale = QLocale(),
                          QString serverTime = QStringLiteral("server time"));

    // A log's time as the program reads it ("%04d%02d%02d%02d%02d%02d", the web client's
    // rules), or the desk's own status rows ("YYYY-MM-DD hh:mm:ss"). False for anything else.
    static bool Parse(std::string_view text, WALLTIME& out);
    // The server's offset from UTC, from its local time and its UTC time of one instant; none
    // when either does not parse or the difference is no zone's.
    static std::optional<int> OffsetSeconds(std::string_view local, std::string_view utc);
    // The locale of a language code of the language table ("EN", "JPN", ...); the system's
    // for a code it does not know.
    static QLocale LocaleOfLanguage(const std::string& code);

    // The cell: against today's date of the desk's clock. A text that does not parse is shown
    // as it stands.
    QString Cell(std::string_view text, const QDate& today) const;
    // The whole date and time, then the zone: "UTC+01:00" when the offset is known, else the
    // words for the server's own time.
    QString Full(std::string_view text, std::optional<int> offsetSeconds) const;
    // The widest cell this locale gives, for the column's width.
    QStringList Samples() const;

private:
    QLocale m_locale;
    QString m_serverTime;
    QString m_timeFormat;     // hours and minutes
    QString m_secondsFormat;  // hours, minutes and seconds
};
