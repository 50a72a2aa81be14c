#include "devicetree/HostTreeModel.h"

#include <algorithm>

#include "devicetree/HostTreeModelImpl.h"
#include "language/Language.h"
#include "platform/DebugLog.h"

// ---- helpers of the inside -------------------------------------------------------------

std::string CHostTreeModel::Impl::TextOr(const std::string& key, const char* fallback) const {
    // An empty answer stands for a missing text, so a key whose text really is empty shows the
    // fallback too.
    std::string t = Text(key);
    return t.empty() ? std::string(fallback) : t;
}

// The position fills the placeholder of the format text: the fallback "DVR %d" with 3 gives "DVR
// 3". Callers pass it counted from 1.
std::string CHostTreeModel::Impl::DefaultName(const char* key, const char* fallback,
                                              long long position) const {
    return FormatTextInt(TextOr(key, fallback), position);
}

// Has to come before any helper that writes an edit, as those go through the edits pointer without
// testing it. The list is the caller's and must live until End.
void CHostTreeModel::Impl::Begin(TREEEDITS& out) {
    edits = &out;
    inserted.clear();
}

TREEEDIT* CHostTreeModel::Impl::InsertEditOf(uint64_t node) {
    // Ids only grow, so the list is sorted by id.
    auto it =
        std::lower_bound(inserted.begin(), inserted.end(), node,
                         [](const std::pair<uint64_t, uint32_t>& e, uint64_t id) { return e.first < id; });
    return it != inserted.end() && it->first == node ? &(*edits)[it->second] : nullptr;
}

void CHostTreeModel::Impl::End() {
    inserted.clear();
    edits = nullptr;
}

// The first match in the order of adding wins. Entries are held by unique_ptr, so the pointer
// survives growth of the host vector but not removal of the host.
TREEHOSTENTRY* CHostTreeModel::Impl::FindHost(const kyl::GUID& guid) const {
    for (const auto& h : hosts)
        if (h->host->guid == guid) return h.get();
    return nullptr;
}

uint64_t CHostTreeModel::Impl::Insert(uint64_t parent, int kind, int value, const std::string& itemText,
                                      int image, int selImage, bool stateImage, const TREENODEINFO& info) {
    const uint64_t id = nextNode++;
    TREEEDIT e;
    e.op = TREEEDIT::Op::insert;
    e.id = id;
    e.parent = parent;
    e.kind = kind;
    e.value = value;
    e.text = itemText;
    e.image = image;
    e.selImage = selImage;
    e.stateImage = stateImage;
    e.name = itemText;
    e.key.kind = kind;
    e.key.hostGuid = info.hostGuid;
    e.key.deviceId = info.deviceId;
    e.key.subId = info.subId;
    e.key.ioKind = info.ioKind;
    if (info.camera) {
        e.key.cameraGuid = info.camera->deviceGuid;
        e.key.camera = info.camera->number;
    }
    TREENODEENTRY entry;
    entry.info = info;
    entry.info.kind = kind;
    entry.info.value = value;
    entry.parent = parent;
    entry.text = texts.Hold(itemText);
    entry.image = static_cast<int16_t>(image);
    inserted.emplace_back(id, static_cast<uint32_t>(edits->size()));
    edits->push_back(std::move(e));
    nodes.emplace(id, std::move(entry));
    if (parent != 0) {
        auto it = nodes.find(parent);
        if (it != nodes.end()) it->second.children.push_back(id);
    }
    return id;
}

void CHostTreeModel::Impl::SetText(uint64_t node, const std::string& itemText) {
    auto it = nodes.find(node);
    if (it == nodes.end() || it->second.Text() == itemText) return;
    const std::string* held = texts.Hold(itemText);
    texts.Release(it->second.text);
    it->second.text = held;
    if (TREEEDIT* insert = InsertEditOf(node)) {
        insert->text = itemText;
        return;
    }
    TREEEDIT e;
    e.op = TREEEDIT::Op::setText;
    e.id = node;
    e.text = itemText;
    edits->push_back(std::move(e));
}

void CHostTreeModel::Impl::SetImage(uint64_t node, int image) {
    auto it = nodes.find(node);
    if (it == nodes.end() || it->second.image == image) return;
    it->second.image = static_cast<int16_t>(image);
    if (TREEEDIT* insert = InsertEditOf(node)) {
        insert->image = image;
        insert->selImage = image;
        return;
    }
    TREEEDIT e;
    e.op = TREEEDIT::Op::setImage;
    e.id = node;
    e.image = image;
    e.selImage = image;
    edits->push_back(std::move(e));
}

