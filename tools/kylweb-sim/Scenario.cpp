/*
 * Builds one Scenario from a JSON text and command-line switches, and turns fault switches to and
 * from JSON. ParseScenarioArgs goes over the arguments twice: it loads scenario files first, then
 * applies the other switches in order on top. A file's text goes to LoadScenarioJson, which fills
 * the common server settings before copying them into the per-server overrides; both go through
 * ApplyServerJson. The loaders and parsers return false with a text in error. They write fields as
 * they go, so after a failure the target may be partly changed.
 */
#include "tools/kylweb-sim/Scenario.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace kylsim {
namespace {

// An absent key is a success that leaves out as it was, so callers can chain calls with || and
// keep their defaults. Both limits are inclusive. On failure out is untouched.
bool ReadInt(const Json::Value& v, const char* key, int& out, int minValue, int maxValue,
             std::string& error) {
    if (!v.isMember(key)) return true;
    const Json::Value& m = v[key];
    // isInt comes first because asInt throws on a value that does not fit an int. JsonCpp counts
    // 4.0 as an integer, while 4.5 and the string "4" fail.
    if (!m.isInt() || m.asInt() < minValue || m.asInt() > maxValue) {
        error = std::string("\"") + key + "\" must be an integer from " + std::to_string(minValue) + " to " +
                std::to_string(maxValue);
        return false;
    }
    out = m.asInt();
    return true;
}

// Takes the value itself, not its parent object, since callers have already found the member; key
// only names it in the error text. Zero is a valid rate.
bool ReadRate(const Json::Value& m, const std::string& key, double& out, std::string& error) {
    if (!m.isNumeric() || m.asDouble() < 0 || m.asDouble() > 1e6) {
        error = "\"" + key + "\" must be a rate from 0 to 1000000 per second";
        return false;
    }
    out = m.asDouble();
    return true;
}

// Reads number, letter, number: "1920x1080" gives w 1920 and h 1080. w and h are written only
// after both sides pass, so a bad size leaves the old pair whole.
bool ParseSize(const std::string& s, int& w, int& h) {
    int a = 0, b = 0;
    char x = 0;
    std::istringstream in(s);
    // The limits match those the JSON "snapshot" and "photo" sizes get, 16 to 8192 a side.
    if (!(in >> a >> x >> b) || (x != 'x' && x != 'X') || a < 16 || b < 16 || a > 8192 || b > 8192)
        return false;
    w = a;
    h = b;
    return true;
}

// The whole string must be a decimal number: for "12a" end stops at the a and the call fails. An
// empty string needs its own test, because strtol returns 0 for it with end already at the
// terminator. A number too big for long is clamped by strtol and then fails the range check, which
// is done before the narrowing cast.
bool ToInt(const std::string& s, int& out, int minValue, int maxValue) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < minValue || v > maxValue) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Returns a reference into sc, valid only while sc lives and perServer is not resized. With two
// overrides, index 1 gets the second one, while index 2 or -1 gets the common settings. The sign
// is tested before the cast, which would turn -1 into a huge index.
const ServerScenario& ServerSettings(const Scenario& sc, int index) {
    if (index >= 0 && static_cast<size_t>(index) < sc.perServer.size())
        return sc.perServer[static_cast<size_t>(index)];
    return sc.server;
}

// Writes every switch under the key ApplyFaultsJson reads, so the result can be fed back to it. A
// new switch has to be added in both functions.
Json::Value FaultsToJson(const FaultSettings& f) {
    Json::Value v;
    v["refuse_login"] = f.refuseLogin;
    v["http_status"] = f.httpStatus;
    v["delay_ms"] = f.delayMs;
    v["cut_body"] = f.cutBody;
    v["reset_connection"] = f.resetConnection;
    v["malformed_json"] = f.malformedJson;
    v["wrong_types"] = f.wrongTypes;
    v["down"] = f.down;
    v["silent"] = f.silent;
    v["stall_body"] = f.stallBody;
    v["resend_last"] = f.resendLast;
    v["refuse_operations"] = f.refuseOperations;
    v["slow_ms"] = f.slowMs;
    v["cut_path"] = f.cutPath;
    return v;
}

