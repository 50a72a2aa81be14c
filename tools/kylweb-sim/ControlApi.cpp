/*
 * Turns small JSON requests on loopback into calls on the simulator and writes the results back as
 * JSON. Start registers the routes, binds the port and serves on its own thread until Stop closes
 * the listener and joins that thread. A handler under /servers/<i>/ first resolves the index, then
 * checks what it was sent, and only then changes the simulator, so a request refused for its index
 * or body leaves the simulator as it was. The handlers hold no state between requests; what lasts
 * lies in the simulator and the fault timeline.
 */
#include "tools/kylweb-sim/ControlApi.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tools/kylweb-sim/FaultTimeline.h"
#include "tools/kylweb-sim/HttpListener.h"
#include "tools/kylweb-sim/Scenario.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/TimelineRoutes.h"
#include "tools/kylweb-sim/VideoStream.h"

namespace kylsim {
namespace {

// With an empty indentation JsonCpp writes the whole value on one line. Besides the replies, the
// log object handed to InjectLog goes through here.
std::string Write(const Json::Value& v) {
    Json::StreamWriterBuilder wb;
    wb["indentation"] = "";
    return Json::writeString(wb, v);
}

void Reply(httplib::Response& res, const Json::Value& v, int status = 200) {
    res.status = status;
    res.set_content(Write(v) + "\n", "application/json");
}

// Returns void as Reply does, so a handler can leave with "return Fail(...)" in one statement. The
// text ends up as {"error": "..."} beside the HTTP status.
void Fail(httplib::Response& res, int status, const std::string& msg) {
    Json::Value v;
    v["error"] = msg;
    Reply(res, v, status);
}

// An empty body counts as {}, so routes whose members are optional accept a POST without one. On
// false the content of v must not be used; callers answer with their own message and the parser's
// text is dropped.
bool ParseBody(const httplib::Request& req, Json::Value& v) {
    if (req.body.empty()) {
        v = Json::Value(Json::objectValue);
        return true;
    }
    Json::CharReaderBuilder rb;
    // newCharReader hands over a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    std::string errs;
    // Text such as [1,2] or 7 can parse as JSON too, but the handlers look members up by name,
    // which JsonCpp allows only on an object or null.
    return reader->parse(req.body.data(), req.body.data() + req.body.size(), &v, &errs) && v.isObject();
}

}  // namespace

// Opens no port yet: Port() stays -1 until Start. The simulator is held by reference and must
// outlive this object.
CControlServer::CControlServer(CSimulator& sim)
    : m_sim(sim),
      m_http(std::make_unique<CHttpListener>()),
      m_timeline(std::make_unique<CFaultTimeline>(sim)) {}

CControlServer::~CControlServer() {
    // The serving thread has to end first, because the timeline routes were given the object that
    // m_timeline owns.
    Stop();
    m_timeline.reset();  // its thread switches faults on the servers, which go after this
}

// Call it only while no serving thread exists, since assigning to a joinable std::thread
// terminates the process.
bool CControlServer::Start(int port) {
    // Routes are in place before the port opens, so the first request already finds them.
    Routes();
    // Keeps the port that Bind reports and not the one asked for, which is how Port() can name the
    // port after a request for port 0.
    m_port = m_http->Bind("127.0.0.1", port, 256);
    // No thread has been started at this point, so a later Stop finds nothing to join.
    if (m_port <= 0) return false;
    m_thread = std::thread([this] { m_http->Serve(); });
    return true;
}

void CControlServer::Stop() {
    // Close has to come before join: it is what makes Serve return, and join would otherwise wait
    // for a thread that never ends.
    if (m_http) m_http->Close();
    // joinable() is false before Start and after the first join, so an explicit Stop followed by
    // the destructor joins just once.
    if (m_thread.joinable()) m_thread.join();
}

// The handlers outlive this call inside the listener. They therefore copy the local "server"
// lambda and reach everything else through this, which must stay at the same address.
void CControlServer::Routes() {
    auto& http = *m_http;
    AddTimelineRoutes(http, m_sim, *m_timeline);
    // Resolves the server index of "/servers/<i>/..."; fails the request when unknown.
    auto server = [this](const httplib::Request& req, httplib::Response& res, int& index) {
        // The route patterns let only digits through, so atoi never sees a sign or letters here.
        // With two servers, 0 and 1 pass and /servers/2/... is answered with 404.
        index = std::atoi(req.matches[1].str().c_str());
        if (index < 0 || index >= m_sim.ServerCount()) {
            Fail(res, 404, "no such server");
            return false;
        }
        return true;
    };

    // The index listed here is the <i> that the other routes expect.
    http.Get("/servers", [this](const httplib::Request&, httplib::Response& res) {
        Json::Value v(Json::arrayValue);
        for (int i = 0; i < m_sim.ServerCount(); ++i) {
            Json::Value s;
            s["index"] = i;
            s["port"] = m_sim.Port(i);
            v.append(s);
        }
        Reply(res, v);
    });

    http.Post("/events", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value body;
        // A missing member reads as null and fails isBool, and so does a number: {"paused": 1} is
        // refused.
        if (!ParseBody(req, body) || !body["paused"].isBool())
            return Fail(res, 400, "body needs \"paused\": true|false");
        m_sim.PauseEvents(body["paused"].asBool());
        Reply(res, Json::Value(Json::objectValue));
    });

