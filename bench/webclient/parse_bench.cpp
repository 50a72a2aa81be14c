// Parse rate of a whole device list (about 150 KB) and of a 1 KB status reply, through the
// client's dispatch as a worker thread runs it.

#include <benchmark/benchmark.h>

#include <string>

#include <json/value.h>

#include "webclient/JsonRead.h"
#include "webclient/KylMgrWebClient.h"

namespace {

// Gives a benchmark a way to push a reply body into the client's receive handler without a
// connection, and counts the hand-overs that come back through the command callback.
class BenchClient : public CKylMgrWebClient {
public:
    // The request record for the action is made first, because OnRecvData takes it together with
    // the body. A fresh record is used for each reply.
    void Feed(int32_t action, const std::string& body) {
        PREQCMDDATA rec = GetReqCmdData(action, nullptr);
        OnRecvData(body.c_str(), body.size(), "/bench", rec);
    }
    size_t lists = 0;

protected:
    // Counts callbacks of any action. BM_ParseAllDevices150K relies on one callback for each list
    // it feeds.
    int OnKylMgrWebClient_Command(int32_t action, void* data) override {
        ++lists;
        return 1;
    }
};

// Camera links 1 to n of one DVR: Cams(3, 2) gives links to cameras 1 and 2 of DVR 3, and n = 0
// gives an empty array.
std::string Cams(int dvr, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::string("{\"dvr_id\":") + std::to_string(dvr) +
             ",\"cam_id\":" + std::to_string(i + 1) + "}";
    return s + "]";
}

// A site of the size a large installation reports: about 150 KB of JSON.
std::string DeviceReply(size_t targetBytes) {
    // The four device kinds grow side by side in their own strings, because the reply holds each
    // kind in an array of its own.
    std::string ctrl, lpr, iobox, dvr;
    int n = 0;
    std::string body;
    // Each pass adds one controller, and at times other units, until the finished text reaches the
    // target. The result is therefore at least targetBytes long and always ends on a whole unit.
    while (true) {
        // Ids start at 1 while n starts at 0. The units added below reuse this id, so their ids
        // have gaps.
        const std::string id = std::to_string(n + 1);
        std::string c = "{\"ctrl_id\":" + id + ",\"name\":\"Controller " + id +
                        "\",\"ctrl_type\":\"AC-825\",\"ctrl_sync_mode\":\"AUTO\",\"ctrl_version\":\"4.2.17\","
                        "\"ctrl_pri_stop_alarm\":1,\"ctrl_pri_clear_events\":1,\"ctrl_pri_door_op\":1,"
                        "\"ctrl_status\":[\"ONLINE\"],\"door\":[";
        // Four doors per controller, numbered 1 to 4 under each one, so a door is identified only
        // together with its controller. The camera links cycle through DVR ids 1 to 8.
        for (int d = 1; d <= 4; ++d)
            c += (d > 1 ? "," : "") + std::string("{\"dr_id\":") + std::to_string(d) + ",\"name\":\"Door " +
                 id + "-" + std::to_string(d) +
                 "\",\"dr_work_mode\":\"NORMAL\",\"dr_status\":[\"CLOSED\",\"LOCKED\"],\"dvr\":" +
                 Cams(n % 8 + 1, 2) + ",\"input\":[{\"input\":1,\"i_id\":" + std::to_string(d) +
                 ",\"name\":\"Exit button\"}]}";
        c += "]}";
        ctrl += (n ? "," : "") + c;
        // True for n = 0, 4, 8 and so on, which gives LPR units and IO boxes the ids 1, 5, 9, 13.
        // StatusReply counts on these ids.
        if (n % 4 == 0) {
            lpr += (lpr.empty() ? "" : ",") + std::string("{\"lpr_id\":") + id + ",\"name\":\"Gate " + id +
                   "\",\"lpr_type\":\"LPR-2\",\"lpr_sync_mode\":\"AUTO\",\"lpr_version\":\"1.0\",\"lpr_pri_"
                   "lane_op\":1,"
                   "\"lpr_status\":[\"ONLINE\"],\"lane\":[{\"land_id\":1,\"name\":\"In\",\"lane_work_mode\":"
                   "\"AUTO\","
                   "\"land_dir\":1,\"land_parking\":1,\"lane_status\":[\"IDLE\"],\"recog_dvr\":" +
                   Cams(1, 1) + ",\"overview_dvr\":" + Cams(1, 2) + "}]}";
            // The input and the output share io_id 1 and differ in io_type, so both values are
            // needed to tell the points apart.
            iobox +=
                (iobox.empty() ? "" : ",") + std::string("{\"iobox_id\":") + id + ",\"name\":\"IO " + id +
                "\",\"iobox_type\":\"IO-8\",\"iobox_pri_io_op\":1,\"iobox_status\":[\"ONLINE\"],\"io\":["
                "{\"io_id\":1,\"io_type\":0,\"name\":\"In 1\",\"io_trigger_mode\":0,\"io_status\":[\"OFF\"]},"
                "{\"io_id\":1,\"io_type\":1,\"name\":\"Out "
                "1\",\"io_trigger_mode\":1,\"io_status\":[\"OFF\"],\"dvr\":" +
                Cams(2, 1) + "}]}";
        }
        // One DVR for every eight controllers, with ids 1, 9, 17 and so on.
        if (n % 8 == 0)
            dvr += (dvr.empty() ? "" : ",") + std::string("{\"dvr_id\":") + id + ",\"name\":\"NVR " + id +
                   "\",\"dvr_type\":\"NVR-16\",\"brand\":3,\"username\":\"viewer\",\"password\":\"secret\","
                   "\"address\":\"10.0.0." +
                   id +
                   "\",\"port\":8000,\"viewlog_port\":8001,\"cmd_port\":8002,"
                   "\"camera\":[\"Cam 1\",\"Cam 2\",\"Cam 3\",\"Cam 4\"]}";
        ++n;
        // The closed document is rebuilt on every pass so that the size tested is the real one,
        // brackets included. The repeated copying costs no measured time, as the benchmarks call
        // this before their loops.
        body = "{\"success\":1,\"errcode\":0,\"errmsg\":\"\",\"ctrl\":[" + ctrl + "],\"lpr\":[" + lpr +
               "],\"iobox\":[" + iobox + "],\"dvr\":[" + dvr + "]}";
        if (body.size() >= targetBytes) return body;
    }
}

// About 1 KB: a handful of doors and points changed.
std::string StatusReply() {
    // Refers to units by id alone, without names or types. The ids have to occur in DeviceReply's
    // list if the merge is to find them: controllers 1 to 8 with door 1, and LPR unit 1 with lane
    // 1.
    std::string s =
        "{\"success\":1,\"errcode\":0,\"errmsg\":\"\",\"dirty\":0,\"ctrl\":[{\"ctrl_id\":3,\"ctrl_status\":["
        "\"ONLINE\",\"TAMPER\"]}],\"door\":[";
    for (int i = 1; i <= 8; ++i)
        s += (i > 1 ? "," : "") + std::string("{\"ctrl_id\":") + std::to_string(i) +
             ",\"dr_id\":1,\"dr_work_mode\":\"NORMAL\",\"dr_status\":[\"OPEN\",\"HELD_OPEN\"]}";
    s += "],\"lane\":[{\"lpr_id\":1,\"land_id\":1,\"lane_status\":[\"BUSY\"]}],\"io\":[";
    // 4 * i - 3 gives 1, 5, 9 and 13, the first four IO box ids that DeviceReply hands out.
    for (int i = 1; i <= 4; ++i)
        s += (i > 1 ? "," : "") + std::string("{\"iobox_id\":") + std::to_string(4 * i - 3) +
             ",\"io_id\":1,\"io_type\":1,\"io_status\":[\"ON\"]}";
    return s + "]}";
}

// Initial ties the client to the host before the first reply, and the parsed list is read back
// from host.DevList at the end. The host is declared first, so it is destroyed after the client
// that was given its address.
void BM_ParseAllDevices150K(benchmark::State& state) {
    const std::string body = DeviceReply(150 * 1024);
    KYLHOSTDATA host;
    BenchClient client;
    client.Initial(&host);
    for (auto _ : state) client.Feed(KYLWEBACT_ID_GETALLDEVICES, body);
    // One hand-over per iteration is expected; any other count means a reply did not get through
    // the dispatch.
    if (client.lists != static_cast<size_t>(state.iterations()))
        state.SkipWithError("a reply was not parsed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["reply_bytes"] = double(body.size());
    state.counters["controllers"] = double(host.DevList.ctrls.size());
}
BENCHMARK(BM_ParseAllDevices150K)->Unit(benchmark::kMillisecond);

// Measures ParseReplyObject alone, with no client or host, as a base for judging the full status
// step. The same root value is reused for every pass.
void BM_JsonParseStatus1K(benchmark::State& state) {
    const std::string body = StatusReply();
    Json::Value root;
    for (auto _ : state) benchmark::DoNotOptimize(ParseReplyObject(body, root));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["reply_bytes"] = double(body.size());
}
BENCHMARK(BM_JsonParseStatus1K)->Unit(benchmark::kMicrosecond);

// The whole status step: parse, copy of the host's list, merge, hand-over.
void BM_ParseStatusReply1KOn150KList(benchmark::State& state) {
    const std::string list = DeviceReply(150 * 1024);
    const std::string body = StatusReply();
    KYLHOSTDATA host;
    BenchClient client;
    client.Initial(&host);
    // Fed once, before the timed loop, so that each status reply meets a host that already holds
    // the large list.
    client.Feed(KYLWEBACT_ID_GETALLDEVICES, list);
    for (auto _ : state) client.Feed(KYLWEBACT_ID_GETUPDATEDDEVSTATUS, body);
    // Counts the status body only. The work on the large list shows up as time, not as bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ParseStatusReply1KOn150KList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
