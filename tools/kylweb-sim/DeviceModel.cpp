/*
 * Builds the devices of one simulated server from a scenario and a seed, and changes their status
 * words on operations, direct settings and random events. Each change edits a word list and then
 * passes the device's version to Touch. Effects that end by themselves are queued as pending
 * entries, which take hold only when ApplyDueChanges is called with a late enough time. There is
 * no clock, thread or lock here: time comes in as nowMs, and callers must not run these methods at
 * the same time. Pending entries name devices by number and are resolved again when due.
 */
#include "tools/kylweb-sim/DeviceModel.h"

#include <algorithm>
#include <cstdio>

namespace kylsim {
namespace {

// The empty entries here and in the other name tables give devices without a name. In this table
// it is index 2, so controllers 3, 11 and so on are unnamed.
const char* const kCtrlNames[] = {"Main Building", "Warehouse",  "",           "Car Park Office",
                                  "Server Room",   "North Gate", "Laboratory", "Reception"};
const char* const kDoorNames[] = {"Front Entrance", "Back Door",   "Staff Entrance", "",
                                  "Loading Bay",    "Stairwell B", "Office 101",     "Fire Exit"};
const char* const kCtrlTypes[] = {"AC-200", "AC-400", "AC-800"};
const char* const kWorkModes[] = {"CARD_ONLY", "CARD_AND_PIN", "CARD_OR_PIN", "FREE_ACCESS"};
const char* const kLprNames[] = {"Car Park Entry", "", "Visitor Gate", "Depot Gate"};
const char* const kLaneNames[] = {"Lane In", "Lane Out", "", "Truck Lane"};
const char* const kIoboxNames[] = {"Perimeter IO", "", "Lift Control", "Siren Box"};
const char* const kInputNames[] = {"Fence Sensor", "Smoke Detector", "", "Glass Break", "Panic Button"};
const char* const kOutputNames[] = {"Siren", "Barrier Relay", "", "Flood Light", "Lift Release"};
const char* const kDvrTypes[] = {"DVR", "VIDEOSERVER", "IPCAMERA", "COMPACTDVR"};
const char* const kCamNames[] = {"Lobby", "Gate", "", "Corridor", "Yard", "Entrance", "Car Park", "Dock"};
// DoorOperation has a clearing operation for each of these words. RandomChange draws from them
// with a written-out % 9, so a longer or shorter list needs that number changed too.
const char* const kDoorAlarms[] = {"ALARM",     "FORCED_OPEN", "DURESS",      "DEPREDATION",  "FIRE",
                                   "HELD_OPEN", "TAILGATING",  "URGENT_CODE", "ACCESS_DENIED"};

// The array length is deduced from the table, so an index beyond it wraps round: index 5 in the
// four lane names gives entry 1, "Lane Out".
template <size_t N>
std::string Pick(const char* const (&names)[N], size_t i) {
    return names[i % N];
}

std::string Numbered(const std::string& base, int n) {
    if (base.empty()) return base;  // empty names stay empty so clients use their default names
    char buf[160];
    // "Warehouse" and 2 give "Warehouse 2". snprintf cuts a result longer than 159 characters and
    // still terminates it.
    std::snprintf(buf, sizeof buf, "%s %d", base.c_str(), n);
    return buf;
}

// Compares whole words, so looking for CONNECTED does not match DISCONNECTED.
bool HasWord(const std::vector<std::string>& v, const std::string& w) {
    return std::find(v.begin(), v.end(), w) != v.end();
}

// The result tells whether the list changed, which callers use to decide if the version has to
// move. It also keeps a word from standing twice.
bool AddWord(std::vector<std::string>& v, const std::string& w) {
    if (HasWord(v, w)) return false;
    v.push_back(w);
    return true;
}

bool RemoveWord(std::vector<std::string>& v, const std::string& w) {
    // std::remove only shifts the kept words forward, in their order, and the erase below cuts off
    // the rest. Every copy of the word goes, which matters because SetStatus stores lists
    // unchecked.
    auto it = std::remove(v.begin(), v.end(), w);
    if (it == v.end()) return false;
    v.erase(it, v.end());
    return true;
}

// The four connection words exclude each other, so all are taken out before the new one goes to
// the front. Other words stay: LOW_BATTERY, CONNECTED with SYNCING becomes SYNCING, LOW_BATTERY.
void ReplaceConnection(std::vector<std::string>& v, const std::string& word) {
    RemoveWord(v, "CONNECTED");
    RemoveWord(v, "DISCONNECTED");
    RemoveWord(v, "CONNECTING");
    RemoveWord(v, "SYNCING");
    v.insert(v.begin(), word);
}

}  // namespace

// The generator's sequence is fixed by the seed, so the number and order of the rng() calls are
// part of the result: one more draw anywhere shifts the values of everything built after it.
void CDeviceModel::Generate(const ServerScenario& sc, uint64_t seed) {
    std::mt19937_64 rng(seed);
    m_ctrls.clear();
    m_lprs.clear();
    m_ioboxes.clear();
    m_dvrs.clear();
    // Entries left from an earlier model would otherwise hit new devices that happen to have the
    // same numbers.
    m_pending.clear();
    m_version = 0;

    // Numbers run on across the types. With two per type, DVR gets 1 and 2, VIDEOSERVER 3 and 4,
    // IPCAMERA 5 and 6, COMPACTDVR 7 and 8.
    int dvrId = 0;
    for (int t = 0; t < 4; ++t) {
        for (int k = 0; k < sc.dvrsPerType; ++k) {
            SimDvr d;
            d.id = ++dvrId;
            d.type = kDvrTypes[t];
            // Recorders 3, 8, 13 and so on are left unnamed.
            d.name = (d.id % 5 == 3) ? std::string()
                                     : Numbered(d.type == "IPCAMERA" ? "IP Camera" : "Recorder", d.id);
            d.brand = static_cast<int>(rng() % 40) + 1;
            d.username = "admin";
            d.password = "dvr" + std::to_string(d.id) + "pass";
            // Loopback only: the recorders' video is served by the simulator itself.
            d.address = "127.0.0.1";
            // A scenario port of 0 or less falls back to a fixed number. Live video and commands
            // share dvrVideoPort when it is set.
            d.port = sc.dvrVideoPort > 0 ? sc.dvrVideoPort : 6036;
            d.cmdPort = sc.dvrVideoPort > 0 ? sc.dvrVideoPort : 6037;
            d.viewlogPort = sc.dvrViewlogPort > 0 ? sc.dvrViewlogPort : 6038;
            // Ports are handed out by recorder number: with three entries, recorders 1 to 3 get
            // one and the others keep the ports set above.
            if (static_cast<size_t>(d.id - 1) < sc.dvrRtspPorts.size()) {
                // An RTSP recorder plays its recordings on the same port as its live video.
                d.rtspPort = sc.dvrRtspPorts[static_cast<size_t>(d.id - 1)];
                d.viewlogPort = d.rtspPort;
            }
            int cams = d.type == "IPCAMERA" ? 1 : sc.camerasPerDvr;
            for (int c = 0; c < cams; ++c) d.cameras.push_back(Numbered(Pick(kCamNames, rng() % 8), c + 1));
            m_dvrs.push_back(std::move(d));
        }
    }
    size_t linkIdx = 0;
    // Hands out camera links in turn, going through the recorders first and then to their next
    // camera. With two recorders of four cameras the links are recorder 1 camera 0, recorder 2
    // camera 0, recorder 1 camera 1, and the ninth link starts over. The lower limit of 1 keeps
    // the modulo from dividing by zero for a recorder without cameras.
    auto nextCam = [&]() {
        SimCamLink l;
        // Without recorders each caller gets a default link, and the modulo below never sees an
        // empty list.
        if (m_dvrs.empty()) return l;
        const SimDvr& d = m_dvrs[linkIdx % m_dvrs.size()];
        l.dvrId = d.id;
        // The 0-based position in the recorder's camera list, as the program reads a cam_id.
        l.camId = static_cast<int>((linkIdx / m_dvrs.size()) % std::max<size_t>(1, d.cameras.size()));
        ++linkIdx;
        return l;
    };

    for (int c = 0; c < sc.controllers; ++c) {
        SimController ctrl;
        ctrl.id = c + 1;
        ctrl.name = Numbered(Pick(kCtrlNames, static_cast<size_t>(c)), c + 1);
        ctrl.type = Pick(kCtrlTypes, rng() % 3);
        ctrl.syncMode = (rng() % 2) ? "AUTO" : "MANUAL";
        ctrl.firmware = "V" + std::to_string(3 + rng() % 3) + "." + std::to_string(rng() % 10) + "." +
                        std::to_string(rng() % 30);
        ctrl.priStopAlarm = 1;
        ctrl.priClearEvents = 1;
        // Controllers 4, 8, 12 and so on get 0 here.
        ctrl.priDoorOp = (c % 4 == 3) ? 0 : 1;
        // Controllers 6, 13 and so on start out disconnected, and below controllers 3, 9 and so on
        // get a low battery placed before the connection word.
        ctrl.status = {(c % 7 == 5) ? "DISCONNECTED" : "CONNECTED"};
        if (c % 6 == 2) ctrl.status.insert(ctrl.status.begin(), "LOW_BATTERY");
        for (int d = 0; d < sc.doorsPerController; ++d) {
            SimDoor door;
            // Door numbers start at 1 again in each controller, so a door is identified only
            // together with its controller.
            door.id = d + 1;
            door.name = Numbered(Pick(kDoorNames, rng() % 8), d + 1);
            door.normalMode = Pick(kWorkModes, rng() % 4);
            // normalMode keeps the generated mode, so that CLEAR_FORCE_LOCKUNLOCK can bring it
            // back after workMode was overwritten.
            door.workMode = door.normalMode;
            door.status = {"ENABLE"};
            door.cameras.push_back(nextCam());
            if (rng() % 2) door.cameras.push_back(nextCam());
            for (int i = 0; i < 2; ++i) {
                SimInput in;
                in.input = i;
                // Runs through the whole controller and not just the door: door 1 has inputs 1 and
                // 2, door 2 has 3 and 4.
                in.iId = d * 2 + i + 1;
                in.name = i == 0 ? "Door Sensor" : "Exit Button";
                door.inputs.push_back(in);
            }
            ctrl.doors.push_back(std::move(door));
        }
        m_ctrls.push_back(std::move(ctrl));
    }

    for (int u = 0; u < sc.lprUnits; ++u) {
        SimLpr lpr;
        lpr.id = u + 1;
        lpr.name = Numbered(Pick(kLprNames, static_cast<size_t>(u)), u + 1);
        lpr.type = (rng() % 2) ? "LPR-CAM" : "LPR-BOX";
        lpr.syncMode = "AUTO";
        lpr.firmware = "V2." + std::to_string(rng() % 10);
        lpr.status = {"CONNECTED"};
        for (int l = 0; l < sc.lanesPerLpr; ++l) {
            SimLane lane;
            lane.id = l + 1;
            lane.name = Numbered(Pick(kLaneNames, static_cast<size_t>(l)), l + 1);
            // Lanes alternate: lane 1 is MANUAL with dir 0, lane 2 AUTO_OPEN with dir 1.
            lane.workMode = (l % 2) ? "AUTO_OPEN" : "MANUAL";
            lane.dir = l % 2;
            lane.parking = static_cast<int>(rng() % 3) + 1;
            lane.status = {"ENABLE"};
            // Two links are taken in a row, so with two or more recorders a lane's two cameras sit
            // on different recorders.
            lane.recog.push_back(nextCam());
            lane.overview.push_back(nextCam());
            lpr.lanes.push_back(std::move(lane));
        }
        m_lprs.push_back(std::move(lpr));
    }

    for (int b = 0; b < sc.ioboxes; ++b) {
        SimIobox box;
        box.id = b + 1;
        box.name = Numbered(Pick(kIoboxNames, static_cast<size_t>(b)), b + 1);
        box.type = (rng() % 2) ? "IO-16" : "IO-8";
        box.status = {"CONNECTED"};
        for (int i = 0; i < sc.inputsPerIobox; ++i) {
            SimIo io;
            io.id = i + 1;
            io.ioType = 0;
            io.name = Numbered(Pick(kInputNames, rng() % 5), i + 1);
            io.status = {"ENABLE"};
            if (rng() % 2) io.cameras.push_back(nextCam());
            box.points.push_back(std::move(io));
        }
        for (int o = 0; o < sc.outputsPerIobox; ++o) {
            SimIo io;
            io.id = o + 1;  // outputs share id numbers with inputs; io_type tells them apart
            io.ioType = 1;
            io.name = Numbered(Pick(kOutputNames, rng() % 5), o + 1);
            // Outputs 1, 2 and 3 get modes 0, 1 and 2, and output 4 starts again at 0.
            io.triggerMode = o % 3;
            io.status = {"ENABLE"};
            box.points.push_back(std::move(io));
        }
        m_ioboxes.push_back(std::move(box));
    }
}

// The pointer leads into the vector and holds until Generate rebuilds the model; the other methods
// here add and remove no devices. An unknown number, -1 included, gives null.
SimController* CDeviceModel::FindCtrl(int id) {
    for (auto& c : m_ctrls)
        if (c.id == id) return &c;
    return nullptr;
}

SimLpr* CDeviceModel::FindLpr(int id) {
    for (auto& l : m_lprs)
        if (l.id == id) return &l;
    return nullptr;
}

SimIobox* CDeviceModel::FindIobox(int id) {
    for (auto& b : m_ioboxes)
        if (b.id == id) return &b;
    return nullptr;
}

// Turns a reference into the device's word list and the fields that go with it, so the setters
// need no code for each kind. Both out pointers must be valid. *version is set only when the
// result is not null, and *workMode is non-null only for a door.
std::vector<std::string>* CDeviceModel::StatusOf(const DeviceRef& ref, uint64_t** version,
                                                 std::string** workMode) {
    *workMode = nullptr;
    switch (ref.kind) {
        case DeviceKind::ctrl:
            if (auto* c = FindCtrl(ref.id)) {
                *version = &c->version;
                return &c->status;
            }
            break;
        case DeviceKind::door:
            if (auto* c = FindCtrl(ref.id))
                for (auto& d : c->doors)
                    if (d.id == ref.subId) {
                        *version = &d.version;
                        *workMode = &d.workMode;
                        return &d.status;
                    }
            break;
        case DeviceKind::lpr:
            if (auto* l = FindLpr(ref.id)) {
                *version = &l->version;
                return &l->status;
            }
            break;
        case DeviceKind::lane:
            if (auto* l = FindLpr(ref.id))
                for (auto& ln : l->lanes)
                    if (ln.id == ref.subId) {
                        *version = &ln.version;
                        return &ln.status;
                    }
            break;
        case DeviceKind::iobox:
            if (auto* b = FindIobox(ref.id)) {
                *version = &b->version;
                return &b->status;
            }
            break;
        // Both subId and ioType have to match, because input 1 and output 1 of a box share the
        // number.
        case DeviceKind::io:
            if (auto* b = FindIobox(ref.id))
                for (auto& p : b->points)
                    if (p.id == ref.subId && p.ioType == ref.ioType) {
                        *version = &p.version;
                        return &p.status;
                    }
            break;
        case DeviceKind::none: break;
    }
    return nullptr;
}

// Replaces the complete word list as given, without merging or checking; an empty list clears it.
// False means the device does not exist and nothing was changed.
bool CDeviceModel::SetStatus(const DeviceRef& ref, const std::vector<std::string>& words,
                             const std::string& workMode) {
    uint64_t* version = nullptr;
    std::string* mode = nullptr;
    auto* status = StatusOf(ref, &version, &mode);
    if (!status) return false;
    *status = words;
    // Takes effect for doors only, as StatusOf offers no mode for other kinds, and an empty string
    // keeps the present mode.
    if (mode && !workMode.empty()) *mode = workMode;
    Touch(*version);
    return true;
}

// Adds to the end without sorting, so ApplyDueChanges has to look at each entry. A non-empty
// removeWord takes precedence over words.
void CDeviceModel::Schedule(int64_t dueMs, const DeviceRef& ref, std::vector<std::string> words,
                            std::string removeWord) {
    Pending p;
    p.dueMs = dueMs;
    p.ref = ref;
    p.words = std::move(words);
    p.removeWord = std::move(removeWord);
    m_pending.push_back(std::move(p));
}

// Carries out the pending entries whose time has come, a time equal to nowMs included. True means
// at least one device changed.
bool CDeviceModel::ApplyDueChanges(int64_t nowMs) {
    bool changed = false;
    // i moves on only when an entry stays; after an erase the next entry has slid into the same
    // place.
    for (size_t i = 0; i < m_pending.size();) {
        if (m_pending[i].dueMs > nowMs) {
            ++i;
            continue;
        }
        // Taken out of the queue before it is applied, so the early exits below cannot leave it
        // behind to run again.
        Pending p = std::move(m_pending[i]);
        m_pending.erase(m_pending.begin() + static_cast<long>(i));
        uint64_t* version = nullptr;
        std::string* mode = nullptr;
        auto* status = StatusOf(p.ref, &version, &mode);
        if (!status) continue;
        if (!p.removeWord.empty()) {
            // The word may be gone already. After two unlocks within five seconds the first
            // removal takes OPEN away, and the second finds nothing and must not count as a
            // change.
            if (!RemoveWord(*status, p.removeWord)) continue;
        } else if (!p.words.empty()) {
            ReplaceConnection(*status, p.words.front());
        }
        Touch(*version);
        changed = true;
    }
    return changed;
}

// Knows three groups: clearing an alarm word, moving a door, and reconnecting or syncing a
// controller. All checks come before the first edit, so false means nothing changed, while true
// means accepted, even if no such alarm stood. -1 selects all controllers or all doors: CLEAR_FIRE
// on controller 2 with door -1 clears that controller's doors.
bool CDeviceModel::DoorOperation(int ctrlId, int doorId, const std::string& op, int64_t nowMs) {
    // Operation names are compared exactly as spelt here, so CLEAR_TRAILGATING is the one that
    // removes TAILGATING.
    static const std::pair<const char*, const char*> kClears[] = {{"STOP_ALARM", "ALARM"},
                                                                  {"CLEAR_FORCED_OPEN", "FORCED_OPEN"},
                                                                  {"CLEAR_DURESS", "DURESS"},
                                                                  {"CLEAR_DEPREDATION", "DEPREDATION"},
                                                                  {"CLEAR_FIRE", "FIRE"},
                                                                  {"CLEAR_HELD_OPEN", "HELD_OPEN"},
                                                                  {"CLEAR_ACCESS_DENIED", "ACCESS_DENIED"},
                                                                  {"CLEAR_TRAILGATING", "TAILGATING"},
                                                                  {"CLEAR_URGENT_CODE", "URGENT_CODE"}};
    static const char* const kDoorOps[] = {"UNLOCK_DOOR", "LOCK_DOWN", "FORCE_UNLOCK", "FORCE_LOCK",
                                           "CLEAR_FORCE_LOCKUNLOCK"};
    static const char* const kCtrlOps[] = {"RECONNECT", "SYNC"};
    const char* clearWord = nullptr;
    for (auto& c : kClears)
        if (op == c.first) clearWord = c.second;
    bool doorOp = std::find_if(std::begin(kDoorOps), std::end(kDoorOps),
                               [&](const char* s) { return op == s; }) != std::end(kDoorOps);
    bool ctrlOp = std::find_if(std::begin(kCtrlOps), std::end(kCtrlOps),
                               [&](const char* s) { return op == s; }) != std::end(kCtrlOps);
    if (!clearWord && !doorOp && !ctrlOp) return false;

    std::vector<SimController*> ctrls;
    // The collected pointers stay valid through the loop below, which edits controllers but never
    // adds or removes one.
    if (ctrlId == -1) {
        for (auto& c : m_ctrls) ctrls.push_back(&c);
    } else if (auto* c = FindCtrl(ctrlId)) {
        ctrls.push_back(c);
    } else {
        return false;
    }
    if (doorId != -1 && !ctrlOp) {
        // Door numbers repeat from controller to controller, so a single door cannot be named
        // together with "all controllers".
        if (ctrlId == -1) return false;
        bool found = false;
        for (auto& d : ctrls[0]->doors) found = found || d.id == doorId;
        if (!found) return false;
    }

    for (SimController* c : ctrls) {
        if (ctrlOp) {
            DeviceRef ref{DeviceKind::ctrl, c->id, -1, 0};
            // The interim word shows until the queued entry falls due: a SYNC at 10000 shows
            // SYNCING, and the first ApplyDueChanges at 12000 or later makes it CONNECTED, also
            // for a controller that was disconnected before.
            ReplaceConnection(c->status, op == "SYNC" ? "SYNCING" : "CONNECTING");
            Touch(c->version);
            Schedule(nowMs + 2000, ref, {"CONNECTED"});
            continue;
        }
        for (auto& d : c->doors) {
            if (doorId != -1 && d.id != doorId) continue;
            bool changed = false;
            if (clearWord) {
                changed = RemoveWord(d.status, clearWord);
            } else if (op == "UNLOCK_DOOR") {
                // Opening is momentary: the version moves only if OPEN is new, and a removal is
                // queued for five seconds later in either case.
                changed = AddWord(d.status, "OPEN");
                Schedule(nowMs + 5000, DeviceRef{DeviceKind::door, c->id, d.id, 0}, {}, "OPEN");
            } else if (op == "LOCK_DOWN") {
                // The mode operations from here on count as changes without comparing the old
                // mode, so repeating one still touches the version.
                d.workMode = "LOCK_DOWN";
                RemoveWord(d.status, "OPEN");
                changed = true;
            } else if (op == "FORCE_UNLOCK") {
                d.workMode = "FORCE_UNLOCK";
                AddWord(d.status, "OPEN");
                changed = true;
            } else if (op == "FORCE_LOCK") {
                d.workMode = "FORCE_LOCK";
                RemoveWord(d.status, "OPEN");
                changed = true;
            } else if (op == "CLEAR_FORCE_LOCKUNLOCK") {
                // Ends a lock-down as well as a forced state, and also discards a mode that
                // SetStatus put in, since that leaves normalMode alone.
                d.workMode = d.normalMode;
                RemoveWord(d.status, "OPEN");
                changed = true;
            }
            if (changed) Touch(d.version);
        }
    }
    return true;
}

// Follows the pattern of DoorOperation for recognition units and their lanes. RECONNECT and SYNC
// act on whole units and ignore laneId; the other two need one existing lane of one unit.
bool CDeviceModel::LaneOperation(int lprId, int laneId, const std::string& op, int64_t nowMs,
                                 OperationEffect& effect) {
    // Reset before any check, so a refused operation cannot leave an old effect in the caller's
    // variable.
    effect = OperationEffect::none;
    if (op != "UNLOCK_DOOR" && op != "LANE_RECOG" && op != "RECONNECT" && op != "SYNC") return false;
    std::vector<SimLpr*> units;
    if (lprId == -1) {
        for (auto& l : m_lprs) units.push_back(&l);
    } else if (auto* l = FindLpr(lprId)) {
        units.push_back(l);
    } else {
        return false;
    }
    bool unitOp = op == "RECONNECT" || op == "SYNC";
    if (!unitOp) {
        if (lprId == -1 || laneId == -1) return false;  // lane commands name one lane
        bool found = false;
        for (auto& ln : units[0]->lanes) found = found || ln.id == laneId;
        if (!found) return false;
    }
    for (SimLpr* u : units) {
        if (unitOp) {
            ReplaceConnection(u->status, op == "SYNC" ? "SYNCING" : "CONNECTING");
            Touch(u->version);
            Schedule(nowMs + 2000, DeviceRef{DeviceKind::lpr, u->id, -1, 0}, {"CONNECTED"});
            continue;
        }
        for (auto& ln : u->lanes) {
            if (ln.id != laneId) continue;
            if (op == "UNLOCK_DOOR") {
                if (AddWord(ln.status, "OPEN")) Touch(ln.version);
                Schedule(nowMs + 5000, DeviceRef{DeviceKind::lane, u->id, ln.id, 0}, {}, "OPEN");
            } else {
                // Recognition changes no status here; the caller learns through effect that it has
                // to follow up.
                effect = OperationEffect::lprRecognition;
            }
        }
    }
    return true;
}

// Works on a single box: -1 finds none and is refused. RECONNECT ignores ioId and ioType.
bool CDeviceModel::IoboxOperation(int ioboxId, int ioId, int ioType, const std::string& op, int64_t nowMs) {
    SimIobox* box = FindIobox(ioboxId);
    if (!box) return false;
    if (op == "RECONNECT") {
        ReplaceConnection(box->status, "CONNECTING");
        Touch(box->version);
        Schedule(nowMs + 2000, DeviceRef{DeviceKind::iobox, box->id, -1, 0}, {"CONNECTED"});
        return true;
    }
    if (op != "TRIGGER_OUTPUT" && op != "TRIGGER_OUTPUT_ON" && op != "TRIGGER_OUTPUT_OFF") return false;
    if (ioType != 1) return false;  // only outputs can be triggered
    for (auto& p : box->points) {
        // An input with the same number comes earlier in the list and has to be skipped.
        if (p.id != ioId || p.ioType != 1) continue;
        if (op == "TRIGGER_OUTPUT_OFF") {
            // ENABLE and ACTIVE replace each other on an output, while any other word in its list
            // stays.
            RemoveWord(p.status, "ACTIVE");
            AddWord(p.status, "ENABLE");
        } else {
            RemoveWord(p.status, "ENABLE");
            AddWord(p.status, "ACTIVE");
            if (op == "TRIGGER_OUTPUT")
                Schedule(nowMs + 3000, DeviceRef{DeviceKind::io, box->id, p.id, 1}, {"ENABLE"});
        }
        Touch(p.version);
        return true;
    }
    return false;
}

// Of ten equally likely draws, 0 to 4 toggle a door alarm, 5 and 6 a controller's connection, 7
// that of a recognition unit, 8 that of a box, and 9 one of a box's points.
void CDeviceModel::RandomChange(std::mt19937_64& rng) {
    unsigned pick = static_cast<unsigned>(rng() % 10);
    // The tests for empty lists keep the modulo from dividing by zero and pass the draw on: with
    // no controllers a 2 flips a recognition unit, and without those it toggles a box point.
    if (pick < 5 && !m_ctrls.empty()) {
        auto& c = m_ctrls[rng() % m_ctrls.size()];
        if (c.doors.empty()) return;
        auto& d = c.doors[rng() % c.doors.size()];
        const std::string word = kDoorAlarms[rng() % 9];
        // The same word drawn twice for a door disappears again, so alarms come and go without an
        // operator.
        if (!RemoveWord(d.status, word)) d.status.push_back(word);
        Touch(d.version);
    } else if (pick < 7 && !m_ctrls.empty()) {
        auto& c = m_ctrls[rng() % m_ctrls.size()];
        // Whatever is not CONNECTED, an interim SYNCING included, turns into CONNECTED.
        ReplaceConnection(c.status, HasWord(c.status, "CONNECTED") ? "DISCONNECTED" : "CONNECTED");
        Touch(c.version);
    } else if (pick < 8 && !m_lprs.empty()) {
        auto& l = m_lprs[rng() % m_lprs.size()];
        ReplaceConnection(l.status, HasWord(l.status, "CONNECTED") ? "DISCONNECTED" : "CONNECTED");
        Touch(l.version);
    } else if (!m_ioboxes.empty()) {
        auto& b = m_ioboxes[rng() % m_ioboxes.size()];
        // A box without points takes the connection change for the other draws too, since there is
        // no point to choose.
        if (pick == 8 || b.points.empty()) {
            ReplaceConnection(b.status, HasWord(b.status, "CONNECTED") ? "DISCONNECTED" : "CONNECTED");
            Touch(b.version);
        } else {
            auto& p = b.points[rng() % b.points.size()];
            // Toggles the point by replacing its whole list, so other words it carried are
            // dropped.
            if (HasWord(p.status, "ACTIVE")) {
                p.status = {"ENABLE"};
            } else {
                p.status = {"ACTIVE"};
            }
            Touch(p.version);
        }
    }
}

}  // namespace kylsim