    http.Post(R"(/servers/(\d+)/logs)", [this, server](const httplib::Request& req, httplib::Response& res) {
        int i;
        if (!server(req, res, i)) return;
        Json::Value body;
        LogCategory cat;
        // The order of the tests matters: isString must hold before asString is taken, and cat has
        // a usable value only once the name was recognised.
        if (!ParseBody(req, body) || !body["category"].isString() ||
            !LogCategoryFromName(body["category"].asString(), cat))
            return Fail(res, 400, "body needs \"category\" and \"log\"");
        // Both branches give a temporary copy, which the const reference keeps alive to the end of
        // the handler. Without "log" an empty object is injected, so a category alone is enough.
        const Json::Value& log = body.isMember("log") ? body["log"] : Json::Value(Json::objectValue);
        if (!log.isObject()) return Fail(res, 400, "\"log\" must be an object");
        int id = m_sim.InjectLog(i, cat, Write(log));
        Json::Value v;
        v["log_id"] = id;
        v["created_ms"] = static_cast<Json::Int64>(m_sim.LogCreatedMs(i, cat, id));
        Reply(res, v);
    });

    http.Post(R"(/servers/(\d+)/status)",
              [this, server](const httplib::Request& req, httplib::Response& res) {
                  int i;
                  if (!server(req, res, i)) return;
                  Json::Value body;
                  DeviceRef ref;
                  if (!ParseBody(req, body) || !body["kind"].isString() ||
                      !DeviceKindFromName(body["kind"].asString(), ref.kind) || !body["status"].isArray())
                      return Fail(res, 400, "body needs \"kind\", \"id\" and \"status\"");
                  // A missing id or sub_id becomes -1, a number the device model never gives out.
                  // The default io_type 0 means an input.
                  ref.id = body.get("id", -1).asInt();
                  ref.subId = body.get("sub_id", -1).asInt();
                  ref.ioType = body.get("io_type", 0).asInt();
                  std::vector<std::string> words;
                  // The words keep the order of the array; an empty array is accepted and passes
                  // no words.
                  for (const auto& w : body["status"]) words.push_back(w.asString());
                  // An empty work_mode stands for "not given": CDeviceModel::SetStatus then keeps
                  // the mode the device has.
                  if (!m_sim.SetDeviceStatus(i, ref, words, body.get("work_mode", "").asString()))
                      return Fail(res, 404, "no such device");
                  Reply(res, Json::Value(Json::objectValue));
              });

    http.Post(R"(/servers/(\d+)/dirty)", [this, server](const httplib::Request& req, httplib::Response& res) {
        int i;
        if (!server(req, res, i)) return;
        m_sim.SetDirty(i);
        Reply(res, Json::Value(Json::objectValue));
    });

    http.Get(R"(/servers/(\d+)/faults)", [this, server](const httplib::Request& req, httplib::Response& res) {
        int i;
        if (server(req, res, i)) Reply(res, FaultsToJson(m_sim.Faults(i)));
    });

