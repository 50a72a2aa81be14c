// The web-service actions and the image script of one server.
#include "tools/kylweb-sim/VirtualServer.h"

#include <algorithm>
#include <cstdlib>

#include "tools/kylweb-sim/Faults.h"

namespace kylsim {
namespace {

// Every refusal has the same shape, with success 0 and a code, and goes out as an ordinary JSON
// body. HandleService leaves the HTTP status alone for it, so a client has to read errcode to
// notice the failure.
std::string Refusal(int errcode, const char* errmsg) {
    CJsonText out;
    out.BeginObject().KeyInt("success", 0).KeyInt("errcode", errcode).KeyStr("errmsg", errmsg).EndObject();
    return out.Take();
}

// Error codes of this server. -1 is what clients read as a wrong user name or password.
constexpr int kErrBadCredentials = -1;
constexpr int kErrMissingArgument = 1;
constexpr int kErrUnknownAction = 2;
constexpr int kErrBadModule = 3;
constexpr int kErrInvalidToken = 10;
constexpr int kErrInvalidClient = 11;
constexpr int kErrUnknownDevice = 20;
// Given only while the refuseOperations switch is on. An operation that the model itself rejects,
// or whose identifiers do not parse, gets kErrUnknownDevice.
constexpr int kErrOperationRefused = 21;

}  // namespace

// Each action handler returns a complete JSON body and takes m_mutex itself. The mutex is not
// recursive, so it must be free when the dispatch below runs.
void CVirtualServer::HandleService(const httplib::Request& req, httplib::Response& res) {
    FaultSettings f;
    QueryArgs q = ParseQuery(req.target);
    std::string action = Arg(q, "action");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the fault switches act, so a request that is then reset or answered with
        // an HTTP error still shows up.
        ++m_requests[action.empty() ? std::string("(none)") : action];
    }
    // True means the response is already settled. Otherwise f holds the switches as they stood
    // after any delay or silence, and SendJson shapes the body by that copy.
    if (ApplyFaultsBefore(req, res, f)) return;

    std::string body;
    if (action == "LOGIN")
        body = Login(q);
    else if (action == "LOGOUT")
        body = Logout(q);
    else if (action == "WEBCLIENT_LOGIN")
        body = WebClientLogin(q);
    else if (action == "GET_ALL_DEVICES")
        body = GetAllDevices(q);
    else if (action == "GET_UPDATED_DEVICE_STATUS")
        body = GetStatus(q);
    else if (action == "DOOR_OPERATION" || action == "LANE_OPERATION" || action == "IOBOX_IO_OPERATION")
        body = Operation(action, q);
    else if (action == "GET_LOGS")
        body = GetLogs(q);
    else
        body = Refusal(kErrUnknownAction, "Unknown action");

    {
        // A server that went down while a poll was held drops the connection.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only down is refreshed. The other switches in f keep their values from before the action
        // ran, so malformedJson set during a held poll affects later replies, not this one.
        f.down = m_faults.down || m_stopping;
    }
    if (f.down) {
        // Called again for its reset path: it rereads the switches, and a server that is down or
        // stopping ends in ResetConnection. The finished body is thrown away.
        ApplyFaultsBefore(req, res, f);
        return;
    }
    SendJson(res, std::move(body), f);
}

// The refuseLogin switch gives correct credentials the same answer as wrong ones, and both count
// as failed logins. The token returned here is what WEBCLIENT_LOGIN and the image script ask for.
std::string CVirtualServer::Login(const QueryArgs& q) {
    std::string user = Arg(q, "username");
    std::string password = Arg(q, "password");
    std::lock_guard<std::mutex> lock(m_mutex);
    bool ok = !m_faults.refuseLogin &&
              std::any_of(m_config.accounts.begin(), m_config.accounts.end(),
                          [&](const Account& a) { return a.username == user && a.password == password; });
    if (!ok) {
        ++m_counters.failedLogins;
        return Refusal(kErrBadCredentials, "Invalid user name or password");
    }
    ++m_counters.logins;
    CJsonText out;
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "");
    out.KeyStr("token", m_clients.NewToken(user)).EndObject();
    return out.Take();
}

// An unknown token is refused without counting a logout. Polls woken by a successful one look
// their client up again in GetStatus or GetLogs and answer errcode 11 when it is gone.
std::string CVirtualServer::Logout(const QueryArgs& q) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_clients.DropToken(Arg(q, "token"))) return Refusal(kErrInvalidToken, "Invalid token");
    ++m_counters.logouts;
    Changed();  // polls of the dropped clients end now
    CJsonText out;
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "").EndObject();
    return out.Take();
}

