/*
 * Shows one alarm at a time: its heading, instructions and journal, with a field for a new note.
 * SetAlarm renders the instructions and hands the notes to SetJournal; Clear goes back to the
 * state with no alarm, in which the constructor also ends. m_hasAlarm decides whether a note may
 * be written, m_markdown whether links need new colours when the palette changes. An added note
 * leaves through the noteAdded signal and is not put into the journal here, so the owner has to
 * call SetJournal or SetAlarm to make it appear.
 */
#include "modules/remotelog/AlarmDetailPane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/OpenUrl.h"

namespace {

// Counted in UTF-16 units, not bytes: the UTF-8 text noteAdded carries can be up to three times as
// long, 6000 bytes.
constexpr int kNoteMaxLength = 2000;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// The instructions come from files anyone with the data folder may write: an image or a
// style sheet they name (a local file, a path outside the folder) is never read.
class CInstructionBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QLabel* EmptyLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    label->setEnabled(false);  // greyed: a state, not content
    return label;
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

// Each field's English default is both what the lookup is offered and what stays when it returns
// an empty string. With no lookup function the English texts are used as they are.
CAlarmDetailPane::TEXTS CAlarmDetailPane::TEXTS::FromLanguage(
    const std::function<QString(const char* key, const char* english)>& text) {
    TEXTS t;
    if (!text) return t;
    const auto L = [&](const char* key, QString& field) {
        const QString given = text(key, field.toUtf8().constData());
        if (!given.isEmpty()) field = given;
    };
    L("IDS_LOGLIST_DETAIL_NAME", t.name);
    L("IDS_LOGLIST_INSTRUCTIONS", t.instructions);
    L("IDS_LOGLIST_NO_INSTRUCTIONS", t.noInstructions);
    L("IDS_LOGLIST_JOURNAL", t.journal);
    L("IDS_LOGLIST_NO_NOTES", t.noNotes);
    L("IDS_LOGLIST_DETAIL_NONE", t.noAlarm);
    L("IDS_LOGLIST_NOTE_HINT", t.noteHint);
    L("IDS_LOGLIST_ADD_NOTE", t.addNote);
    return t;
}

CAlarmDetailPane::CAlarmDetailPane(QWidget* parent) : CAlarmDetailPane(TEXTS(), parent) {}

CAlarmDetailPane::CAlarmDetailPane(TEXTS texts, QWidget* parent)
    : QWidget(parent),
      m_texts(std::move(texts)),
      m_opener([](const std::string& url) { return kyl::OpenUrl(url); }) {
    setObjectName("RemoteLogAlarmDetail");
    setAccessibleName(m_texts.name);

    m_heading = Heading(QString(), this);
    m_heading->setObjectName("AlarmDetailHeading");
    // Left to itself QLabel guesses the format and would render a heading that looks like HTML.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);

    auto* instructionsTitle = Heading(m_texts.instructions, this);
    m_browser = new CInstructionBrowser(this);
    m_browser->setObjectName("AlarmInstructions");
    m_browser->setAccessibleName(m_texts.instructions);
    // A click hands the address over; the browser itself never follows a link.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &CAlarmDetailPane::OpenLink);
    m_noInstructions = EmptyLabel(m_texts.noInstructions, "AlarmNoInstructions", this);
    m_instructionPages = new QStackedWidget(this);
    m_instructionPages->addWidget(m_noInstructions);
    m_instructionPages->addWidget(m_browser);

    auto* journalTitle = Heading(m_texts.journal, this);
    m_journal = new CInstructionBrowser(this);
    m_journal->setObjectName("AlarmJournal");
    m_journal->setAccessibleName(m_texts.journal);
    m_journal->setOpenLinks(false);
    m_journal->setOpenExternalLinks(false);
    m_noNotes = EmptyLabel(m_texts.noNotes, "AlarmNoNotes", this);
    m_journalPages = new QStackedWidget(this);
    m_journalPages->addWidget(m_noNotes);
    m_journalPages->addWidget(m_journal);

    m_note = new QLineEdit(this);
    m_note->setObjectName("AlarmNote");
    m_note->setPlaceholderText(m_texts.noteHint);
    m_note->setAccessibleName(m_texts.noteHint);
    m_note->setMaxLength(kNoteMaxLength);
    m_add = new QPushButton(m_texts.addNote, this);
    m_add->setObjectName("AlarmAddNote");
    m_add->setAccessibleName(m_texts.addNote);
    // textChanged also comes when clear() empties the field, but not when it was empty already;
    // that is why Clear and SetAlarm call UpdateAdd themselves.
    connect(m_note, &QLineEdit::textChanged, this, &CAlarmDetailPane::UpdateAdd);
    // Enter does not go through the button, so its disabled state is no guard here: AddNote tests
    // the text again.
    connect(m_note, &QLineEdit::returnPressed, this, &CAlarmDetailPane::AddNote);
    connect(m_add, &QPushButton::clicked, this, &CAlarmDetailPane::AddNote);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addWidget(m_note, 1);
    addRow->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_heading);
    layout->addWidget(instructionsTitle);
    layout->addWidget(m_instructionPages, 3);
    layout->addWidget(journalTitle);
    layout->addWidget(m_journalPages, 2);
    layout->addLayout(addRow);
    Clear();
}

