// The main window with three simulated servers in German, Japanese, Thai, Arabic and Hebrew,
// with a door's operation menu, a message dialog and the tree's command lines in each. Texts
// wider than the widget that shows them are listed in language-overflow.txt and on standard
// error.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTextStream>
#include <QTreeWidget>
#include <memory>

#include "app/ui/KylMgrAssistantDlg.h"
#include "devicetree/DevOpFeedback.h"
#include "devicetree/DeviceOpMenu.h"
#include "devicetree/ui/HostList.h"
#include "devicetree/ui/QnGroupTree.h"
#include "language/Language.h"
#include "tools/screenshots/MainWindowShots.h"
#include "uikit/ColorBtn.h"
#include "uikit/CustomObjects.h"
#include "uikit/FeedbackStrip.h"
#include "uikit/LanguageSetup.h"
#include "uikit/MenuLayout.h"
#include "uikit/MsgDlg.h"
#include "uikit/QNMenu.h"
#include "uikit/QNMenuStyle.h"
#include "uikit/Skin.h"
#include "uikit/SkinColors.h"

namespace {

// One language of the run: code goes into file names and messages, langId selects the texts.
struct ShotLanguage {
    const char* code;
    uint16_t langId;
};
constexpr ShotLanguage kLanguages[] = {
    {"GEM", 0x0407}, {"JPN", 0x0411}, {"TAI", 0x041E}, {"ARB", 0x0401}, {"HEB", 0x040D},
};

// Lines of text that do not fit the widget showing them.
QStringList Overflows(QWidget& top) {
    // Compares the width of each visible text, in the widget's own font, with the room it has, and
    // returns one line for each that does not fit. Hidden widgets are skipped, so the window must
    // be shown before this is called.
    QStringList out;
    for (QAbstractButton* b : top.findChildren<QAbstractButton*>()) {
        QString text = b->text();
        // A colour button can show a caption that differs from text(), so the shown one is
        // measured.
        if (auto* color = qobject_cast<CColorBtn*>(b)) text = color->ShownCaption();
        if (!b->isVisible() || text.isEmpty()) continue;
        const int need = b->fontMetrics().horizontalAdvance(text);
        // Keeps 4 pixels free: in a button 100 pixels wide, 96 fit and 97 are reported. The
        // message gives the full width, so it can read 97 px in 100 px.
        if (need > b->contentsRect().width() - 4)
            out << QString("button \"%1\": %2 px in %3 px").arg(text).arg(need).arg(b->contentsRect().width());
    }
    for (QLabel* l : top.findChildren<QLabel*>()) {
        // A label that wraps breaks its text over several lines, so the width of a single line
        // says nothing about it.
        if (!l->isVisible() || l->wordWrap() || l->text().isEmpty()) continue;
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        if (need > l->contentsRect().width())
            out << QString("label \"%1\": %2 px in %3 px").arg(l->text()).arg(need).arg(l->contentsRect().width());
    }
    for (QTreeWidget* t : top.findChildren<QTreeWidget*>()) {
        const int width = t->viewport()->width();
        for (QTreeWidgetItemIterator it(t); *it; ++it) {
            const QRect r = t->visualItemRect(*it);
            // The iterator also visits items under closed branches; those have an empty rectangle
            // and are not on screen.
            if (r.isEmpty()) continue;
            // Indentation, image and text as the tree draws them: the text starts after the
            // row's image cell (24 pixels) and a gap.
            const int textLeft = t->isRightToLeft() ? width - r.right() : r.left();
            // A row indented by 40 pixels with a text of 200 needs 40 + 24 + 6 + 200 = 270, and is
            // reported in a viewport of 260. Right to left, the indentation is counted from the
            // right edge.
            const int need = textLeft + 24 + 6 + t->fontMetrics().horizontalAdvance((*it)->text(0));
            if (need > width)
                out << QString("tree item \"%1\": ends at %2 px of %3 px").arg((*it)->text(0)).arg(need).arg(width);
        }
    }
    return out;
}

// The door's operation menu; texts that do not fit their item's text rectangle are added to
// overflows.
QImage DoorMenu(SHOTCONTEXT& ctx, QStringList& overflows) {
    // Builds the same kind of alarmed door as the device operation images, but without a
    // connection or reader note in its texts.
    TREENODEDETAIL door;
    door.info.kind = 3;
    door.info.deviceId = 1;
    door.info.subId = 1;
    door.flags.alarm = true;
    door.flags.forcedOpen = true;
    door.hasHost = true;
    door.text = "Main entrance";
    door.unitText = "Controller 1";
    door.hostName = "Head office";
    door.hostAddress = "127.0.0.1";
    CQNMenu menu;
    menu.CreatePopupMenu();
    const auto colors = kyl::ReadSkinColorGroup(ctx.styleFolder + "Skin.ini", "CMenu", kyl::kMenuColorDefaults);
    menu.SetColors(colors[0], colors[1], colors[2], colors[3], colors[4]);
    // The submenu arrow points the way the submenu opens, so right-to-left languages get the left
    // arrow.
    menu.SetImages(ctx.styleFolder + "MenuCheck.png",
                   ctx.styleFolder + (IsAppRightToLeft() ? "MenuLArrow.png" : "MenuRArrow.png"));
    // The same font is set on the menu and used for measuring below. If the two differed, the
    // reported widths would not match what is drawn.
    QFont font;
    if (auto language = GetAppLanguage()) {
        font = kyl::FontFromDesc(language->GetFont());
        menu.SetFont(&font);
    }
    for (const DEVOPMENUITEM& item : BuildDeviceOpMenu(door, true).items)
        menu.AppendMenu(item.id ? item.flags : kyl::MF_SEPARATOR, item.id,
                        item.id ? DeviceOpLanguageText(item.key) : "");
    kyl::FixMenuBackground(kyl::ColorFromRef(colors[2]));
    QMenu* m = menu.GetMenuHandle();
    m->popup(QPoint(200, 100));
    m->setActiveAction(m->actions().value(0));
    QApplication::processEvents();
    // After a window has closed the popup may not have been sized yet.
    if (m->width() < 10) m->resize(m->sizeHint());
    const QFontMetrics fm(font);
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        const QRect g = m->actionGeometry(a);
        // QRect's right() and bottom() lie on the last pixel inside, while KYLRECT takes the edge
        // just past it: an item 200 wide from 0 has right() 199, so 1 is added. The text room is
        // smaller than the item because MenuTextRect sets the rectangle for the text alone.
        const int room = kyl::MenuTextRect(kyl::KYLRECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1}).Width();
        const int need = fm.horizontalAdvance(a->text());
        if (need > room) overflows << QString("menu item \"%1\": %2 px in %3 px").arg(a->text()).arg(need).arg(room);
    }
    // Taken while the popup is open; the image keeps its own pixels after close().
    const QImage image = m->grab().toImage();
    m->close();
    return image;
}

