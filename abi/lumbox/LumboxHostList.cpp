/*
 * Saves a list of hosts and their cameras to a file and loads it back. Saving goes from the
 * structs through a cJSON tree to printed text, which NibbleSwap transforms before it is written
 * to a temporary file and renamed into place. Loading runs the other way: read, NibbleSwap, parse,
 * copy into structs. HostObject and CameraObject choose the member names and LumboxHostList_Parse
 * looks them up by the same strings, so a renamed or added member must be changed on both sides.
 */
#include "abi/lumbox/LumboxHostList.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/DebugLog.h"

namespace lumbox {

namespace {

// Reports a failed step on stderr, and only while debug lines are on. In spite of the word ASSERT
// the program goes on, so callers still have to handle the failure.
void AssertLine(int line) {
    if (kyl::DebugLinesEnabled())
        std::fprintf(stderr, "%s%s:%d:%s\n", "[LumboxHostList]", "LumboxHostList_Interface", line, "ASSERT Fail!");
}

// Adds item under name; an item that could not be made is reported and left out.
void Add(cJSON* object, const char* name, cJSON* item, int line) {
    if (!object) return;
    if (!item) {
        AssertLine(line);
        return;
    }
    // The object owns item from here on, so it must not be deleted on its own. cJSON copies the
    // name, which lets callers pass a temporary string such as "CamInfo0".
    cJSON_AddItemToObject(object, name, item);
}
// A macro, so that __LINE__ gives the line of the caller and not one inside Add.
#define ADD(object, name, item) Add(object, name, item, __LINE__)

cJSON* Number(double v) { return cJSON_CreateNumber(v); }
// Passes c_str(), so anything after a NUL byte inside the string is dropped.
cJSON* Text(const std::string& s) { return cJSON_CreateString(s.c_str()); }

cJSON* CameraObject(const LUMBOXCAMERA& c) {
    cJSON* o = cJSON_CreateObject();
    if (!o) {
        AssertLine(__LINE__);
        return nullptr;
    }
    ADD(o, "strCameraName", Text(c.name));
    ADD(o, "strCameraIP", Text(c.ip));
    ADD(o, "bPTZ", Number(c.ptz ? 1 : 0));
    // Written as the number itself, since fisheye is a uint8_t and not a bool like its neighbours.
    ADD(o, "bFisheye", Number(c.fisheye));
    ADD(o, "bPPTZ", Number(c.pptz ? 1 : 0));
    ADD(o, "bVR", Number(c.vr ? 1 : 0));
    ADD(o, "bFace", Number(c.face ? 1 : 0));
    ADD(o, "bGrpCam", Number(c.groupCam ? 1 : 0));
    ADD(o, "bActive", Number(c.active ? 1 : 0));
    ADD(o, "bPermit", Number(c.permit ? 1 : 0));
    ADD(o, "bDynamicMarking", Number(c.dynamicMarking ? 1 : 0));
    ADD(o, "bThermal", Number(c.thermal ? 1 : 0));
    ADD(o, "nStream", Number(c.stream));
    ADD(o, "bOneWay", Number(c.oneWay ? 1 : 0));
    ADD(o, "bMic", Number(c.mic ? 1 : 0));
    return o;
}

cJSON* HostObject(const LUMBOXHOST& h) {
    cJSON* o = cJSON_CreateObject();
    if (!o) {
        AssertLine(__LINE__);
        return nullptr;
    }
    ADD(o, "HostGUID", Text(kyl::GuidToString(h.guid)));
    ADD(o, "InitGUID", Text(kyl::GuidToString(h.initGuid)));
    ADD(o, "bHostType", Number(h.type));
    ADD(o, "strHostName", Text(h.name));
    ADD(o, "strLoginID", Text(h.loginId));
    ADD(o, "strLoginPW", Text(h.loginPassword));
    // Repeats the first address of strCamIP. The parser falls back to this member only when
    // strCamIP yields no address.
    ADD(o, "strAddress", Text(h.addresses.empty() ? std::string() : h.addresses.front()));
    cJSON* ips = cJSON_CreateArray();
    if (ips)
        for (const std::string& a : h.addresses) {
            cJSON* s = Text(a);
            if (s)
                cJSON_AddItemToArray(ips, s);
            else
                AssertLine(__LINE__);
        }
    ADD(o, "strCamIP", ips);
    ADD(o, "bPPTZ", Number(h.pptz));
    ADD(o, "bGrpCam", Number(h.groupCam));
    ADD(o, "strMac", Text(h.mac));
    // The port fields are 32 bits wide but only the low 16 are written: 66090 would go out as 554.
    ADD(o, "wVideoPort", Number(h.videoPort & 0xFFFF));
    ADD(o, "wDataPort", Number(h.dataPort & 0xFFFF));
    ADD(o, "wVLogPort", Number(h.logViewPort & 0xFFFF));
    ADD(o, "nCurStream", Number(h.curStream));
    ADD(o, "nUseAuth", Number(h.useAuth));
    ADD(o, "bSaveAccount", Number(h.saveAccount));
    ADD(o, "dwOptionMask", Number(h.optionMask));
    ADD(o, "wIPCamIndex", Number(h.ipCamIndex));
    ADD(o, "strIPCamGUID", Text(h.ipCamGuid));
    ADD(o, "strRtspCommand", Text(h.rtspCommand));
    // When the member is left out, the parser's default gives 0 again, so the round trip keeps the
    // value.
    if (h.rtspPort & 0xFFFF) ADD(o, "wRtspPort", Number(h.rtspPort & 0xFFFF));
    ADD(o, "CamCount", Number(static_cast<double>(h.cameras.size())));
    // Cameras are numbered members rather than an array: two cameras give CamCount 2, CamInfo0 and
    // CamInfo1. The parser relies on the count to know which names to ask for.
    for (size_t i = 0; i < h.cameras.size(); ++i)
        ADD(o, ("CamInfo" + std::to_string(i)).c_str(), CameraObject(h.cameras[i]));
    return o;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal that arrived before any byte was written is no failure; the same call is made
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may take only a part: if 60 of 100 bytes went out, the next round starts 60 bytes
        // further on with 40 left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives null when o is null or has no such member, and the cJSON_Is checks accept null, so lookups
// can be chained without a test after each.
const cJSON* Member(const cJSON* o, const char* name) { return cJSON_GetObjectItemCaseSensitive(o, name); }

std::string TextOf(const cJSON* o, const char* name) {
    const cJSON* m = Member(o, name);
    // A member of another type is treated like a missing one and gives an empty string.
    return cJSON_IsString(m) && m->valuestring ? m->valuestring : std::string();
}

double NumberOf(const cJSON* o, const char* name, double def = 0) {
    const cJSON* m = Member(o, name);
    return cJSON_IsNumber(m) ? m->valuedouble : def;
}

// A member read as a whole number for an integer field; def when it is missing or beyond
// 32 bits (converting such a double to an integer is undefined). Fields keep its low bits.
int64_t IntOf(const cJSON* o, const char* name, int64_t def = 0) {
    const double v = NumberOf(o, name, static_cast<double>(def));
    // For example 257 passes, and a uint8_t field then keeps 1, while 5000000000 gives def. The
    // upper bound is the largest uint32_t, so a dwOptionMask with all bits set survives.
    return v >= -2147483648.0 && v <= 4294967295.0 ? static_cast<int64_t>(v) : def;
}

// Lets unique_ptr free the whole tree, early returns included.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};

}  // namespace

std::string HostListJson(const std::vector<LUMBOXHOST>& hosts) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) {
        AssertLine(__LINE__);
        return {};
    }
    cJSON* params = cJSON_CreateObject();
    cJSON* list = cJSON_CreateArray();
    if (list)
        for (const LUMBOXHOST& h : hosts) {
            cJSON* o = HostObject(h);
            // HostObject has already reported a null result; that host is skipped and the others
            // still go in.
            if (o) cJSON_AddItemToArray(list, o);
        }
    ADD(params, "HostList", list);
    ADD(root.get(), "Params", params);
    char* text = cJSON_Print(root.get());
    if (!text) {
        AssertLine(__LINE__);
        return {};
    }
    std::string out(text);
    // cJSON allocated the text, so it is given back through cJSON_free, after out has copied it.
    cJSON_free(text);
    return out;
}