    http.Post(R"(/servers/(\d+)/faults)",
              [this, server](const httplib::Request& req, httplib::Response& res) {
                  int i;
                  if (!server(req, res, i)) return;
                  Json::Value body;
                  // Works on a copy of the settings in force. It is stored only after the whole
                  // body was accepted, so an error halfway through leaves the server's faults
                  // alone.
                  FaultSettings f = m_sim.Faults(i);
                  std::string error;
                  if (!ParseBody(req, body)) return Fail(res, 400, "body is not a JSON object");
                  if (!ApplyFaultsJson(body, f, error)) return Fail(res, 400, error);
                  m_sim.SetFaults(i, f);
                  Reply(res, FaultsToJson(f));
              });

    http.Post(R"(/servers/(\d+)/rates)", [this, server](const httplib::Request& req, httplib::Response& res) {
        int i;
        if (!server(req, res, i)) return;
        Json::Value body;
        if (!ParseBody(req, body)) return Fail(res, 400, "body is not a JSON object");
        // Serves only to carry the parsed values: just the log rates and the status change rate
        // are passed on, whatever else the body sets.
        ServerScenario ss;
        // Cleared first, so a rate the body does not name is not taken from the defaults of the
        // struct. This differs from the faults route, which starts from the current settings.
        ss.logRates.fill(0);
        ss.statusChangesPerSecond = 0;
        std::string error;
        if (!ApplyServerJson(body, ss, error)) return Fail(res, 400, error);
        m_sim.SetRates(i, ss.logRates, ss.statusChangesPerSecond);
        Reply(res, Json::Value(Json::objectValue));
    });

    http.Get(R"(/servers/(\d+)/counters)",
             [this, server](const httplib::Request& req, httplib::Response& res) {
                 int i;
                 if (!server(req, res, i)) return;
                 // One copy supplies all the counters below, whereas the last log identifiers are
                 // asked for afterwards and can already be newer.
                 ServerCounters c = m_sim.Counters(i);
                 Json::Value v;
                 v["logins"] = static_cast<Json::UInt64>(c.logins);
                 v["failed_logins"] = static_cast<Json::UInt64>(c.failedLogins);
                 v["logouts"] = static_cast<Json::UInt64>(c.logouts);
                 v["registrations"] = static_cast<Json::UInt64>(c.registrations);
                 v["images"] = static_cast<Json::UInt64>(c.images);
                 v["logs_generated"] = static_cast<Json::UInt64>(c.logsGenerated);
                 // Created as an object so that a server without requests yields {} and not null.
                 Json::Value req2(Json::objectValue);
                 for (const auto& [action, n] : c.requestsByAction)
                     req2[action] = static_cast<Json::UInt64>(n);
                 v["requests"] = req2;
                 Json::Value last(Json::objectValue);
                 for (int k = 0; k < kLogCategoryCount; ++k)
                     last[LogCategoryName(static_cast<LogCategory>(k))] =
                         m_sim.LastLogId(i, static_cast<LogCategory>(k));
                 v["last_log_id"] = last;
                 Reply(res, v);
             });

    http.Get(R"(/servers/(\d+)/operations)",
             [this, server](const httplib::Request& req, httplib::Response& res) {
                 int i;
                 if (!server(req, res, i)) return;
                 Json::Value v(Json::arrayValue);
                 for (const auto& op : m_sim.Operations(i)) {
                     Json::Value o;
                     o["action"] = op.action;
                     o["accepted"] = op.accepted;
                     o["time_ms"] = static_cast<Json::Int64>(op.timeMs);
                     // Pairs in an array keep the order of op.args and would also keep a repeated
                     // name, which a JSON object would merge.
                     Json::Value args(Json::arrayValue);
                     for (const auto& [k, val] : op.args) {
                         Json::Value pair(Json::arrayValue);
                         pair.append(k);
                         pair.append(val);
                         args.append(pair);
                     }
                     o["args"] = args;
                     v.append(o);
                 }
                 Reply(res, v);
             });

    http.Get(R"(/servers/(\d+)/clients)",
             [this, server](const httplib::Request& req, httplib::Response& res) {
                 int i;
                 if (!server(req, res, i)) return;
                 Json::Value v(Json::arrayValue);
                 for (const auto& g : m_sim.ClientGuids(i)) v.append(g);
                 Reply(res, v);
             });

    http.Get(R"(/servers/(\d+)/served)", [this, server](const httplib::Request& req, httplib::Response& res) {
        int i;
        if (!server(req, res, i)) return;
        LogCategory cat;
        if (!LogCategoryFromName(req.get_param_value("category"), cat))
            return Fail(res, 400, "unknown category");
        Json::Value ids(Json::arrayValue);
        for (int id : m_sim.ServedLogIds(i, req.get_param_value("client"), cat)) ids.append(id);
        Json::Value v;
        v["ids"] = ids;
        Reply(res, v);
    });