// Flags get their own edit even for a node inserted in this call, since Insert puts no flags into
// its edit. Appended later, it finds the node already made.
void CHostTreeModel::Impl::SetFlags(uint64_t node, const DOORFLAGS& flags) {
    auto it = nodes.find(node);
    if (it == nodes.end() || it->second.flags == flags) return;
    it->second.flags = flags;
    TREEEDIT e;
    e.op = TREEEDIT::Op::setDoorFlags;
    e.id = node;
    e.flags = flags;
    edits->push_back(std::move(e));
}

// The entry stores no stale mark, so there is nothing to compare with: a repeated call with the
// same value gives another edit.
void CHostTreeModel::Impl::SetStale(uint64_t node, bool stale) {
    if (node == 0 || !nodes.count(node)) return;
    TREEEDIT e;
    e.op = TREEEDIT::Op::setStale;
    e.id = node;
    e.stale = stale;
    edits->push_back(std::move(e));
}

void CHostTreeModel::Impl::Forget(uint64_t node) {
    auto it = nodes.find(node);
    if (it == nodes.end()) return;
    std::vector<uint64_t> children = std::move(it->second.children);
    texts.Release(it->second.text);
    nodes.erase(it);
    for (uint64_t c : children) Forget(c);
}

void CHostTreeModel::Impl::DeleteSubtree(uint64_t node) {
    auto it = nodes.find(node);
    if (it == nodes.end()) return;
    // Read now, as Forget erases the entry this iterator points to.
    const uint64_t parent = it->second.parent;
    TREEEDIT e;
    e.op = TREEEDIT::Op::deleteSubtree;
    e.id = node;
    edits->push_back(std::move(e));
    Forget(node);
    // Host nodes have parent 0, which is never an entry since ids start at 1, so nothing is looked
    // for further up.
    auto p = nodes.find(parent);
    if (p != nodes.end()) std::erase(p->second.children, node);
}

// The node itself stays, which is how the category items survive a rebuild. A node without
// children gives no edit.
void CHostTreeModel::Impl::DeleteChildren(uint64_t node) {
    auto it = nodes.find(node);
    if (it == nodes.end() || it->second.children.empty()) return;
    std::vector<uint64_t> children = std::move(it->second.children);
    it->second.children.clear();
    TREEEDIT e;
    e.op = TREEEDIT::Op::deleteChildren;
    e.id = node;
    edits->push_back(std::move(e));
    for (uint64_t c : children) Forget(c);
}

VIDEODEVICECOPY CopyVideoDevice(const tagTARNHDEVICEINFO& dev, const KYLHOSTINFO* host) {
    VIDEODEVICECOPY c;
    c.guid = dev.guid;
    c.kind = dev.kind;
    if (host) {
        c.hostGuid = host->guid;
        c.hostName = host->HostName;
        c.hostAddress = host->Address;
    }
    c.dvrId = dev.dvr ? dev.dvr->dvr_id : -1;
    c.name = dev.name;
    c.address = dev.address;
    c.user = dev.user;
    c.password = dev.password;
    for (int i = 0; i < 3; ++i) c.ports[i] = dev.ports[i];
    c.brand = dev.brand;
    c.rtspPort = dev.rtspPort;
    c.rtspCommand = dev.rtspCommand;
    c.cameras.reserve(dev.cameras.size());
    for (const auto& cam : dev.cameras) c.cameras.push_back({dev.guid, cam->number, cam->name, cam->address});
    return c;
}

// ---- the model ---------------------------------------------------------------------------

CHostTreeModel::CHostTreeModel(TextFn text, std::string cameraListFile) : m_impl(std::make_unique<Impl>()) {
    // A caller without a look-up of its own gets the program's language texts.
    m_impl->text =
        text ? std::move(text) : TextFn([](const std::string& key) { return GetLanguageString(key); });
    m_impl->cameraListFile = std::move(cameraListFile);
}

CHostTreeModel::~CHostTreeModel() = default;

// A null record gives no edits and adds no host. The entry takes the record over first, as the
// GUID and the name are then read through it.
TREEEDITS CHostTreeModel::AddHost(std::unique_ptr<KYLHOSTINFO> host) {
    TREEEDITS out;
    if (!host) return out;
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    m.Begin(out);
    auto entry = std::make_unique<TREEHOSTENTRY>();
    entry->host = std::move(host);
    TREENODEINFO info;
    info.hostGuid = entry->host->guid;
    entry->node = m.Insert(0, 300, 0, entry->host->HostName, 1, 1, true, info);
    m.hosts.push_back(std::move(entry));
    m.End();
    return out;
}

