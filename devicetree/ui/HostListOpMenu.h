#pragma once
// Shows a node's operation menu through the UI kit's skinned menu and carries the choice out:
// icon reset, requests to the panel's owner (command 7), operator-action entry. Window thread.
#include <QPoint>
#include <cstdint>

#include "devicetree/DeviceOpMenu.h"

class CHostList;
class CHostListCallBack;

class CHostListOpMenu {
public:
    // Opens the menu of nodeId at globalPos and runs what the operator chooses. The node is
    // copied before the menu is tracked and never read again; a choice whose host left the
    // tree meanwhile is dropped. Without an owner a choice does nothing.
    static void Open(CHostList& panel, uint64_t nodeId, QPoint globalPos, const DEVOPMENUHOOKS& hooks,
                     CHostListCallBack* owner);
};