// The tree panel with a refused and a confirmed door command in the window's language.
void ShootOpFeedback(SHOTCONTEXT& ctx, CKylMgrAssistantDlg& dlg, const QString& code) {
    // The same host as in the device operation images; it must be in the window's tree for the
    // door texts to be found.
    kyl::GUID host;
    kyl::GuidFromString("6FA459EA-EE8A-3CA4-894E-DB77E1603550", host);
    CHostTreeModel& model = dlg.HostList()->Model();
    const auto tree = [&model, host](int kind, int dev, int sub) {
        return model.DeviceText(host, kind, dev, sub);
    };
    KYLDEVOPRESULT refused;
    refused.kind = KYLDEVOPRESULT::Kind::refused;
    // No server message is set here, only the error number, so the notice holds no fixed English
    // reason.
    refused.errcode = 21;
    KYLDEVOPRESULT accepted;
    accepted.kind = KYLDEVOPRESULT::Kind::accepted;
    const DEVOPREQUEST lockDown{6, 1, 1, 11, 0, host};
    const DEVOPREQUEST unlock{6, 1, 2, 10, 0, host};
    dlg.OpFeedback()->AddFailure(QString::fromStdString(
        DescribeDevOpResult("Head office", "127.0.0.1", lockDown, refused, tree, &DeviceOpLanguageText, {})
            .notice));
    dlg.OpFeedback()->AddConfirmation(QString::fromStdString(
        DescribeDevOpResult("Head office", "127.0.0.1", unlock, accepted, tree, &DeviceOpLanguageText, {})
            .notice));
    QApplication::processEvents();
    // Saves only the area of the tree panel. geometry() is relative to the panel's parent, which
    // fits as long as the panel sits directly in the window.
    ctx.Save("devop-feedback-" + code, "A refused and a confirmed door command beside the tree, " + code,
             dlg.grab(dlg.HostList()->geometry()).toImage());
    // Takes the notices away again, so the window goes back to the caller as it was.
    dlg.OpFeedback()->Clear();
}

}  // namespace

