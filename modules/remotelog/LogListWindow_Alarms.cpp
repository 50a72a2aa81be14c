// The list window's alarm management: the band's line of priorities, flood, escalated and
// shelved counts, the row menu's shelve and note entries, the shelve dialog, the shelved list
// and the instructions and journal pane. What they do is the module's (its alarm desk); the
// window only asks and shows.
#include <QDateTime>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSoundEffect>
#include <QTableView>
#include <QUrl>

#include "modules/remotelog/LogListWindow.h"
#include "modules/remotelog/LogTableModel.h"
#include "modules/remotelog/ProblemsModel.h"
#include "modules/remotelog/ProblemsView.h"
#include "modules/remotelog/ShelvedListView.h"
#include "platform/DebugLog.h"

namespace {

// The length is passed along, so the conversion does not stop at a zero byte inside the text.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

// Must run after m_model, m_problems and m_actions are set: it hands the words to the first two,
// connects to the problems view's signals and looks at the actions to decide what to show. The
// words are completed before they are passed on.
void CLogListWindow::MakeAlarmParts() {
    // The word's present value goes in as the English fallback, so a key without a translation
    // leaves the word as it was.
    const auto S = [this](const char* key, const std::string& english) {
        return T(key, english.c_str()).toStdString();
    };
    rlmod::ALARMWORDS& w = m_words;
    // The index is the priority number, 0 critical to 3 low, in this array and the next. The loop
    // reads one key of each per priority, so raising kPriorityCount means adding to both, or it
    // reads past their end.
    const char* priorityKeys[] = {"IDS_LOGLIST_COUNT_CRITICAL", "IDS_LOGLIST_COUNT_HIGH",
                                  "IDS_LOGLIST_COUNT_MEDIUM", "IDS_LOGLIST_COUNT_LOW"};
    const char* nameKeys[] = {"IDS_LOGLIST_PRIORITY_CRITICAL", "IDS_LOGLIST_PRIORITY_HIGH",
                              "IDS_LOGLIST_PRIORITY_MEDIUM", "IDS_LOGLIST_PRIORITY_LOW"};
    QStringList names;
    for (int p = 0; p < kylalarm::kPriorityCount; ++p) {
        w.priorities[p] = S(priorityKeys[p], w.priorities[p]);
        w.priorityNames[p] = S(nameKeys[p], w.priorityNames[p]);
        names << Q(w.priorityNames[p]);
    }
    w.flood = S("IDS_LOGLIST_FLOOD", w.flood);
    w.escalated = S("IDS_LOGLIST_ESCALATED", w.escalated);
    w.shelvedCount = S("IDS_LOGLIST_SHELVED_COUNT", w.shelvedCount);
    w.shelvedState = S("IDS_LOGLIST_STATE_SHELVED", w.shelvedState);
    w.chattering = S("IDS_LOGLIST_CHATTERING", w.chattering);
    m_model->SetPriorityNames(names);
    // Taken as a copy with only the states replaced, so that the other texts already set in the
    // model survive SetTexts.
    CLogTableModel::TEXTS texts = m_model->Texts();
    texts.states = m_words;
    m_model->SetTexts(std::move(texts));
    m_problems->Model()->SetWords(m_words, {});

    m_priorities = new QLabel(this);
    m_priorities->setObjectName("RemoteLogPriorityBand");
    // Rich text because UpdatePriorityBand writes coloured spans into it; whatever words go in
    // have to be escaped there.
    m_priorities->setTextFormat(Qt::RichText);
    m_priorities->setAccessibleName(T("IDS_LOGLIST_PRIORITY", "Priority"));
    m_flood = new QPushButton(this);
    m_flood->setObjectName("RemoteLogFloodBand");
    m_flood->setFlat(true);
    // Without focus on click, the keyboard stays with the list or the problems view. The other
    // buttons of this line do the same.
    m_flood->setFocusPolicy(Qt::NoFocus);
    m_flood->hide();
    // The flood's doors: the problems view lists their alarms.
    connect(m_flood, &QPushButton::clicked, this, [this] { ShowProblems(true); });
    m_escalated = new QLabel(this);
    m_escalated->setObjectName("RemoteLogEscalatedBand");
    m_escalated->hide();
    m_shelvedButton = new QPushButton(this);
    m_shelvedButton->setObjectName("RemoteLogShelvedButton");
    m_shelvedButton->setFlat(true);
    m_shelvedButton->setFocusPolicy(Qt::NoFocus);
    m_shelvedButton->hide();
    connect(m_shelvedButton, &QPushButton::clicked, this, &CLogListWindow::ShowShelved);
    m_reportButton = new QPushButton(T("IDS_LOGLIST_REPORT", "Alarm report\u2026"), this);
    m_reportButton->setObjectName("RemoteLogReportButton");
    m_reportButton->setFlat(true);
    m_reportButton->setFocusPolicy(Qt::NoFocus);
    // Decided once, here: without a report action the button is never offered by this function,
    // and nothing later in these methods shows it.
    m_reportButton->setVisible(bool(m_actions.report));
    connect(m_reportButton, &QPushButton::clicked, this, [this] {
        if (m_actions.report) m_actions.report();
    });

    m_detail =
        new CAlarmDetailPane(CAlarmDetailPane::TEXTS::FromLanguage(
                                 [this](const char* key, const char* english) { return T(key, english); }),
                             this);
    m_detail->setObjectName("RemoteLogAlarmDetail");
    m_detail->hide();
    // The pane sends the text alone; which alarm it belongs to comes from m_detailKey, and with no
    // alarm selected nothing is sent.
    connect(m_detail, &CAlarmDetailPane::noteAdded, this, [this](const std::string& text) {
        if (m_detailKey.empty() || !m_actions.addNote) return;
        m_actions.addNote(m_detailKey, text);
    });

    connect(m_problems, &CProblemsView::shelveRequested, this,
            [this](const std::string& key, bool door) { ShelveAlarm(key, door); });
    // This signal and the next end in the same action; its second argument tells them apart, false
    // for the one alarm and true for its whole door.
    connect(m_problems, &CProblemsView::unshelveRequested, this, [this](const std::string& key) {
        if (m_actions.unshelve) m_actions.unshelve(key, false);
    });
    connect(m_problems, &CProblemsView::unshelveDoorRequested, this, [this](const std::string& key) {
        if (m_actions.unshelve) m_actions.unshelve(key, true);
    });
    connect(m_problems, &CProblemsView::noteRequested, this,
            [this](const std::string& key) { AddNoteTo(key); });
    connect(m_problems, &CProblemsView::shelvedListRequested, this, &CLogListWindow::ShowShelved);
    connect(m_problems, &CProblemsView::currentChanged, this, [this] { CurrentAlarmChanged(); });
}

// An empty name changes nothing: a tone set earlier stays, and if there was none m_criticalSound
// remains null. A second call reuses the same player with the new file.
void CLogListWindow::SetCriticalSound(const QString& soundFile) {
    if (soundFile.isEmpty()) return;
    if (!m_criticalSound) m_criticalSound = new QSoundEffect(this);
    m_criticalSound->setSource(QUrl::fromLocalFile(soundFile));
    m_criticalSound->setVolume(0.9f);
}

// Priorities with no unacknowledged alarm are left out. With counts of 2, 0, 1 and 0 the line has
// two spans, critical then medium; with all at zero the label and its description become empty.
void CLogListWindow::UpdatePriorityBand(const rlmod::ALARMCOUNTS& counts) {
    // Each count in its priority's colour, so the most urgent stands out in the line.
    QStringList parts;
    QStringList plain;
    for (int p = 0; p < kylalarm::kPriorityCount; ++p) {
        const int64_t n = counts.unacknowledgedByPriority[p];
        if (n <= 0) continue;
        const QString text = Q(rlmod::FillNumbers(m_words.priorities[p], {n})).toHtmlEscaped();
        // The unescaped twin of the text above: the description would otherwise show entities such
        // as &amp; to a screen reader.
        plain << Q(rlmod::FillNumbers(m_words.priorities[p], {n}));
        const QColor c = m_model->PriorityColor(p);
        // All three values go in with one arg call, which replaces them in a single pass, so a
        // percent sign followed by a digit in a translated text is not taken for a placeholder.
        parts << QStringLiteral(
                     "<span style=\"background-color:%1; color:%2; padding:2px;\">&nbsp;%3&nbsp;</span>")
                     .arg(c.name(), CLogTableModel::TextOn(p).name(), text);
    }
    m_priorities->setText(parts.join(QStringLiteral(" ")));
    // FiguresText reads this description back, so it must be kept in step with the label.
    m_priorities->setAccessibleDescription(plain.join(QStringLiteral(", ")));
    m_priorities->setToolTip(m_priorities->accessibleDescription());
    if (counts.shelved > 0) {
        m_shelvedButton->setText(Q(rlmod::FillNumbers(m_words.shelvedCount, {counts.shelved})));
        m_shelvedButton->show();
    } else {
        m_shelvedButton->hide();
    }
    // A closed list is passed over here, which is why ShowShelved fills it before showing it.
    if (m_shelvedList && m_shelvedList->isVisible()) UpdateShelvedList();
}

void CLogListWindow::SetAlarmFigures(const rlmod::ALARMFIGURES& figures) {
    // Equal figures are skipped only while no flood sources are listed. As long as there are some,
    // the texts and the tooltip are built again on every call.
    if (figures == m_figures && figures.floodBySource.empty()) return;
    m_figures = figures;
    // An empty text is the sign for no flood, and it alone decides whether the button shows.
    const QString flood = Q(rlmod::FloodText(figures, m_words));
    m_flood->setText(flood);
    m_flood->setVisible(!flood.isEmpty());
    // The flood grouped by door: the ten with most alarms in the window.
    m_flood->setToolTip(Q(rlmod::FloodSourcesText(figures, 10)));
    m_flood->setAccessibleDescription(m_flood->toolTip());
    // Priority 1 is high in the order used by MakeAlarmParts. The colour is asked for at each
    // update, so the button follows what the model gives at that moment.
    if (!flood.isEmpty())
        m_flood->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background-color: %1; border: none;"
                           " font-weight: bold; padding: 2px 6px; }")
                .arg(m_model->PriorityColor(1).name()));
    // The text is written even for a count of 0; hiding the label is what keeps it out of sight
    // and out of FiguresText.
    m_escalated->setText(Q(rlmod::FillNumbers(m_words.escalated, {figures.escalated})));
    m_escalated->setVisible(figures.escalated > 0);
    m_problems->SetChattering(figures.chattering);
    if (m_shelvedList && m_shelvedList->isVisible()) m_shelvedList->Tick(QDateTime::currentMSecsSinceEpoch());
}

