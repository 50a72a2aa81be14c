/*
 * Turns message-box flags into a modal dialog and returns the number of the chosen answer. The
 * constructor has the flags translated into a layout, builds every control, shows the buttons the
 * layout names and places them. DoModal then centres the window and runs it. Clicks, Return,
 * Escape and the close button end it through done() with the numeric values of MsgDlgResult, which
 * exec() hands back. A failed image load is remembered from construction and makes DoModal return
 * -1 without showing anything.
 */
#include "uikit/MsgDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "language/Language.h"
#include "uikit/BmpBtn.h"
#include "uikit/ColorEdit.h"
#include "uikit/Skin.h"

using kyl::MsgDlgResult;

namespace {

constexpr int kTitleHeight = 26;
// Sizes the pixmap and also sets where the message starts in PlaceControls.
constexpr int kIconSize = 32;

}  // namespace

const COLORBTNSET CMsgDlg::kButtonColorSet = CColorBtn::kDefaultColorSet;

CMsgDlg::CMsgDlg(const QString& text, uint32_t flags, const QString& caption, const QIcon& customIcon,
                 QWidget* owner)
    : CTARNBaseDialog(owner),
      m_owner(owner),
      m_flags(flags),
      m_text(text),
      m_caption(caption),
      m_customIcon(customIcon),
      m_layout(kyl::MsgDlgLayoutForFlags(flags)) {
    setObjectName("CMsgDlg");
    setModal(true);
    m_icon = new QLabel(this);
    m_icon->setObjectName("icon");
    m_message = new CColorEdit(this);
    m_message->setObjectName("message");
    m_message->setReadOnly(true);
    m_close = new CBmpBtn(this);
    m_close->setObjectName("close");
    m_close->setAccessibleName(kyl::LanguageText("IDS_CLOSE", "Close"));
    m_ok = new CColorBtn(this);
    m_cancel = new CColorBtn(this);
    m_yes = new CColorBtn(this);
    m_no = new CColorBtn(this);
    m_ok->setObjectName("ok");
    m_cancel->setObjectName("cancel");
    m_yes->setObjectName("yes");
    m_no->setObjectName("no");

    // Skin colours.
    m_textColor = kyl::ColorFromRef(kyl::GetSkinColor("Dlg_Text"));
    SetBackgroundColor(kyl::GetSkinColor("Dlg2_Bkgnd"));
    SetTitleColors(kyl::GetSkinColor("Dlg2_TitleBkgnd"), kyl::RefFromColor(m_textColor), false);
    SetTitleMargin(12);
    SetTitleHeight(kTitleHeight);
    SetBorder(true, kyl::GetSkinColor("Dlg2_Border"));
    setFixedSize(kyl::kMsgDlgWidth, kyl::kMsgDlgHeight);

    // The constructor cannot return an error, so it only records the failure and completes the
    // dialog; DoModal reports it.
    if (!m_close->LoadImageFile(kyl::GetSkinStyleFolder() + "btn_set_close.bmp")) m_setupFailed = true;

    const std::pair<CColorBtn*, std::pair<const char*, const char*>> texts[] = {
        {m_ok, {"IDS_OK", "OK"}},
        {m_cancel, {"IDS_CANCEL", "Cancel"}},
        {m_yes, {"IDS_YES", "Yes"}},
        {m_no, {"IDS_NO", "No"}}};
    // All four buttons are prepared and hidden here; those in the layout are shown further down,
    // so Button() has an object for each answer whatever the flags are.
    for (const auto& [btn, key] : texts) {
        btn->SetColorSet(kButtonColorSet);
        btn->SetCaptions(kyl::LanguageText(key.first, key.second), QString());
        btn->setAccessibleName(btn->ShownCaption());
        btn->hide();
    }
    connect(m_ok, &QAbstractButton::clicked, this, [this] { done(1); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(2); });
    connect(m_yes, &QAbstractButton::clicked, this, [this] { done(6); });
    connect(m_no, &QAbstractButton::clicked, this, [this] { done(7); });
    connect(m_close, &QAbstractButton::clicked, this, &CMsgDlg::OnClose);

    // The message field takes the dialog's own background, so the text appears to stand directly
    // on the dialog.
    const kyl::COLORREF32 bk = kyl::GetSkinColor("Dlg2_Bkgnd");
    m_message->SetBackgroundColor(bk);
    m_message->SetFrameColors(CColorEdit::kKeepColor, bk, CColorEdit::kKeepColor);
    QPalette pal = m_message->palette();
    pal.setColor(QPalette::Text, m_textColor);
    m_message->setPalette(pal);
    m_message->setPlainText(m_text);
    m_message->setAccessibleName(m_caption.isEmpty() ? QStringLiteral("Message") : m_caption);
    m_message->setAccessibleDescription(m_text);

    // Without a caption the title bar shows the application title, while the accessible name of
    // the message becomes "Message".
    SetTitleText(m_caption.isEmpty() ? QString::fromStdString(GetAppTitle()) : m_caption);
    if (auto lang = GetAppLanguage()) {
        SetTitleFont(kyl::FontFromDesc(lang->GetFont()));
    } else {
        SetTitleFont(font());
    }

    QIcon icon;
    switch (m_layout.icon) {
        case kyl::MsgDlgIcon::stop: icon = style()->standardIcon(QStyle::SP_MessageBoxCritical); break;
        case kyl::MsgDlgIcon::question: icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion); break;
        case kyl::MsgDlgIcon::information:
            icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
            break;
        case kyl::MsgDlgIcon::custom: icon = m_customIcon; break;
        // Covers exclamation, which is what flags without a known icon value lead to.
        default: icon = style()->standardIcon(QStyle::SP_MessageBoxWarning); break;
    }
    m_icon->setPixmap(icon.pixmap(kIconSize, kIconSize));

    m_close->setEnabled(m_layout.closeEnabled);
    for (const auto& b : m_layout.buttons) Button(b.id)->show();
    // Keyboard order follows the buttons left to right, then the close button.
    QWidget* prev = nullptr;
    for (const auto& b : m_layout.buttons) {
        if (prev) setTabOrder(prev, Button(b.id));
        prev = Button(b.id);
    }
    if (prev) setTabOrder(prev, m_close);
    // Set before the window is shown; Qt keeps it as the dialog's focus widget, and keyPressEvent
    // uses that to decide what Return answers.
    Button(m_layout.focus)->setFocus();

    // This also places the controls for the first time. It has to follow setFixedSize and the
    // loading of the close image, because PlaceControls reads the dialog's width and the close
    // button's size.
    SetRightToLeft(IsAppRightToLeft());
    // Changing a window flag hides a widget that is already visible, so it is done before the
    // first show.
    if (m_layout.topmost) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