TREEEDITS CHostTreeModel::UpdateHost(const KYLHOSTINFO& host, bool* found) {
    TREEEDITS out;
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    TREEHOSTENTRY* h = m.FindHost(host.guid);
    if (found) *found = h != nullptr;
    if (!h) return out;
    KYLHOSTINFO& r = *h->host;
    const bool renamed = r.HostName != host.HostName;
    r.wVideoPort = host.wVideoPort;
    r.wDataPort = host.wDataPort;
    r.wVLogPort = host.wVLogPort;
    r.wWebPort = host.wWebPort;
    r.wExtraPort = host.wExtraPort;
    r.HostName = host.HostName;
    r.Address = host.Address;
    r.SpareText = host.SpareText;
    r.LoginID = host.LoginID;
    r.LoginPW = host.LoginPW;
    m.Begin(out);
    m.SetText(h->node, m.HostLabel(*h));
    if (renamed && !out.empty() && out.back().op == TREEEDIT::Op::setText) out.back().name = host.HostName;
    m.End();
    return out;
}

TREEEDITS CHostTreeModel::DeleteHost(const kyl::GUID& hostGuid) {
    TREEEDITS out;
    // Keeps the host until the function returns, so its records are freed after the lock is
    // released and the log line can still read the address.
    std::unique_ptr<TREEHOSTENTRY> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Impl& m = *m_impl;
        auto it = std::find_if(m.hosts.begin(), m.hosts.end(),
                               [&](const auto& h) { return h->host->guid == hostGuid; });
        if (it == m.hosts.end()) return out;
        gone = std::move(*it);
        m.hosts.erase(it);
        m.Begin(out);
        m.DeleteSubtree(gone->node);
        m.End();
    }
    KYL_LOG("Host[%s,%s] Removed (%p)", gone->host->Address.c_str(), kyl::GuidToString(hostGuid).c_str(),
            static_cast<void*>(this));
    return out;
}

TREEEDITS CHostTreeModel::ApplyDeviceList(const kyl::GUID& hostGuid, const KYLDEVICELIST& snapshot,
                                          bool* rebuilt) {
    TREEEDITS out;
    if (rebuilt) *rebuilt = false;
    CStatusAlarmBatch alarms(m_alarmSink);  // sent once the lock is released
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    TREEHOSTENTRY* h = m.FindHost(hostGuid);
    if (!h) return out;
    m.Begin(out);
    m.alarms = alarms.Records();
    m.alarmHost = h;
    m.alarmFirstList = snapshot.fullList;
    m.doorBitTexts.reset();
    std::vector<Impl::DOORINALARM> inAlarm;
    if (m.alarms && snapshot.fullList) inAlarm = m.DoorsInAlarm(*h);
    if (snapshot.fullList) {
        m.Rebuild(*h, snapshot);
        if (rebuilt) *rebuilt = true;
    }
    m.StatusPass(*h, snapshot, snapshot.fullList);
    if (m.alarms) m.ReturnVanishedDoors(*h, inAlarm);
    m.alarms = nullptr;
    m.alarmHost = nullptr;
    m.End();
    return out;
}

// An unknown host, device kind or id gives no edits, and neither does a unit that already shows
// its idle image.
TREEEDITS CHostTreeModel::ResetIcon(const kyl::GUID& hostGuid, int deviceKind, int deviceId) {
    TREEEDITS out;
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    TREEHOSTENTRY* h = m.FindHost(hostGuid);
    if (!h) return out;
    m.Begin(out);
    if (deviceKind == 1) {
        if (auto* c = HostList_FindController(h->nodes, deviceId))
            m.SetImage(c->head.node, kImgControllerDown);
    } else if (deviceKind == 4) {
        if (auto* l = HostList_FindLPR(h->nodes, deviceId)) m.SetImage(l->head.node, kImgLprDown);
    } else if (deviceKind == 7) {
        if (auto* b = HostList_FindIOBox(h->nodes, deviceId)) m.SetImage(b->head.node, kImgIoBoxDown);
    }
    m.End();
    return out;
}

