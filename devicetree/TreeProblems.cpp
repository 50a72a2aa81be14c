/*
 * Decides from a node's kind and what it shows whether it is a problem, and puts that into words.
 * TreeProblem_IsProblem picks the rule by kind: host state for 300, door flags for 3, the image
 * for devices. CTreeIndex applies it on each relevant edit, and TreeProblem_FilterView turns the
 * resulting set into rows to show, hide and expand.
 */
#include "devicetree/TreeProblems.h"

namespace {

std::string TextOr(const KYLTEXTFN& text, const char* key, const char* fallback) {
    std::string t = text ? text(key) : std::string();
    return t.empty() ? std::string(fallback) : t;
}

}  // namespace

bool TreeProblem_HostDown(HOSTNODESTATE state) {
    return state == HOSTNODESTATE::lost || state == HOSTNODESTATE::notAnswering ||
           state == HOSTNODESTATE::loginRefused;
}

bool TreeProblem_DeviceOffline(int kind, int image) {
    // Each device kind has its own not-connected image, so an image counts only together with its
    // kind.
    switch (kind) {
        case 1: return image == kImgControllerDown;
        case 4: return image == kImgLprDown;
        case 7: return image == kImgIoBoxDown;
        default: return false;
    }
}

bool TreeProblem_IsProblem(int kind, int image, const DOORFLAGS& flags, HOSTNODESTATE state) {
    if (kind == 300) return TreeProblem_HostDown(state);
    if (kind == 3) return DoorInAlarm(flags);
    return TreeProblem_DeviceOffline(kind, image);
}

std::string TreeProblem_Description(int kind, int image, const DOORFLAGS& flags, HOSTNODESTATE state,
                                    const KYLTEXTFN& text) {
    if (kind == 300) {
        // Tested first, since TreeProblem_HostDown is also true for a refused log-in and would
        // give the general wording.
        if (state == HOSTNODESTATE::loginRefused)
            return TextOr(text, "IDS_HOST_LOGIN_REFUSED", "Log-in refused");
        return TreeProblem_HostDown(state) ? TextOr(text, "IDS_TREE_NOT_ANSWERING", "not answering")
                                           : std::string();
    }
    if (kind == 3) {
        if (!DoorInAlarm(flags)) return {};
        // The tooltip's lines, so the screen reader names the flags with the same words.
        std::string lines = DoorTooltip(flags, text), names;
        size_t at = 0;
        // Splits at line ends and drops the arrow: "--> Forced Open\r\n--> Held Open" becomes
        // "Forced Open, Held Open". After the last line, at passes the end and the loop stops.
        while (at < lines.size()) {
            size_t end = lines.find("\r\n", at);
            if (end == std::string::npos) end = lines.size();
            std::string line = lines.substr(at, end - at);
            if (line.rfind("--> ", 0) == 0) line.erase(0, 4);
            if (!names.empty()) names += ", ";
            names += line;
            at = end + 2;
        }
        return FormatTextString(TextOr(text, "IDS_TREE_IN_ALARM", "in alarm: %s"), names);
    }
    return TreeProblem_DeviceOffline(kind, image) ? TextOr(text, "IDS_TREE_OFFLINE", "offline")
                                                  : std::string();
}

std::string TreeProblem_KindName(int kind, const KYLTEXTFN& text) {
    switch (kind) {
        case 300: return TextOr(text, "IDS_TREE_KIND_SITE", "site");
        case 2:
        case 5:
        case 8: return TextOr(text, "IDS_TREE_KIND_LIST", "device list");
        case 1: return TextOr(text, "IDS_TREE_KIND_CONTROLLER", "controller");
        case 3: return TextOr(text, "IDS_TREE_KIND_DOOR", "door");
        case 4: return TextOr(text, "IDS_TREE_KIND_LPR", "LPR unit");
        case 6: return TextOr(text, "IDS_TREE_KIND_LANE", "lane");
        case 7: return TextOr(text, "IDS_TREE_KIND_IOBOX", "IO box");
        case 204: return TextOr(text, "IDS_TREE_KIND_INPUT", "input");
        case 205: return TextOr(text, "IDS_TREE_KIND_OUTPUT", "output");
        case 13: return TextOr(text, "IDS_TREE_KIND_CAMERA", "camera");
        default: return {};
    }
}

TREEFILTERVIEW TreeProblem_FilterView(const CTreeIndex& index, uint64_t pinned) {
    TREEFILTERVIEW v;
    auto showWithAncestors = [&](uint64_t id) {
        // An ancestor already shown has its own ancestors shown too.
        for (const TREEINDEXNODE* n = index.Find(id); n && v.shown.insert(n->id).second;
             n = n->parent ? index.Find(n->parent) : nullptr) {}
    };
    for (uint64_t id : index.Problems()) showWithAncestors(id);
    if (pinned) showWithAncestors(pinned);
    // Roots are in no node's child list, so the loop below would miss them.
    for (uint64_t root : index.Roots())
        if (!v.shown.count(root)) v.hidden.insert(root);
    // For one door in alarm, the host, list, controller and door are shown, the first three are
    // expanded, and their other children are hidden. Nodes deeper under a hidden row are not
    // listed.
    for (uint64_t id : v.shown) {
        const TREEINDEXNODE* n = index.Find(id);
        if (!n) continue;
        bool shownChild = false;
        for (uint64_t c : n->children) {
            if (v.shown.count(c))
                shownChild = true;
            else
                v.hidden.insert(c);
        }
        if (shownChild) v.expand.push_back(id);
    }
    return v;
}
