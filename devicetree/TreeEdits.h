#pragma once
// What the device tree panel's model asks the tree on the window thread to change. The model
// (on the "HostList" thread, or the thread that adds and removes hosts) computes a list of
// edits under its own lock and hands them over as one value; the window thread applies them
// in order. Nothing in an edit points into the model.
#include <cstdint>
#include <string>
#include <vector>

#include "devicetree/TreeNodeKey.h"

// The ten door flags, in record order.
struct DOORFLAGS {
    bool alarm = false;
    bool forcedOpen = false;
    bool duress = false;
    bool depredation = false;
    bool fire = false;
    bool heldOpen = false;
    bool tailgating = false;
    bool urgentCode = false;
    bool accessDenied = false;
    bool open = false;
    bool operator==(const DOORFLAGS&) const = default;
};

// How a host's server connection looks on its node.
// notAnswering: the server stopped answering (hung, suspended, path cut); shown like lost.
enum class HOSTNODESTATE { none, connecting, up, loginRefused, lost, notAnswering };

struct TREEEDIT {
    enum class Op {
        insert,          // a new item: id under parent (0: a root item), last among its siblings
        deleteSubtree,   // the item's children, depth first, then the item itself
        deleteChildren,  // the item's children only (a category item stays)
        setText,
        setImage,      // image and selected image both
        setDoorFlags,  // a door's ten flags (drawing and tooltip read them)
        setHostState,  // host node: state, its time and the server's message
        setStale,      // a device node: whether its last status is older than the connection
    };
    Op op = Op::insert;
    uint64_t id = 0;          // node id, unique for the model's life; never reused
    uint64_t parent = 0;      // insert: the parent's id, 0 for a root item
    int kind = 0;             // insert: node kind (300 host, 2 controller list, ... 13 camera)
    int value = 0;            // insert: camera number for camera nodes, else 0
    std::string text;         // insert, setText; setHostState: the server's message
    int image = 0;            // insert, setImage
    int selImage = 0;         // insert
    bool stateImage = false;  // insert: show state image 1 (host nodes)
    DOORFLAGS flags;          // setDoorFlags
    HOSTNODESTATE hostState = HOSTNODESTATE::none;  // setHostState
    int64_t sinceMs = 0;                            // setHostState: wall-clock ms the state began
    bool stale = false;                             // setStale
    // insert: the display name without the status text in brackets (what the search matches);
    // setText: the new display name when the name changed (a host renamed), else "".
    // insert: what the node stands for.
    std::string name;
    TREENODEKEY key;
};

using TREEEDITS = std::vector<TREEEDIT>;