CColorBtn* CMsgDlg::Button(MsgDlgResult id) const {
    switch (id) {
        case MsgDlgResult::cancel: return m_cancel;
        case MsgDlgResult::yes: return m_yes;
        case MsgDlgResult::no: return m_no;
        // Any id without a button of its own gives OK, so the result is never null and callers use
        // it unchecked.
        default: return m_ok;
    }
}

void CMsgDlg::SetRightToLeft(bool on) {
    setLayoutDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
    // The option is copied, changed and written back so that its other settings, such as the wrap
    // mode, survive.
    QTextOption opt = m_message->document()->defaultTextOption();
    opt.setTextDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
    opt.setAlignment(on ? Qt::AlignRight : Qt::AlignLeft);
    m_message->document()->setDefaultTextOption(opt);
    PlaceControls();
}

void CMsgDlg::PlaceControls() {
    if (m_close->HasImage()) {
        const QSize s = m_close->size();
        // Coordinates here are for left to right, and VisualRect turns them into the final ones. A
        // close button 20 wide starts at 339 - 20 - 10 = 309.
        m_close->setGeometry(VisualRect(QRect(width() - s.width() - 10, 3, s.width(), s.height())));
    }
    for (const auto& b : m_layout.buttons) {
        Button(b.id)->setGeometry(
            VisualRect(QRect(b.x, kyl::kMsgDlgButtonTop, kyl::kMsgDlgButtonWidth, kyl::kMsgDlgButtonHeight)));
        Button(b.id)->raise();
    }
    const QRect icon(24, 52, kIconSize, kIconSize);
    m_icon->setGeometry(VisualRect(icon));
    // QRect::right() is the last pixel inside, 24 + 32 - 1 = 55, so the message starts at 55 + 1 +
    // 5 = 61. It is 315 - 61 = 254 wide and 123 - 15 - 52 = 56 high, which ends it 15 pixels above
    // the buttons.
    m_message->setGeometry(VisualRect(
        QRect(icon.right() + 1 + 5, 52, 315 - (icon.right() + 1 + 5), kyl::kMsgDlgButtonTop - 15 - 52)));
}

void CMsgDlg::OnClose() {
    if (m_layout.closeResult != MsgDlgResult::none) done(static_cast<int>(m_layout.closeResult));
}

int CMsgDlg::DoModal() {
    if (m_setupFailed) return -1;
    // Centres on the owner, else on the active window, else on the primary screen's free area.
    QWidget* centreOn = m_owner ? m_owner : QApplication::activeWindow();
    const QRect area =
        centreOn ? centreOn->frameGeometry()
                 : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, width(), height()));
    // rect() starts at 0, 0, so its centre is the offset from the dialog's corner to its middle.
    // In an area of 1000 x 600 at 0, 0 the corner lands at 499 - 169 = 330 and 299 - 79 = 220.
    move(area.center() - rect().center());
    // The window must be visible before it can be raised and activated; exec() then only runs the
    // loop on it.
    if (m_layout.foreground) {
        show();
        raise();
        activateWindow();
    }
    return exec();
}

void CMsgDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Handled here because QDialog would reject and return 0, which is no MsgDlgResult answer. A
    // Yes/No dialog returns 2 here although it has no Cancel button.
    if (key == Qt::Key_Escape) {
        if (m_layout.escapeResult != MsgDlgResult::none) done(static_cast<int>(m_layout.escapeResult));
        return;  // swallowed otherwise
    }
    // Return answers with the focused button. With the focus on another control, such as the
    // message, the key is swallowed and nothing is chosen by accident.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* f = focusWidget();
        if (f == m_ok)
            done(1);
        else if (f == m_cancel)
            done(2);
        else if (f == m_yes)
            done(6);
        else if (f == m_no)
            done(7);
        else if (f == nullptr)
            CTARNBaseDialog::keyPressEvent(event);
        return;
    }
    CTARNBaseDialog::keyPressEvent(event);
}

int ShowMsgDlg(const QString& text, uint32_t flags) {
    CMsgDlg dlg(text, flags);
    return dlg.DoModal();
}

// Flags of 0 mean a single OK button and the exclamation icon.
int ShowMsgDlg(const QString& text) { return ShowMsgDlg(text, 0); }