QString CLogListWindow::FiguresText() const {
    QStringList parts;
    if (!m_priorities->accessibleDescription().isEmpty()) parts << m_priorities->accessibleDescription();
    for (QWidget* w : {static_cast<QWidget*>(m_flood), static_cast<QWidget*>(m_escalated),
                       static_cast<QWidget*>(m_shelvedButton)}) {
        // isHidden asks whether the widget itself was hidden, not whether it is on screen, so the
        // text is complete even while the whole window is not shown.
        if (w->isHidden()) continue;
        if (auto* b = qobject_cast<QPushButton*>(w)) parts << b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) parts << l->text();
    }
    return parts.join(QStringLiteral("; "));
}

std::string CLogListWindow::CurrentAlarmKey() const {
    if (ProblemsShown()) {
        // With several entries selected, the first one returned stands for the current alarm.
        const std::vector<std::string> keys = m_problems->SelectedKeys();
        return keys.empty() ? std::string() : keys.front();
    }
    // The current index is one of the filter's, so SourceRow must translate it before the model is
    // asked. No row, or a row that is not an alarm, gives the empty key.
    const rlmod::LOGROW* row = m_model->RowAt(SourceRow(m_view->currentIndex()));
    return row && row->alarm ? rlmod::RowKey(*row) : std::string();
}