// Switches are written straight into f one by one, so an error part way leaves those already
// handled changed. A caller that needs all or nothing should pass a copy and keep it only on true.
bool ApplyFaultsJson(const Json::Value& v, FaultSettings& f, std::string& error) {
    if (!v.isObject()) {
        error = "fault switches must be an object";
        return false;
    }
    // "clear" first, whatever its place in the object, so the switches named beside it stay on.
    if (v.isMember("clear")) {
        // The comma operator sets error and then returns false, in one statement.
        if (!v["clear"].isBool()) return error = "clear must be true or false", false;
        if (v["clear"].asBool()) f = FaultSettings{};
    }
    for (const auto& name : v.getMemberNames()) {
        const Json::Value& m = v[name];
        // Maps an on/off switch's name to its field; null means the name is a number, "clear" or
        // unknown, which the branches below sort out.
        bool* flag = name == "refuse_login"        ? &f.refuseLogin
                     : name == "cut_body"          ? &f.cutBody
                     : name == "reset_connection"  ? &f.resetConnection
                     : name == "malformed_json"    ? &f.malformedJson
                     : name == "wrong_types"       ? &f.wrongTypes
                     : name == "down"              ? &f.down
                     : name == "silent"            ? &f.silent
                     : name == "stall_body"        ? &f.stallBody
                     : name == "resend_last"       ? &f.resendLast
                     : name == "refuse_operations" ? &f.refuseOperations
                     : name == "cut_path"          ? &f.cutPath
                                                   : nullptr;
        if (flag) {
            if (!m.isBool()) return error = name + " must be true or false", false;
            *flag = m.asBool();
        } else if (name == "http_status" || name == "delay_ms" || name == "slow_ms") {
            // 0 turns any of the three off. The two times may go up to 600000 ms, ten minutes.
            if (!m.isInt() || m.asInt() < 0 || m.asInt() > (name == "http_status" ? 599 : 600000))
                return error = name + " is out of range", false;
            (name == "http_status" ? f.httpStatus : name == "delay_ms" ? f.delayMs : f.slowMs) = m.asInt();
        } else if (name != "clear") {
            // "clear" was handled before the loop and must pass here without counting as unknown.
            return error = "unknown fault " + name, false;
        }
    }
    return true;
}

