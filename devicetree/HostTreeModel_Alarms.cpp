// The status alarms the model's changes send: doors whose alarm flags changed, hosts whose
// connection changed. Only what changed builds a record, so a status pass over a large site
// costs a mask comparison per door it touches.
#include "devicetree/HostTreeModel.h"

#include "devicetree/HostTreeModelImpl.h"

namespace {

DOORALARMSOURCE SourceOf(const TREEHOSTENTRY& h, const KYLCONTROLLERINFO& ctrl, const KYLDOORINFO& door) {
    return DOORALARMSOURCE{h.host->guid, h.host->HostName, ctrl.ctrl_id, ctrl.name, door.dr_id, door.name};
}

}  // namespace

void CHostTreeModel::Impl::NoteDoorAlarm(const KYLDOORINFO& door, const DOORFLAGS& before) {
    const auto* ctrl = static_cast<const KYLCONTROLLERINFO*>(door.head.owner);
    if (!alarms || !alarmHost || !ctrl) return;
    const std::optional<uint32_t> mask = DoorMaskToSend(before, door.flags, alarmFirstList);
    if (!mask) return;
    if (!doorBitTexts) doorBitTexts = DoorBitTexts(text);
    alarms->push_back(DoorAlarmRecord(SourceOf(*alarmHost, *ctrl, door), *mask, *doorBitTexts));
}

void CHostTreeModel::Impl::NoteHostAlarm(TREEHOSTENTRY& h, const KYLCONNSTATUS& status,
                                         std::vector<remotelog::STATUSALARM>& out) {
    auto record = HostStatusAlarm(h.host->guid, h.host->HostName, status, h.alarmMask, text);
    if (!record) return;
    h.alarmMask = record->mask;
    out.push_back(std::move(*record));
}

std::vector<CHostTreeModel::Impl::DOORINALARM> CHostTreeModel::Impl::DoorsInAlarm(
    const TREEHOSTENTRY& h) const {
    std::vector<DOORINALARM> out;
    for (const auto& c : h.nodes.controllers)
        for (const auto& d : c->doors)
            if (const uint32_t mask = DoorAlarmMask(d->flags)) out.push_back({SourceOf(h, *c, *d), mask});
    return out;
}

void CHostTreeModel::Impl::ReturnVanishedDoors(const TREEHOSTENTRY& h,
                                               const std::vector<DOORINALARM>& before) {
    // A door the server no longer lists cannot clear its flags itself; left alone its alarm
    // would stay active for good.
    for (const DOORINALARM& d : before) {
        if (HostList_FindDoor(h.nodes, d.source.doorId, d.source.ctrlId)) continue;
        if (!doorBitTexts) doorBitTexts = DoorBitTexts(text);
        alarms->push_back(DoorAlarmRecord(d.source, 0, *doorBitTexts));
    }
}
