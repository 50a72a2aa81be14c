#pragma once
// The program's message box: a skinned fixed-size dialog with an icon, a read-only message and up
// to three of OK, Cancel, Yes and No, chosen by the familiar message-box flag values.
#include <QIcon>
#include <QLabel>
#include <cstdint>

#include "uikit/ColorBtn.h"
#include "uikit/MsgDlgLayout.h"
#include "uikit/TARNBaseDialog.h"

class CBmpBtn;
class CColorEdit;

class CMsgDlg : public CTARNBaseDialog {
    Q_OBJECT

public:
    // One set for the four text buttons of every message dialog.
    static const COLORBTNSET kButtonColorSet;

    // caption empty: the application title. owner: the window the dialog centres on.
    CMsgDlg(const QString& text, uint32_t flags, const QString& caption = QString(),
            const QIcon& customIcon = QIcon(), QWidget* owner = nullptr);

    // Runs the dialog modally: 1 OK, 2 Cancel, 6 Yes, 7 No; -1 when it could not be set up
    // (its close button image is missing), in which case nothing is shown.
    int DoModal();
    bool SetupFailed() const { return m_setupFailed; }

    const kyl::MSGDLGLAYOUT& Layout() const { return m_layout; }
    uint32_t Flags() const { return m_flags; }

    // Right-to-left layout (the language's reading direction); controls are placed again.
    void SetRightToLeft(bool on);

    CColorBtn* Button(kyl::MsgDlgResult id) const;
    CBmpBtn* CloseButton() const { return m_close; }
    CColorEdit* MessageBox() const { return m_message; }
    QLabel* IconLabel() const { return m_icon; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceControls();
    void OnClose();

    QWidget* m_owner;
    uint32_t m_flags;
    QString m_text;
    QString m_caption;
    QIcon m_customIcon;
    kyl::MSGDLGLAYOUT m_layout;
    bool m_setupFailed = false;
    QColor m_textColor;

    QLabel* m_icon;
    CColorEdit* m_message;
    CBmpBtn* m_close;
    CColorBtn* m_ok;
    CColorBtn* m_cancel;
    CColorBtn* m_yes;
    CColorBtn* m_no;
};

// Shows a message dialog and returns its result code.
int ShowMsgDlg(const QString& text, uint32_t flags);
int ShowMsgDlg(const QString& text);