// For each language, sets it for the whole application, photographs the window, menu and message
// dialog, and collects the texts that do not fit. The language is global state, so it is saved
// first and restored at the end.
KYL_SHOTS(MainWindowLanguages) {
    const std::shared_ptr<CLanguage> saved = GetAppLanguage();
    const std::string file = QDir(QString::fromStdString(ctx.styleFolder)).absoluteFilePath("../KylMgrAssistant.xml").toStdString();
    QStringList report;
    for (const ShotLanguage& l : kLanguages) {
        // No brand file: the language is the system language given here.
        auto language = std::make_shared<CLanguage>(l.langId, std::string("/nonexistent/"));
        if (!language->Load(file)) {
            std::fprintf(stderr, "kyl-screenshots: no language file %s\n", file.c_str());
            ++ctx.failures;
            // Each pass reads the same file, so one failure ends the loop. It leaves with break,
            // not return, so the report is still written and the former language restored.
            break;
        }
        // These three steps come before any window of the pass is made: the language first, then
        // the application settings and shared objects that follow it.
        SetAppLanguage(language);
        kyl::ApplyLanguageToApplication();
        CreateCustomObject(ctx.styleFolder, ctx.customObjectOwner);
        const QString code = l.code;
        QStringList overflows;
        ShootMainWindow(ctx, "main-window-" + code, "Main window, three servers, " + code, false,
                        [&overflows, &ctx, &code](CKylMgrAssistantDlg& dlg) {
                            // Measured before the notices are added, so the strip's texts are not
                            // part of the overflow list.
                            overflows += Overflows(dlg);
                            ShootOpFeedback(ctx, dlg, code);
                        });
        // Adds its own lines to overflows, which already holds those of the main window.
        ctx.Save("devop-door-menu-" + code, "Door operation menu, " + code, DoorMenu(ctx, overflows));
        CMsgDlg msg(kyl::LanguageText("IDS_NO_PRIVILEGE", "You have no privilege for this operation."), 0x10);
        // Shown and laid out before measuring, because Overflows skips widgets that are not
        // visible.
        msg.show();
        QApplication::processEvents();
        ctx.Save("msgdlg-" + code, "Message dialog, " + code, msg);
        overflows += Overflows(msg);
        for (const QString& o : overflows) {
            report << code + ": " + o;
            std::fprintf(stderr, "kyl-screenshots: %s: text overflows its widget: %s\n", l.code, qPrintable(o));
        }
    }
    QFile out(QDir(ctx.outDir).filePath("language-overflow.txt"));
    // Truncated and written on every run, so a list from an earlier run cannot remain. With
    // nothing to report the file holds just a line break.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) QTextStream(&out) << report.join("\n") << "\n";
    // Repeats the steps of the loop in the same order with the saved language, so sets that run
    // later get the former texts and objects back.
    SetAppLanguage(saved);
    kyl::ApplyLanguageToApplication();
    CreateCustomObject(ctx.styleFolder, ctx.customObjectOwner);
}
