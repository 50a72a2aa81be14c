// Device list and status replies from a broken or hostile server: no crash, no throw, and a
// status reply never adds or removes a device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webclient/KylMgrWebClient.h"

namespace {

// Loads a fixed device list into a fresh client, then feeds it one reply made from the input and
// checks the host data and the busy count. The first input byte chooses the kind of reply and the
// rest is its body. FuzzClient takes a request record for each reply and passes it to OnRecvData,
// as if that request had been answered. A failed check traps, so the fuzzer records the input.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kBase = R"({"success":1,
 "ctrl":[{"ctrl_id":1,"ctrl_status":["A"],"door":[{"dr_id":1,"dr_status":["B"]},{"dr_id":2}]}],
 "lpr":[{"lpr_id":2,"lane":[{"land_id":1},{"land_id":2}]}],
 "iobox":[{"iobox_id":3,"io":[{"io_id":1,"io_type":0},{"io_id":1,"io_type":1}]}],
 "dvr":[{"dvr_id":4,"camera":["c"]}]})";

// Cameras are not counted. The list above names 4 devices, 2 doors, 2 lanes and 2 io points, 10 in
// all if each is accepted.
size_t Count(const KYLDEVICELIST& l) {
    size_t n = l.ctrls.size() + l.lprs.size() + l.ioboxes.size() + l.dvrs.size();
    for (const auto& c : l.ctrls) n += c.doors.size();
    for (const auto& p : l.lprs) n += p.lanes.size();
    for (const auto& b : l.ioboxes) n += b.points.size();
    return n;
}

class FuzzClient : public CKylMgrWebClient {
public:
    void Feed(int32_t action, const char* body, size_t len) {
        PREQCMDDATA rec = GetReqCmdData(action, nullptr);
        Check(rec != nullptr);
        OnRecvData(body, len, "/fuzz", rec);
    }
    bool sawList = false;

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override {
        Check(data != nullptr);
        sawList = true;
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    KYLHOSTDATA host;
    FuzzClient client;
    client.Initial(&host);
    client.Feed(KYLWEBACT_ID_GETALLDEVICES, kBase, std::char_traits<char>::length(kBase));
    Check(client.sawList);
    const size_t before = Count(host.DevList);

    if (data[0] & 1) {
        client.Feed(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, body.c_str(), body.size());
        // Compares totals, so one device swapped for another would go unnoticed.
        Check(Count(host.DevList) == before);
    } else {
        client.Feed(KYLWEBACT_ID_GETALLDEVICES, body.c_str(), body.size());
    }
    // Each request record must have been given back, even when its reply was refused.
    Check(client.GetBusyCount() == 0);
    return 0;
}
