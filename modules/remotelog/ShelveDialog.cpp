/*
 * Builds the whole dialog in the constructor and afterwards only reacts to typing and buttons.
 * Both pages, form and refusal, are created every time; Refused() then decides which one stays in
 * the stack and which buttons appear. Every change of the reason runs UpdateOk(), which greys or
 * frees the OK button, and the accept handler looks at that same button state before it closes the
 * dialog. Period() and Reason() read straight from the widgets, so they must be called while the
 * dialog object still exists.
 */
#include "modules/remotelog/ShelveDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "modules/remotelog/AlarmManagementTexts.h"

namespace {

// Counts UTF-16 units, not bytes. Reason() returns UTF-8, so 500 letters "ä" come out as 1000
// bytes.
constexpr int kReasonMaxLength = 500;

QString Fill(const QString& pattern, const std::vector<std::string>& values) {
    return QString::fromStdString(rlmod::FillValues(pattern.toStdString(), values));
}

}  // namespace

// Starts from the English defaults and overwrites field by field, so an empty function simply
// yields the English set.
CShelveDialog::TEXTS CShelveDialog::TEXTS::FromLanguage(
    const std::function<QString(const char* key, const char* english)>& text) {
    TEXTS t;
    if (!text) return t;
    const auto L = [&](const char* key, QString& field) {
        // The current field doubles as the English fallback. Its UTF-8 buffer is a temporary that
        // dies at the end of this statement, so the callback must not keep the pointer.
        const QString given = text(key, field.toUtf8().constData());
        if (!given.isEmpty()) field = given;
    };
    L("IDS_LOGLIST_SHELVE_TITLE", t.titleAlarm);
    L("IDS_LOGLIST_SHELVE_DOOR_TITLE", t.titleDoor);
    L("IDS_LOGLIST_SHELVE_WHOLE_DOOR", t.wholeDoor);
    L("IDS_LOGLIST_SHELVE_PERIOD", t.period);
    L("IDS_LOGLIST_SHELVE_15MIN", t.minutes15);
    L("IDS_LOGLIST_SHELVE_1H", t.hour1);
    L("IDS_LOGLIST_SHELVE_8H", t.hours8);
    L("IDS_LOGLIST_SHELVE_SHIFT", t.endOfShift);
    L("IDS_LOGLIST_SHELVE_REASON", t.reason);
    L("IDS_LOGLIST_SHELVE_REASON_HINT", t.reasonHint);
    L("IDS_LOGLIST_SHELVE_OK", t.ok);
    L("IDS_LOGLIST_CANCEL", t.cancel);
    L("IDS_LOGLIST_CLOSE", t.close);
    L("IDS_LOGLIST_SHELVE_REFUSED", t.refusedName);
    return t;
}

CShelveDialog::CShelveDialog(TARGET target, QWidget* parent)
    : CShelveDialog(std::move(target), TEXTS(), parent) {}

