#pragma once
// The selected alarm's instructions and journal: the site's text for the alarm's kind
// (Markdown rendered, plain text as written; only http and https links open, through the
// program's safe opener, and nothing else the text names is ever loaded) and its notes (who,
// when, what, oldest first) with a field to add one. Plain data in; a new note goes out as a
// signal. Window thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmManagementTexts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

class CAlarmDetailPane : public QWidget {
    Q_OBJECT

public:
    struct JOURNALENTRY {
        std::string user;
        int64_t timeMs = 0;
        std::string text;
    };
    struct TEXTS {
        QString name = QStringLiteral("Alarm details");
        QString instructions = QStringLiteral("Instructions");
        QString noInstructions = QStringLiteral("No instructions for this alarm");
        QString journal = QStringLiteral("Journal");
        QString noNotes = QStringLiteral("No notes yet");
        QString noAlarm = QStringLiteral("Select an alarm to see its instructions and notes");
        QString noteHint = QStringLiteral("Note");
        QString addNote = QStringLiteral("Add note\u2026");
        QString entry = QStringLiteral("%s, %s");  // when, who
        static TEXTS FromLanguage(const std::function<QString(const char* key, const char* english)>& text);
    };

    explicit CAlarmDetailPane(QWidget* parent = nullptr);
    explicit CAlarmDetailPane(TEXTS texts, QWidget* parent = nullptr);
    // heading names the alarm ("Head office, Back door: Door forced open"); instructions: ""
    // for none; the journal in any order (shown oldest first).
    void SetAlarm(const std::string& heading, const std::string& instructions,
                  std::vector<JOURNALENTRY> journal);
    void SetJournal(std::vector<JOURNALENTRY> journal);
    // No alarm selected: nothing to show and nowhere to add a note.
    void Clear();
    bool InstructionsAreMarkdown() const { return m_markdown; }
    QTextBrowser* Instructions() const { return m_browser; }
    QTextBrowser* Journal() const { return m_journal; }
    // Who opens a link the operator clicks (tests record it); the program's opener by default.
    void SetLinkOpener(std::function<bool(const std::string& url)> opener) { m_opener = std::move(opener); }

signals:
    void noteAdded(std::string text);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Links in the pane's own link colour: the Markdown reader fixes a colour when it reads,
    // which a dark palette set afterwards would leave unreadable.
    void ColourLinks();
    void OpenLink(const QUrl& url);
    void AddNote();
    void UpdateAdd();

    TEXTS m_texts;
    bool m_hasAlarm = false;
    bool m_markdown = false;
    std::function<bool(const std::string&)> m_opener;
    QLabel* m_heading = nullptr;
    QStackedWidget* m_instructionPages = nullptr;
    QTextBrowser* m_browser = nullptr;
    QLabel* m_noInstructions = nullptr;
    QStackedWidget* m_journalPages = nullptr;
    QTextBrowser* m_journal = nullptr;
    QLabel* m_noNotes = nullptr;
    QLineEdit* m_note = nullptr;
    QPushButton* m_add = nullptr;
};