// Second step after LOGIN: it turns a valid token into a registered client, whose client_guid must
// accompany the token in device, status, log and operation requests.
std::string CVirtualServer::WebClientLogin(const QueryArgs& q) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string token = Arg(q, "token");
    if (!m_clients.ValidToken(token)) return Refusal(kErrInvalidToken, "Invalid token");
    if (Arg(q, "module") != "monitor") return Refusal(kErrBadModule, "Unsupported module");
    SimClient& c = m_clients.NewClient(token);
    // Starting at the current versions makes a first status poll wait for a real change. The state
    // up to now has to be fetched with GET_ALL_DEVICES.
    c.statusSeen = m_model.Version();
    c.configSeen = m_configVersion;
    ++m_counters.registrations;
    CJsonText out;
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "");
    out.KeyStr("client_guid", c.guid).EndObject();
    return out.Take();
}

// The caller must hold m_mutex, and must look the client up again after any wait that released it.
// The token is tested first, so a request with both a bad token and a bad guid gets errcode 10,
// not 11. The error text is written only when the result is null.
SimClient* CVirtualServer::CheckClient(const QueryArgs& q, std::string& error) {
    std::string token = Arg(q, "token");
    if (!m_clients.ValidToken(token)) {
        error = Refusal(kErrInvalidToken, "Invalid token");
        return nullptr;
    }
    SimClient* c = m_clients.Find(Arg(q, "client_guid"), token);
    if (!c) error = Refusal(kErrInvalidClient, "Invalid client");
    return c;
}

// The version marks and the list are taken under one lock. A change is therefore either in this
// list or newer than the marks, and the next status poll reports it.
std::string CVirtualServer::GetAllDevices(const QueryArgs& q) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string error;
    SimClient* c = CheckClient(q, error);
    if (!c) return error;
    // The client holds the whole model from here on; its status polls continue from now.
    c->statusSeen = m_model.Version();
    c->configSeen = m_configVersion;
    CJsonText out;
    out.Reserve(16 * 1024);
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "");
    m_model.WriteFullList(out);
    out.EndObject();
    return out.Take();
}

// A long poll: it answers at once when the client is behind, and otherwise holds the request until
// a change, a shutdown or the deadline.
std::string CVirtualServer::GetStatus(const QueryArgs& q) {
    int waitS = 10;
    ParseIntArg(Arg(q, "wait_time"), waitS);
    // A negative wait_time becomes 0, which answers without holding; a large one is cut to the
    // scenario's maximum.
    waitS = std::clamp(waitS, 0, m_scenario.maxWaitSeconds);
    // Fixed once before the loop, so being woken for something this client does not need cannot
    // lengthen the hold.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitS);
    std::string token = Arg(q, "token"), guid = Arg(q, "client_guid");

    std::unique_lock<std::mutex> lock(m_mutex);
    std::string error;
    SimClient* c = CheckClient(q, error);
    if (!c) return error;
    for (;;) {
        // Tested before the first wait, so a change made between two polls is not missed. The wait
        // releases m_mutex, which lets operations change the model meanwhile.
        if (c->configSeen != m_configVersion || m_model.Version() > c->statusSeen) break;
        if (m_stopping || m_faults.down) break;
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) break;
        // The client may have logged out or been dropped while we waited.
        c = m_clients.Find(guid, token);
        if (!c) return Refusal(kErrInvalidClient, "Invalid client");
    }
    // Must be read before configSeen is moved below, or a configuration change would never be
    // reported.
    int dirty = c->configSeen != m_configVersion ? 1 : 0;
    CJsonText out;
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "").KeyInt("dirty", dirty);
    // With statusSeen 5 and the model at 7, the changes after 5 are written. With both at 7, as
    // after a plain timeout, the reply carries only dirty and the success fields.
    if (m_model.Version() > c->statusSeen) m_model.WriteStatusSince(c->statusSeen, out);
    out.EndObject();
    // The marks move only after the changes have been written, and still under the same lock, so
    // nothing can slip in between unreported.
    c->statusSeen = m_model.Version();
    c->configSeen = m_configVersion;
    return out.Take();
}