TREEEDITS CHostTreeModel::SetCameraViewState(int number, const kyl::GUID& deviceGuid, int state) {
    TREEEDITS out;
    static constexpr int kImages[] = {2, 4, 3};
    if (state < 0 || state > 2) return out;
    std::lock_guard<std::mutex> lock(m_lock);
    Impl& m = *m_impl;
    const tagTARNHDEVICEINFO* found = nullptr;
    for (const auto& h : m.hosts)
        for (const auto& d : h->nodes.dvrs)
            if (d->device && d->device->guid == deviceGuid) found = d->device.get();
    // The test for a negative number comes before the cast, which would turn -1 into a huge
    // size_t.
    if (!found || number < 0 || static_cast<size_t>(number) >= found->cameras.size()) return out;
    m.Begin(out);
    m.SetImage(found->cameras[number]->node, kImages[state]);
    m.End();
    return out;
}

TREEEDITS CHostTreeModel::Clear() {
    TREEEDITS out;
    std::vector<std::unique_ptr<TREEHOSTENTRY>> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Impl& m = *m_impl;
        m.Begin(out);
        for (const auto& h : m.hosts) m.DeleteSubtree(h->node);
        m.End();
        gone = std::move(m.hosts);
        m.hosts.clear();
        for (auto& [id, node] : m.nodes) m.texts.Release(node.text);
        m.nodes.clear();
    }
    return out;
}

// ---- look-ups ----------------------------------------------------------------------------

std::optional<TREENODEINFO> CHostTreeModel::NodeInfo(uint64_t nodeId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_impl->nodes.find(nodeId);
    if (it == m_impl->nodes.end()) return std::nullopt;
    return it->second.info;
}

std::optional<TREENODEDETAIL> CHostTreeModel::NodeDetail(uint64_t nodeId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_impl->nodes.find(nodeId);
    if (it == m_impl->nodes.end()) return std::nullopt;
    const TREENODEENTRY& e = it->second;
    TREENODEDETAIL d;
    d.info = e.info;
    d.text = e.Text();
    d.image = e.image;
    d.flags = e.flags;
    if (e.info.kind == 3 || e.info.kind == 6 || e.info.kind == 204 || e.info.kind == 205) {
        auto parent = m_impl->nodes.find(e.parent);
        if (parent != m_impl->nodes.end()) d.unitText = parent->second.Text();
    }
    const TREEHOSTENTRY* h = m_impl->FindHost(e.info.hostGuid);
    if (!h) return d;
    d.hasHost = true;
    d.hostName = h->host->HostName;
    d.hostAddress = h->host->Address;
    d.hostKind = h->host->byHostKind;
    d.controllerCount = static_cast<int>(h->nodes.controllers.size());
    switch (e.info.kind) {
        case 1:
        case 3:
            if (const auto* c = HostList_FindController(h->nodes, e.info.deviceId)) d.controller = c->model;
            break;
        case 4:
        case 6:
            if (const auto* l = HostList_FindLPR(h->nodes, e.info.deviceId)) d.lpr = l->model;
            break;
        case 7:
        case 204:
        case 205:
            if (const auto* b = HostList_FindIOBox(h->nodes, e.info.deviceId)) d.iobox = b->model;
            break;
        default: break;
    }
    return d;
}

// Gives out GUID and number in place of the stored pointers, which a rebuild would leave dangling.
// A camera linked twice is listed twice.
static void CopyCameras(const std::vector<KYLDEVCAM>& cams, std::vector<CAMERAREF>& out) {
    for (const KYLDEVCAM& c : cams)
        if (c.dvr && c.dvr->device) out.push_back({c.dvr->device->guid, c.camId});
}

// False means the door is unknown; a known door without cameras gives true and an empty list. The
// finder takes the door's id before the controller's, the reverse of this signature.
bool CHostTreeModel::GetDoorCameras(const kyl::GUID& host, int ctrlId, int doorId,
                                    std::vector<CAMERAREF>& out) const {
    out.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    const TREEHOSTENTRY* h = m_impl->FindHost(host);
    const KYLDOORINFO* d = h ? HostList_FindDoor(h->nodes, doorId, ctrlId) : nullptr;
    if (!d) return false;
    CopyCameras(d->cameras, out);
    return true;
}

// Reports an unknown lane and an empty list as GetDoorCameras does, and also swaps the two ids for
// the finder.
bool CHostTreeModel::GetLaneCameras(const kyl::GUID& host, int lprId, int laneId,
                                    std::vector<CAMERAREF>& out) const {
    out.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    const TREEHOSTENTRY* h = m_impl->FindHost(host);
    const KYLLANEINFO* l = h ? HostList_FindLane(h->nodes, laneId, lprId) : nullptr;
    if (!l) return false;
    CopyCameras(l->cameras, out);
    return true;
}