void CLogListWindow::CurrentAlarmChanged() {
    const std::string key = CurrentAlarmKey();
    // Selection signals can repeat for the same alarm; this keeps them from asking the module
    // again.
    if (key == m_detailKey) return;
    // Set before the question goes out: SetAlarmDetail compares its key with this one, and an
    // answer arriving within the call would be dropped otherwise.
    m_detailKey = key;
    // Nothing is asked for an empty key, so the pane has to be emptied here or it would keep the
    // previous alarm's journal.
    if (key.empty()) {
        m_detail->Clear();
        m_detail->hide();
        return;
    }
    if (m_actions.alarmSelected) m_actions.alarmSelected(key);
}

// If the operator goes from one alarm to a second before the first is answered, m_detailKey
// already names the second and the first answer ends at the check. Further answers for the alarm
// still selected are accepted.
void CLogListWindow::SetAlarmDetail(const std::string& key, const std::string& heading,
                                    const std::string& instructions,
                                    std::vector<CAlarmDetailPane::JOURNALENTRY> journal) {
    // An answer for an alarm no longer selected is dropped.
    if (key != m_detailKey) return;
    m_detail->SetAlarm(heading, instructions, std::move(journal));
    m_detail->show();
    KYL_LOG("Log list: alarm details shown (%zu bytes of instructions)", instructions.size());
}