// Changes ss in place, so what it held before the call serves as the defaults. Unknown keys are
// ignored here, unlike in the fault object.
bool ApplyServerJson(const Json::Value& v, ServerScenario& ss, std::string& error) {
    if (!v.isObject()) {
        error = "server settings must be an object";
        return false;
    }
    // The chain stops at the first bad value, so error names that key; the fields before it are
    // already written.
    if (!ReadInt(v, "controllers", ss.controllers, 0, 1000, error) ||
        !ReadInt(v, "doors_per_controller", ss.doorsPerController, 0, 64, error) ||
        !ReadInt(v, "lpr_units", ss.lprUnits, 0, 1000, error) ||
        !ReadInt(v, "lanes_per_lpr", ss.lanesPerLpr, 0, 64, error) ||
        !ReadInt(v, "ioboxes", ss.ioboxes, 0, 1000, error) ||
        !ReadInt(v, "inputs_per_iobox", ss.inputsPerIobox, 0, 256, error) ||
        !ReadInt(v, "outputs_per_iobox", ss.outputsPerIobox, 0, 256, error) ||
        !ReadInt(v, "dvrs_per_type", ss.dvrsPerType, 0, 250, error) ||
        !ReadInt(v, "cameras_per_dvr", ss.camerasPerDvr, 1, 256, error) ||
        !ReadInt(v, "card_holders", ss.cardHolders, 0, 100000, error))
        return false;
    if (v.isMember("log_rates")) {
        const Json::Value& r = v["log_rates"];
        if (!r.isObject()) {
            error = "\"log_rates\" must be an object of category: rate";
            return false;
        }
        // Only the named categories change; the others keep their rates.
        for (const auto& name : r.getMemberNames()) {
            LogCategory cat;
            if (!LogCategoryFromName(name, cat)) {
                error = "unknown log category \"" + name + "\"";
                return false;
            }
            if (!ReadRate(r[name], name, ss.logRates[static_cast<size_t>(cat)], error)) return false;
        }
    }
    if (v.isMember("status_changes_per_second") &&
        !ReadRate(v["status_changes_per_second"], "status_changes_per_second", ss.statusChangesPerSecond,
                  error))
        return false;
    if (v.isMember("accounts")) {
        const Json::Value& a = v["accounts"];
        if (!a.isArray()) {
            error = "\"accounts\" must be an array";
            return false;
        }
        // The list replaces the old accounts instead of adding to them, so an empty array leaves
        // the server with none.
        ss.accounts.clear();
        for (const auto& e : a) {
            // isObject is tested first because indexing another kind of value by name throws. A
            // missing name reads as null, which is not a string, so it is refused too.
            if (!e.isObject() || !e["username"].isString() || !e["password"].isString()) {
                error = "each account needs string \"username\" and \"password\"";
                return false;
            }
            ss.accounts.push_back({e["username"].asString(), e["password"].asString()});
        }
    }
    // Works on the switches already in ss: an override inherits the common faults and must name
    // them false, or use "clear", to drop them.
    if (v.isMember("faults") && !ApplyFaultsJson(v["faults"], ss.faults, error)) return false;
    if (v.isMember("video")) {
        const Json::Value& video = v["video"];
        // A "video" that is not an object is made to fail the check below. An object without
        // "protocol" means mjpeg, so {} in an override turns off RTSP set in the common settings.
        const std::string protocol = video.isObject() ? video.get("protocol", "mjpeg").asString() : "";
        if (protocol != "mjpeg" && protocol != "rtsp") {
            error = "\"video\" must be {\"protocol\": \"mjpeg\" or \"rtsp\"}";
            return false;
        }
        ss.rtspVideo = protocol == "rtsp";
    }
    return true;
}

bool LoadScenarioJson(const std::string& text, Scenario& sc, std::string& error) {
    Json::Value root;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    std::string errs;
    // Valid JSON with another top level, such as an array, is refused as well, since the member
    // lookups below need an object.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errs) || !root.isObject()) {
        error = "scenario is not a JSON object: " + errs;
        return false;
    }
    // The seed is 64 bits wide, so it cannot go through ReadInt.
    if (root.isMember("seed")) {
        if (!root["seed"].isIntegral()) {
            error = "\"seed\" must be an integer";
            return false;
        }
        sc.seed = root["seed"].asUInt64();
    }
    if (!ReadInt(root, "servers", sc.servers, 1, 5000, error) ||
        !ReadInt(root, "base_port", sc.basePort, 0, 65535, error) ||
        !ReadInt(root, "control_port", sc.controlPort, -1, 65535, error) ||
        !ReadInt(root, "max_wait_seconds", sc.maxWaitSeconds, 0, 3600, error) ||
        !ReadInt(root, "tick_ms", sc.eventTickMs, 5, 10000, error))
        return false;
    if (root.isMember("bind")) {
        if (!root["bind"].isString()) {
            error = "\"bind\" must be a string";
            return false;
        }
        sc.bindAddress = root["bind"].asString();
    }
    // Width and height are independent: naming one keeps the other's current value.
    if (root.isMember("snapshot") &&
        (!ReadInt(root["snapshot"], "width", sc.snapshotWidth, 16, 8192, error) ||
         !ReadInt(root["snapshot"], "height", sc.snapshotHeight, 16, 8192, error)))
        return false;
    if (root.isMember("photo") && (!ReadInt(root["photo"], "width", sc.photoWidth, 16, 8192, error) ||
                                   !ReadInt(root["photo"], "height", sc.photoHeight, 16, 8192, error)))
        return false;
    // Must run before "per_server", which copies sc.server as it stands at that point.
    if (root.isMember("server") && !ApplyServerJson(root["server"], sc.server, error)) return false;
    if (root.isMember("per_server")) {
        const Json::Value& per = root["per_server"];
        if (!per.isArray()) {
            error = "\"per_server\" must be an array";
            return false;
        }
        // Overrides start from the common settings and change only what they name.
        sc.perServer.assign(per.size(), sc.server);
        // Entry i configures server i. With "server" {"controllers": 5} and "per_server"
        // [{"lpr_units": 1}], server 0 has five controllers and one LPR unit; servers past the end
        // of the array use the common settings.
        for (Json::ArrayIndex i = 0; i < per.size(); ++i)
            if (!ApplyServerJson(per[i], sc.perServer[i], error)) return false;
    }
    return true;
}

