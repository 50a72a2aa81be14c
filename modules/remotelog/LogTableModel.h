#pragma once
// The rows of the log list: a bounded window of the newest rows, newest first, with older
// rows paged in from the store when the view scrolls to the end. One model per module; every
// list window shows it. Window thread only.
#include <QAbstractTableModel>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/remotelog/AlarmTexts.h"
#include "modules/remotelog/LogRow.h"
#include "modules/remotelog/LogTimeText.h"

class CLogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { colTime, colServer, colCategory, colPlace, colSubject, colMessage, colLinks, colCount };
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        AlarmRole,
        AckRole,
        CategoryRole,
        SearchTextRole,
        ReceivedRole,
        PriorityRole,  // kylalarm::AlarmPriority of an alarm row, -1 for a row that is no alarm (or no rule)
        ShelvedRole,
    };
    // An alarm row's priority (the site's settings); without one no row shows a priority.
    using PriorityFn = std::function<int(const rlmod::LOGROW& row)>;
    static constexpr int kPictureHeight = 40;
    static constexpr size_t kWindowRows = 2000;

    // older: asks the store for the rows just older than a row id; the answer comes back
    // through AppendOlder. picture: asks for a row's picture to be loaded and scaled off this
    // thread; the answer comes back through SetPicture.
    using OlderFn = std::function<void(int64_t beforeRowId, int limit)>;
    using PictureFn = std::function<void(int64_t rowId, std::string path, std::vector<uint8_t> jpeg)>;

    // The words of the cells the model writes itself, in the operator's language; English until
    // the window gives others.
    struct TEXTS {
        QString access = QStringLiteral("Access");
        QString alarm = QStringLiteral("Alarm");
        QString event = QStringLiteral("Event");
        QString lpr = QStringLiteral("LPR");
        QString iobox = QStringLiteral("IO box");
        QString status = QStringLiteral("Status");
        QString acknowledged = QStringLiteral("acknowledged");
        QString snapshot = QStringLiteral("Snapshot");
        QString playback = QStringLiteral("Playback");
        // A status alarm's state in its row, and each row's alarm state for a screen reader.
        rlmod::ALARMWORDS states;
        // The time cell's locale (the program's language) and the zone of a log without its UTC time.
        QLocale locale;
        QString serverTime = QStringLiteral("server time");
    };

    explicit CLogTableModel(QObject* parent = nullptr);
    void SetRequests(OlderFn older, PictureFn picture);
    void SetTexts(TEXTS texts);
    const TEXTS& Texts() const { return m_texts; }
    QString CategoryText(rlmod::Category category) const;
    // The links cell: the snapshot word, a gap, the playback word.
    QString LinksText() const { return m_texts.snapshot + QStringLiteral("  ") + m_texts.playback; }
    void SetAlarmColor(const QColor& color) {
        m_alarm = color;
        m_marks[3] = {};
    }
    QColor AlarmColor() const { return m_alarm; }
    void SetPriorityRule(PriorityFn rule);
    // The colour of a priority: critical red, high orange, medium amber, low the style's alarm
    // colour; the text drawn on it when it flashes.
    QColor PriorityColor(int priority) const;
    static QColor TextOn(int priority);
    // The text of an alarm row that is not lit: a dark shade of its priority's colour.
    QColor TextTint(int priority) const;
    // The rows' words for a priority ("critical"...), in the operator's language.
    void SetPriorityNames(QStringList names) { m_priorityNames = std::move(names); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // A new row goes on top; a repeat of a known row under its own row id updates it in place,
    // one under a new row id (a repeated alarm) moves to the top (an acknowledged alarm becomes
    // unacknowledged again). A row older than the top that the list no longer holds takes its
    // place by row id, or is left to the store below the bottom.
    void AddOrUpdate(rlmod::LOGROW row);
    // Rows in the order they arrived, inserted at once: under a flood the window thread
    // inserts a block per turn, not a row per queued call.
    void AddRows(std::vector<rlmod::LOGROW> rows);
    // Empties the list (a new store is about to hand over its rows).
    void Reset();
    // The store's newest rows at start: below every row already shown, repeats skipped.
    void MergeStored(std::vector<rlmod::LOGROW> rows);
    void AppendOlder(std::vector<rlmod::LOGROW> rows);
    void SetPhoto(const std::string& key, const std::string& path);
    void SetPlate(const std::string& key, std::vector<uint8_t> jpeg);
    void SetPicture(int64_t rowId, const QImage& picture);
    // The alarm state the shared store holds for rows (set at another desk, or the joint
    // result of two desks acknowledging at once): rows shown take it; the count follows.
    void ApplyShared(std::vector<rlmod::LOGROW> rows);
    // Rows a search of the store found: those not shown yet take their place by age.
    void MergeFound(std::vector<rlmod::LOGROW> rows);
    // Marks unacknowledged alarms acknowledged; returns the rows it changed.
    std::vector<rlmod::LOGROW> Acknowledge(const std::vector<int>& rows, const std::string& user, int64_t ms,
                                           const std::string& note);
    // Flash phase of unacknowledged alarm rows (the window's timer toggles it). A status alarm
    // that returned to normal unacknowledged blinks its text only: it still waits for the
    // operator, but nothing is happening at the door any more. Critical alarms flash at twice
    // the rate, on the fast phase; a shelved alarm does not flash.
    void SetFlashPhase(bool on) { SetFlashPhases(on, on); }
    void SetFlashPhases(bool on, bool fastOn);
    // Unacknowledged, not shelved critical alarms held (their own tone and flash rate).
    int CriticalCount() const { return m_critical; }

    // The rows down to rowId stay held however many new rows come (up to the window's largest
    // size): the operator is reading there, or has one of them selected. 0: none kept.
    void KeepDownTo(int64_t rowId) { m_keepDownTo = rowId; }

    const rlmod::LOGROW* RowAt(int row) const;
    int RowOfKey(const std::string& key) const;
    // The unacknowledged rows held: what flashes. The band counts from the alarm ledger; this
    // count stands in only while no ledger is given (a core without one).
    int UnacknowledgedCount() const { return m_unacked; }
    // The oldest unacknowledged alarm shown, -1 when none (the same stand-in).
    int OldestUnacknowledgedRow() const;
    // Shows row where its row id puts it, if the list does not hold it yet (an alarm asked for
    // by the band, F8 or the problems view, however old); its index in the list, -1 if none.
    int Show(rlmod::LOGROW row);

signals:
    void unacknowledgedChanged(int count);

private:
    struct ROW {
        rlmod::LOGROW log;
        std::string key;
        QImage picture;
        mutable bool pictureAsked = false;  // set by a view's first look at the row
        mutable int priority = -2;          // found at the first look; -2 not yet
    };
    int PriorityOfRow(const ROW& r) const;
    // Updates a held row when the repeat keeps its row id; with a new id the held row is taken
    // out, its photo, plate and acknowledgement carried into row, and false returned.
    bool UpdateInPlace(rlmod::LOGROW& row, const std::string& key);
    void PlaceOlder(rlmod::LOGROW row);
    int RowOfId(int64_t rowId) const;
    // Rows older than every row held, appended at the bottom (repeats and newer rows skipped).
    void AppendBelow(std::vector<rlmod::LOGROW> rows);
    // Rows placed below the bottom row held leave a gap above them, paged in before anything
    // older: OpenGap notes it (bottomBefore: the bottom row id before), FillGap takes a page.
    void OpenGap(int64_t bottomBefore);
    void FillGap(std::vector<rlmod::LOGROW> rows);
    void AskPicture(const ROW& r) const;
    void PictureChanged(int at);
    void Trim();
    void Recount();
    QString Text(const ROW& r, int column) const;
    // The time cell in the operator's locale (display), or whole with its zone (tooltip, copy).
    QString TimeText(const rlmod::LOGROW& l, int role) const;
    QString AccessibleRow(const ROW& r) const;

    std::deque<ROW> m_rows;                      // newest first
    std::unordered_map<std::string, int64_t> m_keys;  // key -> rowId of the rows held
    OlderFn m_older;
    PictureFn m_picture;
    QColor m_alarm{0xc6, 0x28, 0x28};
    TEXTS m_texts;
    CLogTimeText m_timeText;
    bool m_flashOn = false;
    bool m_fastOn = false;
    PriorityFn m_priorityOf;
    QStringList m_priorityNames{QStringLiteral("critical"), QStringLiteral("high"), QStringLiteral("medium"),
                                QStringLiteral("low")};
    int m_critical = 0;
    mutable QPixmap m_marks[4];  // each priority's mark, made at first use
    bool m_moreInStore = true;
    bool m_fetching = false;
    int64_t m_fetchBefore = 0;  // the bottom row the pending request for older rows was made for
    size_t m_cap = kWindowRows;
    // The row ids between which rows were never paged in (both 0: no gap): below the row
    // m_gapAbove names nothing is held down to the row m_gapBelow (held, or trimmed away).
    int64_t m_gapAbove = 0;
    int64_t m_gapBelow = 0;
    int m_unacked = 0;
    int64_t m_keepDownTo = 0;
};