// Fills acts with what each entry does and leaves running the chosen one to the caller. The
// functions hold the key and not the row pointer, since rows can move or go before the choice is
// carried out.
void CLogListWindow::AddAlarmActions(QMenu& menu, const rlmod::LOGROW* row,
                                     std::map<QAction*, std::function<void()>>& acts) {
    // The shelve action stands for alarm management as a whole: without it the unshelve and note
    // entries are left out too.
    if (!row || !row->alarm || !m_actions.shelve) return;
    const std::string key = rlmod::RowKey(*row);
    // Without a ledger, or when it does not hold this alarm, e is null; the entries then still
    // appear, but greyed.
    const rlmod::ALARMENTRY* e = m_ledger ? m_ledger->Find(key) : nullptr;
    kyl::GUID host;
    int32_t device, point;
    // Only the yes or no is used; the three values filled in are not. A true door also means e is
    // not null, which the enabling of the last unshelve entry relies on.
    const bool door = e && rlmod::AlarmDoorOf(*e, host, device, point);
    menu.addSeparator();
    QAction* shelve = menu.addAction(T("IDS_LOGLIST_SHELVE", "Shelve\u2026"));
    shelve->setObjectName("LogListShelve");
    shelve->setEnabled(e && !e->Shelved());
    acts[shelve] = [this, key] { ShelveAlarm(key, false); };
    QAction* shelveDoor = menu.addAction(T("IDS_LOGLIST_SHELVE_DOOR", "Shelve all of this door\u2026"));
    shelveDoor->setObjectName("LogListShelveDoor");
    // Enabled even when this alarm is shelved already, because the entry is about the door and not
    // the one alarm.
    shelveDoor->setEnabled(door);
    acts[shelveDoor] = [this, key] { ShelveAlarm(key, true); };
    QAction* unshelve = menu.addAction(T("IDS_LOGLIST_UNSHELVE", "Unshelve"));
    unshelve->setObjectName("LogListUnshelve");
    unshelve->setEnabled(e && e->Shelved());
    acts[unshelve] = [this, key] {
        if (m_actions.unshelve) m_actions.unshelve(key, false);
    };
    QAction* unshelveDoor = menu.addAction(T("IDS_LOGLIST_UNSHELVE_DOOR", "Unshelve all of this door"));
    unshelveDoor->setObjectName("LogListUnshelveDoor");
    unshelveDoor->setEnabled(door && e->Shelved());
    acts[unshelveDoor] = [this, key] {
        if (m_actions.unshelve) m_actions.unshelve(key, true);
    };
    QAction* note = menu.addAction(T("IDS_LOGLIST_ADD_NOTE", "Add note\u2026"));
    note->setObjectName("LogListAddNote");
    note->setEnabled(e != nullptr);
    acts[note] = [this, key] { AddNoteTo(key); };
}

