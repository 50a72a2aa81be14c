#pragma once
// The inside of CHostTreeModel, shared by its source files. Everything here is guarded by the
// model's lock (CHostTreeModel::m_lock); no pointer into it leaves the model.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devicetree/DeviceNodes.h"
#include "devicetree/DeviceStatus.h"
#include "devicetree/HostTreeModel.h"
#include "devicetree/TreeTextPool.h"

// What one tree item shows, as the model last told the window thread.
struct TREENODEENTRY {
    TREENODEINFO info;
    int16_t image = 0;  // an image-list index
    DOORFLAGS flags;    // doors
    uint64_t parent = 0;
    std::vector<uint64_t> children;
    const std::string* text = CTreeTextPool::Empty();  // held in the model's pool
    const std::string& Text() const { return *text; }
};

struct TREEHOSTENTRY {
    std::unique_ptr<KYLHOSTINFO> host;
    uint64_t node = 0;
    uint64_t ctrlList = 0, lprList = 0, ioboxList = 0;  // category items, made once
    KYLHOSTNODES nodes;
    HOSTNODESTATE state = HOSTNODESTATE::none;
    int64_t sinceMs = 0;
    std::string message;    // the server's text with the state
    std::string stateText;  // in brackets behind the host name; "" for none
    std::string tooltip;    // the refusal, for the host node's tooltip
    bool stale = false;     // devices show a status older than the connection
    int64_t alarmMask = -1;  // the host mask last sent as a status alarm; -1 none yet
};

struct CHostTreeModel::Impl {
    KYLTEXTFN text;
    std::string cameraListFile;
    std::vector<std::unique_ptr<TREEHOSTENTRY>> hosts;  // in the order they were added
    // The nodes' texts, each distinct one once: a thousand sites' devices show the same few.
    CTreeTextPool texts;
    std::unordered_map<uint64_t, TREENODEENTRY> nodes;
    uint64_t nextNode = 1;  // node ids are never reused
    // The edits of the call in progress and the nodes it inserted, each with the index of its
    // insert there (their later changes are folded into it), in the order of their ids. Kept
    // beside the nodes, not in them: a node is inserted once, and the entries of a thousand
    // sites are the smaller.
    TREEEDITS* edits = nullptr;
    std::vector<std::pair<uint64_t, uint32_t>> inserted;
    // The node's insert among the edits of the call in progress; null when it was inserted
    // before.
    TREEEDIT* InsertEditOf(uint64_t node);
    // Status alarms of the call in progress (null: nobody listens), the host it is about and
    // whether this is the host's first list after a rebuild (every door's mask goes out).
    std::vector<remotelog::STATUSALARM>* alarms = nullptr;
    const TREEHOSTENTRY* alarmHost = nullptr;
    bool alarmFirstList = false;
    std::optional<DOORBITTEXTS> doorBitTexts;  // looked up at the call's first door record
    // Port-swap answers of the rebuild in progress: the camera list file is read once per brand.
    std::unordered_map<uint16_t, bool> portSwap;

    std::string Text(const std::string& key) const { return text ? text(key) : std::string(); }
    std::string TextOr(const std::string& key, const char* fallback) const;
    std::string DefaultName(const char* key, const char* fallback, long long position) const;

    void Begin(TREEEDITS& out);
    void End();

    TREEHOSTENTRY* FindHost(const kyl::GUID& guid) const;
    uint64_t Insert(uint64_t parent, int kind, int value, const std::string& text, int image, int selImage,
                    bool stateImage, const TREENODEINFO& info);
    void SetText(uint64_t node, const std::string& text);
    void SetImage(uint64_t node, int image);
    void SetFlags(uint64_t node, const DOORFLAGS& flags);
    void SetStale(uint64_t node, bool stale);
    void DeleteSubtree(uint64_t node);
    void DeleteChildren(uint64_t node);
    void Forget(uint64_t node);  // the entry and its descendants' entries

    // Building (HostTreeModel_Build.cpp).
    void Rebuild(TREEHOSTENTRY& h, const KYLDEVICELIST& list);
    void BuildDvr(TREEHOSTENTRY& h, const KYLDVRDATA& dvr, int position, const kyl::GUID* keep);
    void AddController(TREEHOSTENTRY& h, const KYLCTRLDATA& ctrl, int position);
    void AddLpr(TREEHOSTENTRY& h, const KYLLPRDATA& lpr, int position);
    void AddIoBox(TREEHOSTENTRY& h, const KYLIOBOXDATA& box, int position);
    void LinkCamera(TREEHOSTENTRY& h, const KYLCAMLINK& link, uint64_t parent, std::vector<KYLDEVCAM>& cams,
                    const TREENODEINFO& parentInfo);
    uint64_t Category(TREEHOSTENTRY& h, uint64_t& slot, int kind, const char* key, const char* fallback);

    // Status (HostTreeModel_Status.cpp).
    void StatusPass(TREEHOSTENTRY& h, const KYLDEVICELIST& list, bool everything);
    void ApplyController(KYLCONTROLLERINFO& node, const KYLCTRLDATA& ctrl, bool withDoors);
    void ApplyDoor(KYLDOORINFO& node, const KYLDOORDATA& door);
    void ApplyLpr(KYLLPRINFO& node, const KYLLPRDATA& lpr);
    void ApplyIoBox(TREEHOSTENTRY& h, KYLIOBOXINFO& node, const KYLIOBOXDATA& box, bool withPoints);
    void ApplyPoint(KYLIOPININFO& node, const KYLIODATA& point);
    void MarkStale(TREEHOSTENTRY& h, bool stale);
    std::string HostLabel(const TREEHOSTENTRY& h) const;

    // Status alarms (HostTreeModel_Alarms.cpp).
    struct DOORINALARM {
        DOORALARMSOURCE source;
        uint32_t mask = 0;
    };
    void NoteDoorAlarm(const KYLDOORINFO& door, const DOORFLAGS& before);
    void NoteHostAlarm(TREEHOSTENTRY& h, const KYLCONNSTATUS& status, std::vector<remotelog::STATUSALARM>& out);
    // Doors in alarm before a rebuild; those the rebuilt list no longer has return to normal.
    std::vector<DOORINALARM> DoorsInAlarm(const TREEHOSTENTRY& h) const;
    void ReturnVanishedDoors(const TREEHOSTENTRY& h, const std::vector<DOORINALARM>& before);
};

VIDEODEVICECOPY CopyVideoDevice(const tagTARNHDEVICEINFO& dev, const KYLHOSTINFO* host);
