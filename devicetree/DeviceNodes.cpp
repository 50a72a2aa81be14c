/*
 * Finds device records of one host by id, turns a DVR type word into its kind number and decides
 * which DVR brands swap their ports. The look-ups scan the host's owning lists and hand out plain
 * pointers, which stay valid only as long as the list keeps the record. Look-ups of doors, lanes
 * and points resolve the parent unit first and give null when it is absent. The brand decision
 * goes from cheap to costly: built-in numbers, then one key of the camera list file, then a walk
 * over its product keys.
 */
#include "devicetree/DeviceNodes.h"

#include <algorithm>
#include <cctype>

#include "platform/Profile.h"
#include "platform/SysInfo.h"

// The host is const but the record returned is not, since constness does not pass through
// unique_ptr. Empty entries are skipped.
KYLCONTROLLERINFO* HostList_FindController(const KYLHOSTNODES& host, int ctrlId) {
    for (const auto& c : host.controllers)
        if (c && c->ctrl_id == ctrlId) return c.get();
    return nullptr;
}

KYLDOORINFO* HostList_FindDoor(const KYLHOSTNODES& host, int doorId, int ctrlId) {
    const KYLCONTROLLERINFO* c = HostList_FindController(host, ctrlId);
    if (!c) return nullptr;
    for (const auto& d : c->doors)
        if (d && d->dr_id == doorId) return d.get();
    return nullptr;
}

KYLLPRINFO* HostList_FindLPR(const KYLHOSTNODES& host, int lprId) {
    for (const auto& l : host.lprs)
        if (l && l->lpr_id == lprId) return l.get();
    return nullptr;
}

KYLLANEINFO* HostList_FindLane(const KYLHOSTNODES& host, int laneId, int lprId) {
    const KYLLPRINFO* l = HostList_FindLPR(host, lprId);
    if (!l) return nullptr;
    for (const auto& lane : l->lanes)
        if (lane && lane->lane_id == laneId) return lane.get();
    return nullptr;
}

KYLIOBOXINFO* HostList_FindIOBox(const KYLHOSTNODES& host, int ioboxId) {
    for (const auto& b : host.ioboxes)
        if (b && b->iobox_id == ioboxId) return b.get();
    return nullptr;
}

// Serves both pin lists. They are searched separately because an input and an output of one box
// may carry the same io_id.
static KYLIOPININFO* FindPin(const std::vector<std::unique_ptr<KYLIOPININFO>>& pins, int ioId) {
    for (const auto& p : pins)
        if (p && p->io_id == ioId) return p.get();
    return nullptr;
}

KYLIOPININFO* HostList_FindInput(const KYLHOSTNODES& host, int ioId, int ioboxId) {
    const KYLIOBOXINFO* b = HostList_FindIOBox(host, ioboxId);
    return b ? FindPin(b->inputs, ioId) : nullptr;
}

KYLIOPININFO* HostList_FindOutput(const KYLHOSTNODES& host, int ioId, int ioboxId) {
    const KYLIOBOXINFO* b = HostList_FindIOBox(host, ioboxId);
    return b ? FindPin(b->outputs, ioId) : nullptr;
}

// Works on the model's points, where inputs and outputs share one vector, hence the test of
// io_type. The pointer is lost if that vector reallocates.
const KYLIODATA* HostList_FindOutputModel(const std::vector<KYLIODATA>& points, int ioId) {
    for (const auto& p : points)
        if (p.io_type == 1 && p.io_id == ioId) return &p;
    return nullptr;
}

KYLDVRINFO* HostList_FindDvr(const KYLHOSTNODES& host, int dvrId) {
    for (const auto& d : host.dvrs)
        if (d && d->dvr_id == dvrId) return d.get();
    return nullptr;
}

// The comparison is exact, so "dvr" in lower case gives -1.
int HostList_DvrKind(const std::string& dvrType) {
    if (dvrType == "DVR") return 0;
    if (dvrType == "VIDEOSERVER") return 1;
    if (dvrType == "IPCAMERA") return 2;
    if (dvrType == "COMPACTDVR") return 3;
    return -1;
}

bool HostList_IsPortSwapBrand(uint16_t brand, const std::string& cameraListFile) {
    // Brands settled here and in the next test never cause the file to be read.
    if (brand == 45 || brand == 111 || brand == 65535) return true;
    if (brand == 450 || brand == 614 || (brand >= 710 && brand <= 715) || (brand >= 718 && brand <= 720))
        return false;

    const std::string path =
        cameraListFile.empty() ? kyl::GetSystemSettingsFolder() + "QuorIPCamXList.ini" : cameraListFile;
    std::string value = kyl::GetProfileString("DeviceList", "Dev" + std::to_string(brand), "", path);
    // Only the first 259 characters count: a "PELCO" starting at index 254 still fits, one
    // starting at 255 is cut and not found.
    if (value.size() > 259) value.resize(259);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    if (value.find("PELCO") != std::string::npos) return true;

    // "Num" comes from a file of another product: walk the keys that exist instead of reading
    // up to "Num" keys one by one, so a corrupt count cannot stall the tree's thread.
    const int count = kyl::GetPrivateProfileInt("QuorvaneProduct", "Num", 0, path.c_str());
    // Valid indexes run from 2 to count - 1, so a count of 2 or less leaves nothing to check.
    if (count <= 2) return false;
    long present = 0;
    for (const std::string& key : kyl::GetProfileKeyNames("QuorvaneProduct", path)) {
        if (key.size() < 3 || std::toupper(static_cast<unsigned char>(key[0])) != 'P' ||
            std::toupper(static_cast<unsigned char>(key[1])) != 'D')
            continue;
        const std::string digits = key.substr(2);
        // Nine digits at most keep std::stol in range even where long has 32 bits.
        if (digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char ch) { return std::isdigit(ch); }))
            continue;
        const long i = std::stol(digits);
        // The round trip through a number rejects leading zeros: "PD007" yields 7, whose text
        // differs from "007".
        if (std::to_string(i) != digits || i < 2 || i >= count) continue;
        // Counts keys found in range for the final test. With Num = 5 the possible keys are PD2,
        // PD3 and PD4; if only two exist, the third reads as 0 and brand 0 matches.
        ++present;
        const int pd = kyl::GetPrivateProfileInt("QuorvaneProduct", key.c_str(), 0, path.c_str());
        // Only the low 16 bits take part, so a stored 65546 (65536 + 10) matches brand 10.
        if ((static_cast<uint32_t>(pd) & 0xFFFFu) == brand) return true;
    }
    // A missing "PD<i>" reads as 0.
    return brand == 0 && present < static_cast<long>(count) - 2;
}