// Both parameters are moved from in the initialiser list. The body has to read m_target and
// m_texts, as the parameters no longer hold reliable content.
CShelveDialog::CShelveDialog(TARGET target, TEXTS texts, QWidget* parent)
    : QDialog(parent), m_target(std::move(target)), m_texts(std::move(texts)) {
    setObjectName("RemoteLogShelveDialog");
    setWindowTitle(m_target.wholeDoor ? m_texts.titleDoor : m_texts.titleAlarm);
    setAccessibleName(windowTitle());

    auto* heading = new QLabel(this);
    heading->setObjectName("ShelveHeading");
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);  // names come from servers, never markup
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setText(Fill(m_texts.heading, {m_target.server, m_target.place}));
    heading->setAccessibleName(heading->text());
    auto* condition =
        new QLabel(m_target.wholeDoor ? m_texts.wholeDoor : QString::fromStdString(m_target.condition), this);
    condition->setObjectName("ShelveCondition");
    condition->setWordWrap(true);
    condition->setTextFormat(Qt::PlainText);
    condition->setAccessibleName(condition->text());

    m_pages = new QStackedWidget(this);

    // The form.
    auto* form = new QWidget(m_pages);
    auto* periodBox = new QGroupBox(m_texts.period, form);
    periodBox->setObjectName("ShelvePeriods");
    periodBox->setAccessibleName(m_texts.period);
    m_periods = new QButtonGroup(this);
    auto* periodLayout = new QVBoxLayout(periodBox);
    // The enum value becomes the button's id in the group, which is how Period() and SetPeriod()
    // map between the two. The values must therefore differ and none may be -1, which QButtonGroup
    // reserves. With shiftEndMs 0 the last choice shows "?"; an end that has already passed still
    // shows its clock time, but is greyed below like the unknown one.
    const struct {
        kylalarm::ShelvePeriod period;
        const char* name;
        QString text;
    } choices[] = {
        {kylalarm::ShelvePeriod::minutes15, "ShelvePeriod15Min", m_texts.minutes15},
        {kylalarm::ShelvePeriod::hour1, "ShelvePeriod1H", m_texts.hour1},
        {kylalarm::ShelvePeriod::hours8, "ShelvePeriod8H", m_texts.hours8},
        {kylalarm::ShelvePeriod::endOfShift, "ShelvePeriodShift",
         Fill(m_texts.endOfShift,
              {m_target.shiftEndMs > 0 ? rlmod::ClockText(m_target.shiftEndMs, m_target.nowMs)
                                       : std::string("?")})},
    };
    for (const auto& c : choices) {
        auto* b = new QRadioButton(c.text, periodBox);
        b->setObjectName(c.name);
        b->setAccessibleName(c.text);
        m_periods->addButton(b, int(c.period));
        periodLayout->addWidget(b);
    }
    // No known shift end: the choice would shelve for no time at all.
    m_periods->button(int(kylalarm::ShelvePeriod::endOfShift))
        ->setEnabled(m_target.shiftEndMs > m_target.nowMs);
    // The shortest period first: an alarm shelved by mistake comes back soonest.
    m_periods->button(int(kylalarm::ShelvePeriod::minutes15))->setChecked(true);

    auto* reasonLabel = new QLabel(m_texts.reason, form);
    m_reason = new QLineEdit(form);
    m_reason->setObjectName("ShelveReason");
    m_reason->setMaxLength(kReasonMaxLength);
    m_reason->setPlaceholderText(m_texts.reasonHint);
    m_reason->setAccessibleName(m_texts.reason);
    reasonLabel->setBuddy(m_reason);
    // Also fires when the text is set from code, so the button follows either way.
    connect(m_reason, &QLineEdit::textChanged, this, &CShelveDialog::UpdateOk);

    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(periodBox);
    formLayout->addWidget(reasonLabel);
    formLayout->addWidget(m_reason);
    m_pages->addWidget(form);

    // The refusal, with the warning sign of a message box.
    auto* refusalPage = new QWidget(m_pages);
    auto* sign = new QLabel(refusalPage);
    const int signSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    sign->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(signSize, signSize));
    sign->setAlignment(Qt::AlignTop);
    auto* refusal = new QLabel(QString::fromStdString(m_target.refusal), refusalPage);
    refusal->setObjectName("ShelveRefusal");
    refusal->setWordWrap(true);
    refusal->setTextFormat(Qt::PlainText);
    refusal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    refusal->setAccessibleName(m_texts.refusedName);
    refusal->setAccessibleDescription(refusal->text());
    auto* refusalLayout = new QHBoxLayout(refusalPage);
    refusalLayout->setContentsMargins(0, 8, 0, 8);
    refusalLayout->addWidget(sign);
    refusalLayout->addWidget(refusal, 1);
    m_pages->addWidget(refusalPage);

    m_buttons = new QDialogButtonBox(this);
    // On refusal m_ok stays null. UpdateOk() and the accept handler both test for that, and the
    // only button leads to reject.
    if (Refused()) {
        QPushButton* close = m_buttons->addButton(m_texts.close, QDialogButtonBox::RejectRole);
        close->setObjectName("ShelveClose");
        close->setDefault(true);
        // Only the page shown counts for the dialog's size.
        m_pages->removeWidget(form);
        // Taken out of the stack, the form is still a child of m_pages. It must be hidden so that
        // it does not show along with its parent, and it lives on, which keeps m_periods and
        // m_reason usable.
        form->hide();
    } else {
        m_ok = m_buttons->addButton(m_texts.ok, QDialogButtonBox::AcceptRole);
        m_ok->setObjectName("ShelveOk");
        m_ok->setDefault(true);
        QPushButton* cancel = m_buttons->addButton(m_texts.cancel, QDialogButtonBox::RejectRole);
        cancel->setObjectName("ShelveCancel");
        // An auto-default button becomes the default once it has the focus. Switched off here, so
        // Enter keeps meaning OK.
        cancel->setAutoDefault(false);
        m_pages->removeWidget(refusalPage);
        refusalPage->hide();
    }
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        // Enter in the field reaches here even while the button is greyed.
        if (m_ok && m_ok->isEnabled()) accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(condition);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_buttons);
    setMinimumWidth(420);

    // Has to come after the buttons are made. The reason is still empty, so OK starts greyed.
    UpdateOk();
    if (Refused())
        m_buttons->setFocus();
    else
        m_reason->setFocus();
}

// Trims just as Reason() does, so three blanks leave OK greyed and an enabled OK means that
// Reason() is not empty.
void CShelveDialog::UpdateOk() {
    if (m_ok) m_ok->setEnabled(!m_reason->text().trimmed().isEmpty());
}

// The group is exclusive and the constructor checks one button, so checkedId() does not return -1
// here. On a refusal this still gives minutes15, which is no choice of the operator's.
kylalarm::ShelvePeriod CShelveDialog::Period() const {
    return static_cast<kylalarm::ShelvePeriod>(m_periods->checkedId());
}

// A period without a button or with a greyed one is ignored silently: endOfShift with shiftEndMs 0
// leaves the 15 minutes checked. Callers that need to know must read Period() back.
void CShelveDialog::SetPeriod(kylalarm::ShelvePeriod period) {
    if (QAbstractButton* b = m_periods->button(int(period)); b && b->isEnabled()) b->setChecked(true);
}

// Only the outer blanks go: "  door  test " becomes "door  test".
std::string CShelveDialog::Reason() const { return m_reason->text().trimmed().toStdString(); }
