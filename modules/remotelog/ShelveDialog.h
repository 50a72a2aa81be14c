#pragma once
// The shelve dialog: for one alarm or every alarm of one door, a period (15 min, 1 h, 8 h or to
// the end of the shift) and a reason the operator must give; or, when the caller refuses (a
// critical alarm), the refusal instead of the form. Fed with plain data; it shelves nothing
// itself: the caller reads Period() and Reason() after Accepted. Window thread only.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "alarms/AlarmShelving.h"

class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class CShelveDialog : public QDialog {
    Q_OBJECT

public:
    struct TARGET {
        std::string server, place, condition;  // condition: the alarm's text ("Door forced open")
        bool wholeDoor = false;                // every alarm of the door at place
        int64_t nowMs = 0;                     // the times below are read against it
        int64_t shiftEndMs = 0;                // when "until the end of the shift" ends
        std::string refusal;                   // not empty: shown instead of the form
    };
    struct TEXTS {
        QString titleAlarm = QStringLiteral("Shelve alarm");
        QString titleDoor = QStringLiteral("Shelve the alarms of a door");
        QString heading = QStringLiteral("%s, %s");  // server, place (no language key: punctuation)
        QString wholeDoor = QStringLiteral("Every alarm of the door");  // in place of the condition
        QString period = QStringLiteral("Shelve for");
        QString minutes15 = QStringLiteral("15 min");
        QString hour1 = QStringLiteral("1 h");
        QString hours8 = QStringLiteral("8 h");
        QString endOfShift = QStringLiteral("Until the end of the shift (%s)");  // its end time
        QString reason = QStringLiteral("Reason (required)");
        QString reasonHint = QStringLiteral("Why is it shelved?");
        QString ok = QStringLiteral("Shelve");
        QString cancel = QStringLiteral("Cancel");
        QString close = QStringLiteral("Close");
        QString refusedName = QStringLiteral("Shelving refused");
        // The texts under their language keys; a key without a text keeps the English above.
        static TEXTS FromLanguage(const std::function<QString(const char* key, const char* english)>& text);
    };

    explicit CShelveDialog(TARGET target, QWidget* parent = nullptr);
    CShelveDialog(TARGET target, TEXTS texts, QWidget* parent = nullptr);

    bool Refused() const { return !m_target.refusal.empty(); }
    kylalarm::ShelvePeriod Period() const;
    void SetPeriod(kylalarm::ShelvePeriod period);
    // The reason as given, without the blanks around it.
    std::string Reason() const;

private:
    void UpdateOk();

    TARGET m_target;
    TEXTS m_texts;
    QStackedWidget* m_pages = nullptr;
    QButtonGroup* m_periods = nullptr;
    QLineEdit* m_reason = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_ok = nullptr;
};
