#pragma once
// What the tree counts as a problem that needs the operator: a host not answering, lost or
// refused, a door in alarm, a controller, LPR unit or IO box that is not connected. The same
// rules decide the problems-only view, a host's alarm count and the state a screen reader
// hears. Pure functions over what a node shows.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "devicetree/DeviceStatus.h"
#include "devicetree/TreeEdits.h"
#include "devicetree/TreeIndex.h"

// A host whose server does not serve this desk now.
bool TreeProblem_HostDown(HOSTNODESTATE state);
// A controller (kind 1), LPR unit (4) or IO box (7) shown with its not-connected image.
bool TreeProblem_DeviceOffline(int kind, int image);
// Any of the three, for a node of this kind showing image, flags (doors) and state (hosts).
bool TreeProblem_IsProblem(int kind, int image, const DOORFLAGS& flags, HOSTNODESTATE state);

// What a screen reader says of a node's state: "in alarm: Forced Open, Held Open" for a door,
// "not answering" for a host that is down, "offline" for a device that is; "" otherwise.
std::string TreeProblem_Description(int kind, int image, const DOORFLAGS& flags, HOSTNODESTATE state,
                                    const KYLTEXTFN& text);
// The word for a node kind a screen reader says after the name ("door", "site", ...).
std::string TreeProblem_KindName(int kind, const KYLTEXTFN& text);

// What the problems-only view shows of the tree: every problem and the node the operator went
// to (pinned, 0 for none) with their ancestors; hidden are the roots and the children of shown
// nodes that are not shown themselves (hiding a row hides what is below it); opened are the
// shown nodes with a shown child.
struct TREEFILTERVIEW {
    std::unordered_set<uint64_t> shown;
    std::unordered_set<uint64_t> hidden;
    std::vector<uint64_t> expand;
};
TREEFILTERVIEW TreeProblem_FilterView(const CTreeIndex& index, uint64_t pinned);