// Every request that gets here is recorded in m_operations, including those refused for a bad
// client, by the switch or by the model.
std::string CVirtualServer::Operation(const std::string& action, const QueryArgs& q) {
    std::lock_guard<std::mutex> lock(m_mutex);
    OperationRecord rec;
    rec.action = action;
    rec.timeMs = RealtimeMs();
    // The routing and session keys are left out, so the record keeps just the arguments of the
    // operation itself.
    for (const auto& kv : q)
        if (kv.first != "action" && kv.first != "token" && kv.first != "client_guid" && kv.first != "module")
            rec.args.push_back(kv);
    std::string error;
    if (!CheckClient(q, error)) {
        m_operations.push_back(std::move(rec));
        return error;
    }
    if (m_faults.refuseOperations) {
        m_operations.push_back(std::move(rec));
        return Refusal(kErrOperationRefused, "Operation refused");
    }
    std::string op = Arg(q, "operation");
    int64_t now = RealtimeMs();
    bool ok = false;
    int a = 0, b = 0, t = 0;
    if (action == "DOOR_OPERATION") {
        // The conditions run left to right: if either identifier fails to parse, the model is not
        // touched and the request ends in errcode 20.
        ok = ParseIntArg(Arg(q, "ctrl_id"), a) && ParseIntArg(Arg(q, "dr_id"), b) &&
             m_model.DoorOperation(a, b, op, now);
    } else if (action == "LANE_OPERATION") {
        OperationEffect effect = OperationEffect::none;
        ok = ParseIntArg(Arg(q, "lpr_id"), a) && ParseIntArg(Arg(q, "lane_id"), b) &&
             m_model.LaneOperation(a, b, op, now, effect);
        // A recognition also produces an LPR log. Its text is built with the stream's next
        // identifier and appended under the same lock, so no other log can take that number.
        // WriteLog later serves this stored text instead of generating one.
        if (ok && effect == OperationEffect::lprRecognition) {
            CLogStream& s = m_logs[static_cast<size_t>(LogCategory::lpr)];
            CJsonText text;
            m_gen.WriteLpr(s.NextId(), now, a, b, text);
            s.AppendText(now, text.Take());
            ++m_counters.logsGenerated;
        }
    } else {
        ok = ParseIntArg(Arg(q, "iobox_id"), a) && ParseIntArg(Arg(q, "io_id"), b) &&
             ParseIntArg(Arg(q, "io_type"), t) && m_model.IoboxOperation(a, b, t, op, now);
    }
    rec.accepted = ok;
    m_operations.push_back(std::move(rec));
    if (!ok) return Refusal(kErrUnknownDevice, "Unknown device or operation");
    // Reached only by accepted operations; it wakes the held status and log polls so that they can
    // report the effect.
    Changed();
    CJsonText out;
    out.BeginObject().KeyInt("success", 1).KeyInt("errcode", 0).KeyStr("errmsg", "").EndObject();
    return out.Take();
}

// Unlike the service actions, this reports failures through the HTTP status: 403 for a bad token,
// 404 for a name that leads to no picture. The mutex is held only for short lookups, not while the
// picture is fetched.
void CVirtualServer::HandleImage(const httplib::Request& req, httplib::Response& res) {
    FaultSettings f;
    QueryArgs q = ParseQuery(req.target);
    std::string from = Arg(q, "From");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Other values of From share one entry, so arbitrary requests cannot grow the table.
        ++m_requests[from == "Photo" || from == "IMG" ? from : std::string("(image)")];
    }
    if (ApplyFaultsBefore(req, res, f)) return;
    bool tokenOk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tokenOk = m_clients.ValidToken(Arg(q, "token"));
    }
    if (!tokenOk) {
        res.status = 403;
        res.set_content("Forbidden", "text/plain");
        return;
    }
    std::string name = Arg(q, "Filename");
    CImageStore::Bytes bytes;
    if (from == "Photo") {
        int variant = m_gen.PhotoVariantOf(name);
        if (variant >= 0) bytes = m_images.Photo(variant);
    } else if (from == "IMG") {
        // Snapshot names: "s<server>_<kind>_<log id>_<n>.jpg"
        std::string prefix = "s" + std::to_string(m_index) + "_";
        // The 4 covers three kind letters and an underscore. On server 2, "s2_acc_15_1.jpg" has
        // the prefix "s2_", the kind "acc" at offset 3 and the number at offset 7, where atoi
        // stops at the next underscore and gives 15.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4) {
            std::string kind = name.substr(prefix.size(), 3);
            int id = std::atoi(name.c_str() + prefix.size() + 4);
            static const std::pair<const char*, LogCategory> kKinds[] = {{"acc", LogCategory::access},
                                                                         {"alm", LogCategory::alarm},
                                                                         {"evt", LogCategory::event},
                                                                         {"lpr", LogCategory::lpr},
                                                                         {"iob", LogCategory::iobox}};
            for (const auto& [k, cat] : kKinds) {
                if (kind != k) continue;
                bool exists;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    exists = id >= 1 && id <= m_logs[static_cast<size_t>(cat)].LastId();
                }
                // The name is rebuilt from the parsed parts and compared as a whole, because atoi
                // is lenient: "s2_acc_015_1.jpg" also parses as 15 but does not match
                // "s2_acc_15_1.jpg".
                std::string expect = prefix + kind + "_" + std::to_string(id) + "_";
                bool wellFormed =
                    name == expect + "1.jpg" || (cat == LogCategory::lpr && name == expect + "2.jpg");
                if (!exists || !wellFormed) break;
                // Only picture 1 of an LPR log shows a plate; its picture 2 and the other kinds
                // pass -1. Both variants derive from the identifier, so repeated requests ask for
                // the same picture.
                bool plate = cat == LogCategory::lpr && name == expect + "1.jpg";
                bytes = m_images.Snapshot(plate ? CLogGenerator::PlateVariantOf(id) : -1,
                                          id % CImageStore::kSceneVariants);
            }
        }
    }
    if (!bytes) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counters.images;
    }
    // A cut body wins over a stalled one, as in SendJson; SetBody handles the stall itself.
    if (f.cutBody) {
        SetCutBody(res, *bytes, "image/jpeg");
        return;
    }
    SetBody(res, std::move(bytes), "image/jpeg", f);
}

}  // namespace kylsim