    http.Get(R"(/servers/(\d+)/created)",
             [this, server](const httplib::Request& req, httplib::Response& res) {
                 int i;
                 if (!server(req, res, i)) return;
                 LogCategory cat;
                 if (!LogCategoryFromName(req.get_param_value("category"), cat))
                     return Fail(res, 400, "unknown category");
                 int last = m_sim.LastLogId(i, cat);
                 int from = req.has_param("from") ? std::atoi(req.get_param_value("from").c_str()) : 1;
                 int to = req.has_param("to") ? std::atoi(req.get_param_value("to").c_str()) : last;
                 // Both ends are inclusive and identifiers start at 1. With last = 40, from=0 and
                 // to=99 become 1 and 40; with last = 0 the range is 1 to 0 and the answer is an
                 // empty array.
                 from = std::max(from, 1);
                 to = std::min(to, last);
                 // from=1 and to=250000 give to = 100001, so one answer holds at most 100001 times
                 // and a caller asks again from 100002 for the rest.
                 if (to - from > 100000) to = from + 100000;  // keep one answer bounded
                 Json::Value ms(Json::arrayValue);
                 for (int id = from; id <= to; ++id)
                     ms.append(static_cast<Json::Int64>(m_sim.LogCreatedMs(i, cat, id)));
                 Json::Value v;
                 // The adjusted start goes back with the times, so that entry k of created_ms
                 // belongs to identifier from + k.
                 v["from"] = from;
                 v["created_ms"] = ms;
                 Reply(res, v);
             });

    http.Get(R"(/servers/(\d+)/devices)",
             [this, server](const httplib::Request& req, httplib::Response& res) {
                 int i;
                 // The simulator already delivers JSON text here; sent through Reply it would be
                 // quoted as one long string.
                 if (server(req, res, i)) res.set_content(m_sim.DeviceListJson(i), "application/json");
             });

    // A recorder's recordings: {"fault": "none"|"refuse"|"timeout"|"drop", "username", "password"}
    // (no username: every recorder).
    http.Post("/video/recording-fault", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value body;
        if (!ParseBody(req, body)) return Fail(res, 400, "body is not a JSON object");
        // A null Video() means there is no recorder to act on, so it is tested before each use
        // below.
        if (!m_sim.Video()) return Fail(res, 409, "the simulator serves no video");
        static const std::pair<const char*, RecordingFault> kFaults[] = {{"none", RecordingFault::none},
                                                                         {"refuse", RecordingFault::refuse},
                                                                         {"timeout", RecordingFault::timeout},
                                                                         {"drop", RecordingFault::drop}};
        const std::string name = body.get("fault", "").asString();
        // Leaving the loop without a match means an unknown name. A missing "fault" gets there as
        // well, since no entry of the table is empty.
        for (const auto& [text, fault] : kFaults)
            if (name == text) {
                m_sim.Video()->SetRecordingFault(body.get("username", "").asString(),
                                                 body.get("password", "").asString(), fault);
                return Reply(res, Json::Value(Json::objectValue));
            }
        Fail(res, 400, "fault must be none, refuse, timeout or drop");
    });

    // A hostile recorder: {"mode": "none"|"endless-part"|"huge-jpeg"|"random-bytes", "username",
    // "password"} (no username: every recorder); its live video and recordings alike.
    http.Post("/video/hostile", [this](const httplib::Request& req, httplib::Response& res) {
        Json::Value body;
        if (!ParseBody(req, body)) return Fail(res, 400, "body is not a JSON object");
        if (!m_sim.Video()) return Fail(res, 409, "the simulator serves no video");
        HostileMode mode = HostileMode::none;
        // The mode is parsed before the video object is touched, so a misspelt name changes
        // nothing.
        if (!ParseHostileMode(body.get("mode", "").asString(), mode))
            return Fail(res, 400, "mode must be none, endless-part, huge-jpeg or random-bytes");
        m_sim.Video()->SetHostileMode(body.get("username", "").asString(), body.get("password", "").asString(), mode);
        Reply(res, Json::Value(Json::objectValue));
    });
}

}  // namespace kylsim