void CAlarmDetailPane::Clear() {
    m_hasAlarm = false;
    m_markdown = false;
    m_heading->setText(m_texts.noAlarm);
    m_heading->setAccessibleName(m_texts.noAlarm);
    m_browser->clear();
    m_instructionPages->setCurrentWidget(m_noInstructions);
    m_journal->clear();
    m_journalPages->setCurrentWidget(m_noNotes);
    m_note->clear();
    UpdateAdd();
}

void CAlarmDetailPane::SetAlarm(const std::string& heading, const std::string& instructions,
                                std::vector<JOURNALENTRY> journal) {
    // Judged by the heading text, and before setText below replaces it. A refresh under the same
    // heading keeps what the operator is typing; m_hasAlarm rules out a match with the text Clear
    // puts there.
    const bool same = m_hasAlarm && m_heading->text() == Q(heading);
    m_hasAlarm = true;
    m_heading->setText(Q(heading));
    m_heading->setAccessibleName(Q(heading));
    m_markdown = rlmod::LooksLikeMarkdown(instructions);
    if (instructions.empty()) {
        m_browser->clear();
        m_instructionPages->setCurrentWidget(m_noInstructions);
    } else {
        if (m_markdown)
            // Raw HTML in the file stays text: the site writes Markdown, not pages.
            m_browser->document()->setMarkdown(
                Q(instructions), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
        else
            m_browser->setPlainText(Q(instructions));
        ColourLinks();
        m_instructionPages->setCurrentWidget(m_browser);
    }
    m_browser->setAccessibleDescription(m_browser->toPlainText());
    SetJournal(std::move(journal));
    // A half-written note belongs to the alarm it was written for.
    if (!same) m_note->clear();
    UpdateAdd();
}

void CAlarmDetailPane::SetJournal(std::vector<JOURNALENTRY> journal) {
    // Stable, so notes of the same millisecond keep the order they came in: times 300, 100, 100
    // become the two 100s as given, then 300.
    std::stable_sort(journal.begin(), journal.end(),
                     [](const JOURNALENTRY& a, const JOURNALENTRY& b) { return a.timeMs < b.timeMs; });
    // Notes are the operators' own words: escaped, so nothing in them is markup or a link.
    QString html;
    for (const JOURNALENTRY& e : journal) {
        const QString head = QString::fromStdString(
            rlmod::FillValues(m_texts.entry.toStdString(), {rlmod::DateTimeText(e.timeMs), e.user}));
        // The text is escaped before its line ends become breaks; the other way round the break
        // tags would be escaped as well and show as text.
        html += QStringLiteral("<p style=\"margin-top:0; margin-bottom:8px\"><b>") + head.toHtmlEscaped() +
                QStringLiteral("</b><br/>") +
                Q(e.text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")) +
                QStringLiteral("</p>");
    }
    m_journal->setHtml(html);
    m_journal->setAccessibleDescription(m_journal->toPlainText());
    m_journalPages->setCurrentWidget(journal.empty() ? static_cast<QWidget*>(m_noNotes) : m_journal);
    // The newest note is the one to read next.
    if (!journal.empty()) m_journal->moveCursor(QTextCursor::End);
}

// Goes through the fragments of each block, since one link may be split into several, for example
// when part of it is bold. Runs after each new instruction text and again on a palette change.
void CAlarmDetailPane::ColourLinks() {
    QTextDocument* doc = m_browser->document();
    // The pane's own palette: it has its new colours before its children hear of them.
    const QBrush link = palette().brush(QPalette::Link);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            QTextCursor cursor(doc);
            // Selects exactly the fragment: position 10 and length 4 give an anchor at 10 and the
            // cursor at 14. The merge changes the foreground alone, so the link keeps its address.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setForeground(link);
            cursor.mergeCharFormat(format);
        }
    }
}

void CAlarmDetailPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // m_markdown is false until SetAlarm sets it, so a palette change during construction does not
    // reach m_browser while it is still null.
    if (event->type() == QEvent::PaletteChange && m_markdown) ColourLinks();
}

void CAlarmDetailPane::UpdateAdd() {
    m_note->setEnabled(m_hasAlarm);
    m_add->setEnabled(m_hasAlarm && !m_note->text().trimmed().isEmpty());
}

void CAlarmDetailPane::AddNote() {
    const QString text = m_note->text().trimmed();
    if (!m_hasAlarm || text.isEmpty()) return;
    // Cleared before the signal: a slot that calls back into the pane at once finds the field
    // empty, and nothing here touches the pane after the emit.
    m_note->clear();
    emit noteAdded(text.toStdString());
}

// A relative link has no scheme and is dropped along with file, mailto and the like. IsOpenableUrl
// is asked here, ahead of m_opener, so an opener set through SetLinkOpener is held to the same
// test as the default one.
void CAlarmDetailPane::OpenLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (!kyl::IsOpenableUrl(address)) return;
    if (m_opener) m_opener(address);
}
