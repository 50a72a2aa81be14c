/*
 * Logs when the tree first paints an alarm and what it currently shows, and compiles to empty
 * functions unless KYL_BENCH_PROBES is defined. The two paint probes remember the last value per
 * node id in function-local statics and log only when it changes, so repainting an unchanged row
 * is silent. Those statics have no lock, so painting must stay on one thread. ProbeTreeShown keeps
 * nothing and walks the whole tree at each call.
 */
#include "devicetree/ui/HostListProbe.h"

#ifdef KYL_BENCH_PROBES
#include <time.h>

#include <string>
#include <unordered_map>

#include "devicetree/DeviceStatus.h"
#include "devicetree/TreeIndex.h"
#include "devicetree/ui/QnGroupTree.h"
#include "platform/DebugLog.h"

namespace {

constexpr int kKindHost = 300;
constexpr int kKindDoor = 3;

double NowMs() {
    // Wall-clock milliseconds, so a separate process can compare them with its own clock.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

std::string HostName(const CTreeIndex& index, const TREEINDEXNODE* n) {
    while (n && n->kind != kKindHost) n = index.Find(n->parent);
    return n ? n->Name() : std::string();
}

unsigned FlagBits(const DOORFLAGS& f) {
    // The order fixes the bits: alarm is bit 0, urgentCode bit 7, so forcedOpen with heldOpen
    // gives 2 + 32 = 34.
    const bool bits[] = {f.alarm, f.forcedOpen, f.duress,     f.depredation,
                         f.fire,  f.heldOpen,   f.tailgating, f.urgentCode};
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) v |= bits[i] ? 1u << i : 0u;
    return v;
}

}  // namespace

void ProbeDoorPainted(const CTreeIndex& index, uint64_t nodeId) {
    static std::unordered_map<uint64_t, unsigned> painted;
    const TREEINDEXNODE* n = index.Find(nodeId);
    if (!n || n->kind != kKindDoor) return;
    const unsigned bits = FlagBits(n->flags);
    // A door seen for the first time starts at 0, so one without flags logs nothing.
    unsigned& last = painted[nodeId];
    if (bits == last) return;
    last = bits;
    if (bits)
        KYL_LOG("Probe door badge painted: t=%.3f server=%s ctl=%d door=%d", NowMs(),
                HostName(index, n).c_str(), n->key.deviceId, n->key.subId);
}

void ProbeAlarmCountPainted(const CTreeIndex& index, uint64_t nodeId, int count) {
    static std::unordered_map<uint64_t, int> painted;
    int& last = painted[nodeId];
    // Drops are stored too: counts 2, 1, 2 log at both 2s.
    const bool grew = count > last;
    last = count;
    if (grew)
        KYL_LOG("Probe door badge painted: t=%.3f server=%s ctl=-1 door=-1", NowMs(),
                HostName(index, index.Find(nodeId)).c_str());
}

void ProbeTreeShown(const CTreeIndex& index, const CQnGroupTree* tree) {
    if (!tree) return;
    int visible = 0, expanded = 0;
    std::string doors;
    for (QTreeWidgetItemIterator it(const_cast<CQnGroupTree*>(tree)); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // A row counts when neither it nor an ancestor is hidden and every ancestor is expanded;
        // scrolling plays no part.
        bool shown = !item->isHidden();
        for (QTreeWidgetItem* p = item->parent(); p && shown; p = p->parent())
            shown = !p->isHidden() && p->isExpanded();
        if (!shown) continue;
        ++visible;
        if (item->isExpanded()) ++expanded;
        const TREEINDEXNODE* n = index.Find(CQnGroupTree::NodeDataOf(item));
        if (n && n->kind == kKindDoor && DoorInAlarm(n->flags)) {
            if (!doors.empty()) doors += ",";
            doors += HostName(index, n) + "/" + std::to_string(n->key.deviceId) + "/" +
                     std::to_string(n->key.subId);
        }
    }
    KYL_LOG("Probe tree: t=%.3f visible=%d expanded=%d doors=%s", NowMs(), visible, expanded, doors.c_str());
}

#else

void ProbeDoorPainted(const CTreeIndex&, uint64_t) {}
void ProbeAlarmCountPainted(const CTreeIndex&, uint64_t, int) {}
void ProbeTreeShown(const CTreeIndex&, const CQnGroupTree*) {}

#endif