// '{' (0x7B) becomes 0xB7, and a second pass makes it 0x7B again, which is why saving and loading
// can share this function.
void NibbleSwap(std::string& bytes) {
    for (char& ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        ch = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
    }
}

bool LumboxHostList_Save(const std::string& path, const std::vector<LUMBOXHOST>& hosts) {
    std::string text = HostListJson(hosts);
    // Stops before anything on disk is touched.
    if (text.empty()) return false;
    NibbleSwap(text);
    // The old file stays in place until the new one is whole: the children never read a
    // half-written list, and a failed write leaves them the previous one.
    std::string temp = path + ".XXXXXX";
    // A data folder that cannot take the list (read-only, full, a file size limit) is named
    // with the reason: the children would otherwise go on with an old list unexplained.
    auto failed = [&](int err) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, path.c_str(),
                     std::strerror(err));
        // Set last because the printing above may change errno; the caller can still read the
        // reason from it.
        errno = err;
        return false;
    };
    // mkstemp replaces the XXXXXX inside temp, so temp holds the real name for the rename and
    // unlink below. The file lies in the same folder as path, which keeps the rename within one
    // file system.
    const int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0) {
        AssertLine(__LINE__);
        return failed(errno);
    }
    // The chain stops at the first step that fails and leaves that step's errno. fsync comes
    // before the rename so that path is not switched to data that has yet to reach the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // Taken before close, which may overwrite errno.
    int err = ok ? 0 : errno;
    // A close error counts only when everything before it went well, so the first reason is the
    // one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        AssertLine(__LINE__);
        return failed(err);
    }
    return ok;
}