void CLogListWindow::ShelveAlarm(const std::string& key, bool wholeDoor) {
    if (!m_actions.shelveTarget || !m_actions.shelve) return;
    // A refusal does not end the method here: the dialog still opens, to tell the operator the
    // reason in place of the form.
    CShelveDialog::TARGET target = m_actions.shelveTarget(key, wholeDoor);
    if (!target.refusal.empty()) KYL_LOG("Log list: shelving refused: %s", target.refusal.c_str());
    CShelveDialog dialog(target,
                         CShelveDialog::TEXTS::FromLanguage(
                             [this](const char* k, const char* english) { return T(k, english); }),
                         this);
    dialog.setObjectName("RemoteLogShelveDialog");
    // Accepting is not enough, as a dialog that only showed a refusal can be closed that way too.
    if (dialog.exec() != QDialog::Accepted || dialog.Refused()) return;
    // Events run while the dialog is open, so the alarm may have changed since shelveTarget was
    // asked; the shelve action can therefore still refuse.
    const std::string refusal = m_actions.shelve(key, wholeDoor, dialog.Period(), dialog.Reason());
    if (!refusal.empty()) KYL_LOG("Log list: shelving refused: %s", refusal.c_str());
}

void CLogListWindow::AddNoteTo(const std::string& key) {
    if (!m_actions.addNote) return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, T("IDS_LOGLIST_ADD_NOTE", "Add note\u2026"),
                                               T("IDS_LOGLIST_NOTE", "Note:"), QLineEdit::Normal, {}, &ok);
    // Cancelling leaves ok false, and a note of nothing but blanks is dropped as well. Otherwise
    // the outer blanks go: "  checked " is added as "checked".
    if (!ok || text.trimmed().isEmpty()) return;
    m_actions.addNote(key, text.trimmed().toStdString());
}

void CLogListWindow::ShowShelved() {
    // Made at the first request and kept, so the signal is connected once and later calls only
    // refill and show it.
    if (!m_shelvedList) {
        m_shelvedList =
            new CShelvedListView(CShelvedListView::TEXTS::FromLanguage(
                                     [this](const char* k, const char* english) { return T(k, english); }),
                                 this);
        m_shelvedList->setObjectName("RemoteLogShelvedList");
        // As a tool window it floats above this one while still being its child, and so is
        // destroyed with it.
        m_shelvedList->setWindowFlag(Qt::Tool);
        m_shelvedList->setWindowTitle(T("IDS_LOGLIST_SHELVED_NAME", "Shelved alarms"));
        m_shelvedList->resize(720, 300);
        connect(m_shelvedList, &CShelvedListView::unshelveRequested, this, [this](const std::string& key) {
            if (m_actions.unshelve) m_actions.unshelve(key, false);
        });
    }
    UpdateShelvedList();
    m_shelvedList->show();
    // For a list already open, show does nothing; this brings it to the front.
    m_shelvedList->raise();
}

// Builds all rows anew from the ledger instead of following single changes. Without a ledger the
// list keeps what it has.
void CLogListWindow::UpdateShelvedList() {
    if (!m_shelvedList || !m_ledger) return;
    std::vector<CShelvedListModel::ROW> rows;
    for (const rlmod::ALARMENTRY& e : m_ledger->Shelved()) {
        CShelvedListModel::ROW r;
        // The key is what the list's unshelve request hands back, so each row has to carry it.
        r.key = e.key;
        r.server = e.server;
        r.place = e.place;
        r.condition = e.message;
        r.priority = e.priority;
        r.user = e.shelvedBy;
        r.reason = e.shelvedReason;
        r.untilMs = e.shelvedUntilMs;
        rows.push_back(std::move(r));
    }
    m_shelvedList->SetRows(std::move(rows), QDateTime::currentMSecsSinceEpoch());
}