// Reads the whole file into memory, in binary mode so the parser gets its bytes unchanged. An
// empty file opens but then fails as JSON.
bool LoadScenarioFile(const std::string& path, Scenario& sc, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read scenario file " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadScenarioJson(ss.str(), sc, error);
}

// The defaults and ranges in this text are written by hand; keep them in step with
// ParseScenarioArgs and the initial values in SimTypes.h.
const char* ScenarioUsage() {
    return "Usage: kylweb-sim [options]\n"
           "  --scenario FILE        JSON scenario (read first; other switches override it)\n"
           "  --servers N            number of virtual servers (default 1)\n"
           "  --seed S               seed: the same seed gives the same devices and logs\n"
           "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
           "  --base-port P          server i listens on P+i (default 0: any free port)\n"
           "  --control-port P       control API port (0: any free port; default none)\n"
           "  --video-port P         the recorders' MJPEG video port (0: any free port; default none)\n"
           "  --recording-port R     with video, their log-view port serving recordings (default 0: any free)\n"
           "  --video-protocol P     mjpeg (default) or rtsp: every recorder also serves RTSP/H.264 on a port of its own\n"
           "  --controllers N --doors N --lprs N --lanes N --ioboxes N --inputs N --outputs N\n"
           "  --dvrs N --cameras N --card-holders N   device counts per server\n"
           "  --rate CATEGORY=R      logs per second per server (access, alarm, event, lpr,\n"
           "                         system, iobox, or all); repeatable\n"
           "  --status-rate R        random status changes per second per server\n"
           "  --account USER:PASS    an account (repeatable; replaces the default admin:admin)\n"
           "  --snapshot WxH --photo WxH   image sizes\n"
           "  --max-wait S           longest hold of a long poll (default 60)\n"
           "  --tick-ms N            event generation interval (default 50)\n"
           "  --help\n"
           "Prints one line \"server <index> port <port>\" per server (and \"control port <port>\").\n";
}