// Collects the hosts in out and moves them to hosts at the very end, so a failure leaves the
// caller's list as it was. One bad entry refuses the whole list.
bool LumboxHostList_Parse(const std::string& json, std::vector<LUMBOXHOST>& hosts, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(json.data(), json.size()));
    if (!root) return fail("not JSON");
    const cJSON* list = Member(Member(root.get(), "Params"), "HostList");
    if (!cJSON_IsArray(list)) return fail("no Params.HostList array");
    std::vector<LUMBOXHOST> out;
    const cJSON* o = nullptr;
    cJSON_ArrayForEach(o, list) {
        if (!cJSON_IsObject(o)) return fail("host entry is not an object");
        LUMBOXHOST h;
        // Without a readable HostGUID the list is refused. The result for InitGUID is not checked,
        // so a missing one does not stop the parse.
        if (!kyl::GuidFromString(TextOf(o, "HostGUID"), h.guid)) return fail("bad HostGUID");
        kyl::GuidFromString(TextOf(o, "InitGUID"), h.initGuid);
        h.type = static_cast<int32_t>(IntOf(o, "bHostType"));
        h.name = TextOf(o, "strHostName");
        h.loginId = TextOf(o, "strLoginID");
        h.loginPassword = TextOf(o, "strLoginPW");
        const cJSON* ips = Member(o, "strCamIP");
        const cJSON* ip = nullptr;
        // Without strCamIP the loop does not run, and entries that are not strings are skipped.
        cJSON_ArrayForEach(ip, ips) {
            if (cJSON_IsString(ip)) h.addresses.push_back(ip->valuestring);
        }
        if (h.addresses.empty() && !TextOf(o, "strAddress").empty()) h.addresses.push_back(TextOf(o, "strAddress"));
        h.pptz = static_cast<uint8_t>(IntOf(o, "bPPTZ"));
        h.groupCam = static_cast<uint8_t>(IntOf(o, "bGrpCam"));
        h.mac = TextOf(o, "strMac");
        h.videoPort = static_cast<uint32_t>(IntOf(o, "wVideoPort")) & 0xFFFF;
        h.dataPort = static_cast<uint32_t>(IntOf(o, "wDataPort")) & 0xFFFF;
        h.logViewPort = static_cast<uint32_t>(IntOf(o, "wVLogPort")) & 0xFFFF;
        h.curStream = static_cast<uint8_t>(IntOf(o, "nCurStream"));
        h.useAuth = static_cast<uint8_t>(IntOf(o, "nUseAuth"));
        h.saveAccount = static_cast<uint8_t>(IntOf(o, "bSaveAccount"));
        h.optionMask = static_cast<uint32_t>(IntOf(o, "dwOptionMask"));
        h.ipCamIndex = static_cast<uint16_t>(IntOf(o, "wIPCamIndex"));
        h.ipCamGuid = TextOf(o, "strIPCamGUID");
        h.rtspCommand = TextOf(o, "strRtspCommand");
        h.rtspPort = static_cast<uint32_t>(IntOf(o, "wRtspPort")) & 0xFFFF;
        const double cameras = NumberOf(o, "CamCount");
        // Bounds the loop below and keeps the cast to int defined. Written as a negated range, it
        // would refuse a NaN too. A missing CamCount reads as 0 and gives a host without cameras.
        if (!(cameras >= 0 && cameras <= 4096)) return fail("bad CamCount");
        const int count = static_cast<int>(cameras);
        for (int i = 0; i < count; ++i) {
            const cJSON* c = Member(o, ("CamInfo" + std::to_string(i)).c_str());
            // Each number below CamCount needs its object: with CamCount 3 and no CamInfo2 the
            // parse fails.
            if (!cJSON_IsObject(c)) return fail("missing CamInfo");
            LUMBOXCAMERA cam;
            cam.name = TextOf(c, "strCameraName");
            cam.ip = TextOf(c, "strCameraIP");
            // Any number but 0 counts as true. A missing member gives false, also for permit and
            // active, although a new LUMBOXCAMERA starts with those two true.
            cam.ptz = NumberOf(c, "bPTZ") != 0;
            cam.fisheye = static_cast<uint8_t>(IntOf(c, "bFisheye"));
            cam.pptz = NumberOf(c, "bPPTZ") != 0;
            cam.vr = NumberOf(c, "bVR") != 0;
            cam.face = NumberOf(c, "bFace") != 0;
            cam.groupCam = NumberOf(c, "bGrpCam") != 0;
            cam.active = NumberOf(c, "bActive") != 0;
            cam.permit = NumberOf(c, "bPermit") != 0;
            cam.dynamicMarking = NumberOf(c, "bDynamicMarking") != 0;
            cam.thermal = NumberOf(c, "bThermal") != 0;
            // A missing nStream gives -1, the same value a new LUMBOXCAMERA starts with.
            cam.stream = static_cast<int32_t>(IntOf(c, "nStream", -1));
            cam.oneWay = NumberOf(c, "bOneWay") != 0;
            cam.mic = NumberOf(c, "bMic") != 0;
            h.cameras.push_back(std::move(cam));
        }
        out.push_back(std::move(h));
    }
    hosts = std::move(out);
    return true;
}

bool LumboxHostList_Load(const std::string& path, std::vector<LUMBOXHOST>& hosts, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
        // Bounds the memory used: reading stops once data has passed 64 MiB (67108864 bytes), by
        // at most one 65536-byte block.
        if (data.size() > (64u << 20)) break;
    }
    ::close(fd);
    NibbleSwap(data);
    return LumboxHostList_Parse(data, hosts, error);
}

}  // namespace lumbox