bool CHostTreeModel::GetIOCameras(const kyl::GUID& host, int ioboxId, int ioId,
                                  std::vector<CAMERAREF>& out) const {
    out.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    const TREEHOSTENTRY* h = m_impl->FindHost(host);
    if (!h) return false;
    // Inputs are tried first, so if an input and an output of one box share an id, the input's
    // cameras are returned.
    const KYLIOPININFO* p = HostList_FindInput(h->nodes, ioId, ioboxId);
    if (!p) p = HostList_FindOutput(h->nodes, ioId, ioboxId);
    if (!p) return false;
    CopyCameras(p->cameras, out);
    return true;
}

// The loops run to the end, so among equal GUIDs the last device counts, as in SetCameraViewState
// and CameraNode.
std::optional<VIDEODEVICECOPY> CHostTreeModel::FindVideoDevice(const kyl::GUID& deviceGuid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const tagTARNHDEVICEINFO* found = nullptr;
    const KYLHOSTINFO* foundHost = nullptr;
    for (const auto& h : m_impl->hosts)
        for (const auto& d : h->nodes.dvrs)
            if (d->device && d->device->guid == deviceGuid) {
                found = d->device.get();
                foundHost = h->host.get();
            }
    if (!found) return std::nullopt;
    return CopyVideoDevice(*found, foundHost);
}

// The id is matched within one host only, so equal ids under two hosts do not mix. Here the first
// match wins.
std::optional<VIDEODEVICECOPY> CHostTreeModel::GetVideoDevice(int dvrId, const kyl::GUID& hostGuid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const TREEHOSTENTRY* h = m_impl->FindHost(hostGuid);
    if (!h) return std::nullopt;
    for (const auto& d : h->nodes.dvrs)
        if (d->dvr_id == dvrId && d->device) return CopyVideoDevice(*d->device, h->host.get());
    return std::nullopt;
}

// Hosts come in the order they were added, and the DVRs of each in the order of its device list.
std::vector<VIDEODEVICECOPY> CHostTreeModel::VideoDevices() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<VIDEODEVICECOPY> all;
    for (const auto& h : m_impl->hosts)
        for (const auto& d : h->nodes.dvrs)
            if (d->device) all.push_back(CopyVideoDevice(*d->device, h->host.get()));
    return all;
}

uint64_t CHostTreeModel::CameraNode(const kyl::GUID& deviceGuid, int number) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const tagTARNHDEVICEINFO* found = nullptr;
    for (const auto& h : m_impl->hosts)
        for (const auto& d : h->nodes.dvrs)
            if (d->device && d->device->guid == deviceGuid) found = d->device.get();
    if (!found || number < 0 || static_cast<size_t>(number) >= found->cameras.size()) return 0;
    const uint64_t node = found->cameras[number]->node;
    // An id counts only while its entry exists; otherwise the answer is 0, which is no node.
    return m_impl->nodes.count(node) ? node : 0;
}

// *door is reset before the look-up, so it is also valid when the node is unknown.
std::string CHostTreeModel::Tooltip(uint64_t nodeId, bool* door) const {
    if (door) *door = false;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_impl->nodes.find(nodeId);
    if (it == m_impl->nodes.end()) return {};
    const TREENODEENTRY& e = it->second;
    if (e.info.kind == 3) {
        if (door) *door = true;
        return DoorTooltip(e.flags, m_impl->text);
    }
    if (e.info.kind == 300) {
        const TREEHOSTENTRY* h = m_impl->FindHost(e.info.hostGuid);
        return h ? h->tooltip : std::string();
    }
    return {};
}

bool CHostTreeModel::HasHost(const kyl::GUID& hostGuid) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_impl->FindHost(hostGuid) != nullptr;
}

std::string CHostTreeModel::DeviceText(const kyl::GUID& hostGuid, int kind, int deviceId, int subId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // A scan of every node: this answers a failure report, not a drawing pass.
    for (const auto& [id, e] : m_impl->nodes)
        if (e.info.kind == kind && e.info.hostGuid == hostGuid && e.info.deviceId == deviceId &&
            e.info.subId == subId)
            return e.Text();
    return {};
}

size_t CHostTreeModel::TextsHeld() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_impl->texts.Size();
}

size_t CHostTreeModel::HostCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_impl->hosts.size();
}