// Returns true for --help as well, so the caller must check help before using sc.
bool ParseScenarioArgs(int argc, const char* const* argv, Scenario& sc, std::string& error, bool& help) {
    help = false;
    // Stops one short of the end because the file name follows the switch. Several files load in
    // order, each over the one before.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--scenario" && !LoadScenarioFile(argv[i + 1], sc, error)) return false;
    bool accountsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        // Every switch but help takes exactly one value, so this is checked before the name is
        // looked at.
        if (i + 1 >= argc) {
            error = "missing value after " + a;
            return false;
        }
        std::string v = argv[++i];
        // Sets the error text itself, so the branches using it only have to keep the result in ok.
        auto intArg = [&](int& out, int lo, int hi) {
            if (ToInt(v, out, lo, hi)) return true;
            error = a + " needs an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        };
        bool ok = true;
        // The file was loaded in the first pass; this branch only keeps the switch from being
        // reported as unknown.
        if (a == "--scenario") {
        } else if (a == "--servers")
            ok = intArg(sc.servers, 1, 5000);
        else if (a == "--seed") {
            char* end = nullptr;
            sc.seed = std::strtoull(v.c_str(), &end, 10);
            ok = !v.empty() && *end == '\0';
            if (!ok) error = "--seed needs an unsigned integer";
        } else if (a == "--bind")
            sc.bindAddress = v;
        else if (a == "--base-port")
            ok = intArg(sc.basePort, 0, 65535);
        else if (a == "--control-port")
            ok = intArg(sc.controlPort, -1, 65535);
        else if (a == "--video-port")
            ok = intArg(sc.videoPort, -1, 65535);
        else if (a == "--recording-port")
            ok = intArg(sc.recordingPort, 0, 65535);
        else if (a == "--video-protocol") {
            ok = v == "mjpeg" || v == "rtsp";
            if (!ok) error = "--video-protocol is mjpeg or rtsp";
            sc.server.rtspVideo = v == "rtsp";
            // Unlike device counts and rates, the protocol is also written into the overrides, so
            // it reaches every server.
            for (ServerScenario& ps : sc.perServer) ps.rtspVideo = sc.server.rtspVideo;
        }
        else if (a == "--controllers")
            ok = intArg(sc.server.controllers, 0, 1000);
        else if (a == "--doors")
            ok = intArg(sc.server.doorsPerController, 0, 64);
        else if (a == "--lprs")
            ok = intArg(sc.server.lprUnits, 0, 1000);
        else if (a == "--lanes")
            ok = intArg(sc.server.lanesPerLpr, 0, 64);
        else if (a == "--ioboxes")
            ok = intArg(sc.server.ioboxes, 0, 1000);
        else if (a == "--inputs")
            ok = intArg(sc.server.inputsPerIobox, 0, 256);
        else if (a == "--outputs")
            ok = intArg(sc.server.outputsPerIobox, 0, 256);
        else if (a == "--dvrs")
            ok = intArg(sc.server.dvrsPerType, 0, 250);
        else if (a == "--cameras")
            ok = intArg(sc.server.camerasPerDvr, 1, 256);
        else if (a == "--card-holders")
            ok = intArg(sc.server.cardHolders, 0, 100000);
        else if (a == "--max-wait")
            ok = intArg(sc.maxWaitSeconds, 0, 3600);
        else if (a == "--tick-ms")
            ok = intArg(sc.eventTickMs, 5, 10000);
        else if (a == "--rate" || a == "--status-rate") {
            // The two switches share the number parsing. "--rate alarm=2.5" splits into name alarm
            // and value 2.5; for --status-rate the whole argument is the value and name is not
            // used.
            std::string name = "all", value = v;
            if (a == "--rate") {
                size_t eq = v.find('=');
                if (eq == std::string::npos) {
                    error = "--rate needs CATEGORY=R";
                    return false;
                }
                name = v.substr(0, eq);
                value = v.substr(eq + 1);
            }
            char* end = nullptr;
            double r = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || r < 0 || r > 1e6) {
                error = a + " needs a rate from 0 to 1000000";
                return false;
            }
            // Order matters: "--rate all=1 --rate alarm=5" leaves alarm at 5 and the rest at 1,
            // while the reverse order leaves every category at 1.
            LogCategory cat;
            if (a == "--status-rate")
                sc.server.statusChangesPerSecond = r;
            else if (name == "all")
                sc.server.logRates.fill(r);
            else if (LogCategoryFromName(name, cat))
                sc.server.logRates[static_cast<size_t>(cat)] = r;
            else {
                error = "unknown log category " + name;
                return false;
            }
        } else if (a == "--account") {
            // Splits at the first colon, so a password may hold colons: "bob:a:b" is user bob with
            // password a:b. The password may be empty, the user name may not.
            size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--account needs USER:PASS";
                return false;
            }
            // Only the first --account drops the default or file accounts; later ones add to the
            // list. Overrides keep their own accounts.
            if (!accountsGiven) sc.server.accounts.clear();
            accountsGiven = true;
            sc.server.accounts.push_back({v.substr(0, colon), v.substr(colon + 1)});
        } else if (a == "--snapshot") {
            // ParseSize gives no error text, so it is set here.
            ok = ParseSize(v, sc.snapshotWidth, sc.snapshotHeight);
            if (!ok) error = "--snapshot needs WxH (16 to 8192)";
        } else if (a == "--photo") {
            ok = ParseSize(v, sc.photoWidth, sc.photoHeight);
            if (!ok) error = "--photo needs WxH (16 to 8192)";
        } else {
            error = "unknown switch " + a;
            return false;
        }
        if (!ok) return false;
    }
    // Overrides from a scenario file keep their own values; command-line device counts
    // apply to servers without one.
    return true;
}

}  // namespace kylsim
