#include "devicetree/ui/HostListOpMenu.h"

#include <QPointer>
#include <memory>

#include "devicetree/DevOpFeedback.h"
#include "devicetree/HostListCallBack.h"
#include "devicetree/ui/HostList.h"
#include "platform/DebugLog.h"
#include "uikit/CustomObjects.h"
#include "uikit/MsgDlg.h"
#include "uikit/QNMenu.h"
#include "uikit/Skin.h"

namespace {

std::string TextOf(const std::string& key) {
    const std::string text = DeviceOpLanguageText(key);
    return text.empty() ? key : text;
}

// A command that opens a door asks first when the setting says so; nothing is sent, reset
// or recorded when the operator says no.
bool Confirmed(CHostList& panel, const TREENODEDETAIL& node, const DEVOPCHOICE& choice,
               const DEVOPMENUHOOKS& hooks) {
    const bool setting = hooks.confirmOpen && hooks.confirmOpen();
    const DEVOPREQUEST* opening = nullptr;
    for (const DEVOPREQUEST& r : choice.requests)
        if (DevOpNeedsConfirmation(r, setting)) opening = &r;
    if (!opening) return true;
    CHostTreeModel& model = panel.Model();
    const std::string question = DevOpConfirmQuestion(
        node.hostName, *opening,
        [&model, host = opening->host](int kind, int dev, int sub) {
            return model.DeviceText(host, kind, dev, sub);
        },
        &DeviceOpLanguageText);
    if (hooks.confirm) return hooks.confirm(question);
    // No has the focus: a door does not open on a stray Enter.
    return ShowMsgDlg(QString::fromStdString(question),
                      kyl::MB_YESNO | kyl::MB_ICONQUESTION | kyl::MB_DEFBUTTON2) ==
           int(kyl::MsgDlgResult::yes);
}

}  // namespace

void CHostListOpMenu::Open(CHostList& panel, uint64_t nodeId, QPoint globalPos, const DEVOPMENUHOOKS& hooks,
                           CHostListCallBack* owner) {
    const std::optional<TREENODEDETAIL> node = panel.Model().NodeDetail(nodeId);
    if (!node) return;
    // The rights module is asked only for a node that has a menu.
    DEVOPMENU menu = BuildDeviceOpMenu(*node, false);
    if (menu.open == DEVOPMENUOPEN::none) return;
    if (menu.open == DEVOPMENUOPEN::internalError) {
        const QString text = kyl::LanguageText("IDS_ERRORMSG_INTERNALERR", "Internal error.");
        if (hooks.showError)
            hooks.showError(text.toStdString());
        else
            ShowMsgDlg(text);
        return;
    }
    const bool hasRight = hooks.checkPrivilege && hooks.checkPrivilege(kDevOpRight, 0) != 0;
    menu = BuildDeviceOpMenu(*node, hasRight);

    std::unique_ptr<CQNMenu> own;
    CQNCustomMenu* qn = GetCustomMenu();
    if (!qn) {
        own = std::make_unique<CQNMenu>();
        qn = own.get();
    }
    if (!qn->CreatePopupMenu()) return;
    for (const DEVOPMENUITEM& item : menu.items) {
        if (item.id == 0)
            qn->AppendMenu(kyl::MF_SEPARATOR, 0, "");
        else
            qn->AppendMenu(item.flags, item.id, TextOf(item.key));
    }
    // Tracking runs a nested event loop: the panel's edits and a host list reload go on
    // meanwhile, so only the copy taken above is used afterwards.
    QPointer<CHostList> alive(&panel);
    KYL_LOG("Operation menu of a kind %d node: %d item(s), right %d", node->info.kind, int(menu.items.size()),
            hasRight ? 1 : 0);
    const int id =
        qn->TrackPopupMenu(kyl::TPM_RETURNCMD | kyl::TPM_NONOTIFY, globalPos.x(), globalPos.y(), &panel);
    qn->DestroyMenu();
    if (id == 0 || !alive || !owner) return;
    const kyl::GUID host = node->info.hostGuid;
    if (!panel.Model().HasHost(host)) {
        KYL_LOG("Operation %d dropped: host %s left the tree while its menu was open", id,
                kyl::GuidToString(host).c_str());
        return;
    }
    const kyl::GUID user = hooks.currentUser ? hooks.currentUser() : kyl::GUID{};
    const std::optional<DEVOPCHOICE> choice = DeviceOpChoice(*node, menu, id, user, &DeviceOpLanguageText);
    if (!choice) return;
    if (!Confirmed(panel, *node, *choice, hooks)) return;
    // The question ran a nested loop as the menu did.
    if (!alive || !panel.Model().HasHost(host)) {
        KYL_LOG("Operation %d dropped: host %s left the tree while it was being confirmed", id,
                kyl::GuidToString(host).c_str());
        return;
    }
    if (choice->reset)
        panel.HostList_PushDeviceReset(host, choice->reset->deviceKind, choice->reset->deviceId);
    for (const DEVOPREQUEST& request : choice->requests)
        owner->OnHostList_Command(request);
    if (choice->record && hooks.writeAction) hooks.writeAction(*choice->record);
}
