/*
 * Gives the web-service tests a real client whose two virtual hooks record what they are handed,
 * so a test can push a reply through the inherited dispatch and then compare the recorded calls.
 * Deliver and DeliverError first obtain a request record from the client and pass it as the tag,
 * while the Raw variants pass whatever tag the test chooses. The hooks append to one call list
 * under a mutex and copy typed payloads into the m_last members. DecodeRequestLine works
 * separately on request text, splitting it into a path and percent-decoded pairs.
 */
#pragma once
// Shared by the web-service tests: a client that records what reaches its two hooks and can
// feed a reply text through the real dispatch, and a decoder for request lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "webclient/KylMgrWebClient.h"
#include "webclient/LogRecords.h"

// GoogleTest takes ownership of a registered environment and deletes it itself, so nothing here
// frees the object. SetUp runs before the first test and TearDown after the last.
class WebServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};

// libcurl set up once per test binary, before any client exists.
inline ::testing::Environment* const g_webServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new WebServiceEnvironment);

struct HookCall {
    bool error = false;  // OnError, else OnKylMgrWebClient_Command
    int32_t action = 0;
    int32_t code = 0;
    bool textNull = true;
    std::string text;
    bool dataNull = true;

    // A null text and an empty text are kept apart by textNull, since both leave text empty and
    // would otherwise compare equal.
    static HookCall Error(int32_t code, int32_t action, const char* text) {
        HookCall c;
        c.error = true;
        c.code = code;
        c.action = action;
        c.textNull = text == nullptr;
        if (text) c.text = text;
        return c;
    }
    // Leaves code at 0 and textNull at true, so an expected value built here equals a recorded
    // command in the fields a command does not carry.
    static HookCall Command(int32_t action, bool dataNull) {
        HookCall c;
        c.action = action;
        c.dataNull = dataNull;
        return c;
    }
    friend bool operator==(const HookCall&, const HookCall&) = default;
    friend std::ostream& operator<<(std::ostream& os, const HookCall& c) {
        return os << (c.error ? "OnError(" : "Command(") << c.code << ", "
                  << (c.textNull ? "null" : "\"" + c.text + "\"") << ", action " << c.action
                  << (c.dataNull ? ", data null)" : ", data)");
    }
};

class WebServiceTestClient : public CKylMgrWebClient {
public:
    // Returns a copy made under the lock, so a test can walk the list while a hook appends to it.
    std::vector<HookCall> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The m_last members are left alone: they keep the payload of an earlier reply until a later
    // one of the same kind replaces it.
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    // Runs a reply text through the dispatch, as the transport would after a GET.
    void Deliver(int32_t action, const std::string& body, void* reqData = nullptr) {
        PREQCMDDATA rec = GetReqCmdData(action, reqData);
        // ASSERT_NE leaves just this function, so a test goes on after a failure here unless it
        // checks for it.
        ASSERT_NE(rec, nullptr);
        OnRecvData(body.c_str(), body.size(), "/test", rec);
    }
    void DeliverError(int32_t action, int result) {
        PREQCMDDATA rec = GetReqCmdData(action, nullptr);
        ASSERT_NE(rec, nullptr);
        OnRecvError(result, "/failed", rec);
    }

    // The transport's hooks with any tag, as a late or stray reply would arrive.
    void RawRecvData(const std::string& body, void* tag) {
        OnRecvData(body.c_str(), body.size(), "/raw", tag);
    }
    void RawRecvError(int result, void* tag) { OnRecvError(result, "/raw", tag); }

    std::optional<KYLDEVICELIST> m_lastList;  // the list handed with action 4 or 5
    std::optional<STATUSUPDATE> m_lastStatus;
    std::optional<KYLLOGLIST> m_lastLogs;
    std::optional<KYLIMGREPLY> m_lastImage;
    std::string m_lastImageBytes;

protected:
    // A payload is copied when data is non-null; a null one leaves the earlier copy in place and
    // shows up as dataNull in the recorded call.
    int OnKylMgrWebClient_Command(int32_t action, void* data) override {
        if (action == KYLWEBACT_ID_GETALLDEVICES && data) m_lastList = *static_cast<KYLDEVICELIST*>(data);
        if (action == KYLWEBACT_ID_GETUPDATEDDEVSTATUS && data) {
            m_lastStatus = *static_cast<STATUSUPDATE*>(data);
            // devList is a pointer, so copying the status does not copy the list behind it. The
            // list gets its own copy here, while the hook still has it at hand.
            m_lastList = *m_lastStatus->devList;
        }
        if (action == KYLWEBACT_ID_GETLOGS && data) m_lastLogs = *static_cast<KYLLOGLIST*>(data);
        if ((action == KYLWEBACT_ID_GETUSRPHOTO || action == KYLWEBACT_ID_GETIMG) && data) {
            m_lastImage = *static_cast<KYLIMGREPLY*>(data);
            // The explicit length keeps zero bytes inside the image, where a plain C string copy
            // would stop.
            m_lastImageBytes.assign(m_lastImage->data, m_lastImage->length);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(HookCall::Command(action, data == nullptr));
        return 1;
    }
    void OnError(int32_t code, const char* text, int32_t action) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(HookCall::Error(code, action, text));
    }

private:
    std::mutex m_mutex;
    std::vector<HookCall> m_calls;  // guarded by m_mutex
};

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A malformed escape such as "%4" at the end or "%zz" is copied through unchanged, and so is a
// plus sign. "%26" gives 2 * 16 + 6 = 38, the ampersand.
inline std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "GET /path?a=1&b=x%26y HTTP/1.1" -> path and decoded pairs, in order; empty pieces (the
// doubled ampersand of the IO box form) are skipped as a server's query parser skips them.
inline std::pair<std::string, QueryPairs> DecodeRequestLine(const std::string& line) {
    std::string target = line;
    if (target.rfind("GET ", 0) == 0) target = target.substr(4);
    const size_t sp = target.find(' ');
    if (sp != std::string::npos) target = target.substr(0, sp);
    const size_t q = target.find('?');
    std::pair<std::string, QueryPairs> out;
    // Without a question mark q is npos, and substr then takes the whole target as the path.
    out.first = target.substr(0, q);
    if (q == std::string::npos) return out;
    const std::string query = target.substr(q + 1);
    size_t start = 0;
    // Splitting comes before decoding, so an escaped ampersand stays inside its value:
    // "a=1&&b=x%26y" gives the pieces "a=1", an empty one and "b=x%26y", the last decoded to
    // "x&y". A trailing ampersand makes start equal the size, which yields one more empty piece
    // and ends the loop.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            // The first equals sign divides the piece, so "a=b=c" has the value "b=c". A piece
            // without one becomes a name with an empty value.
            out.second.emplace_back(PercentDecode(piece.substr(0, eq)),
                                    eq == std::string::npos ? "" : PercentDecode(piece.substr(eq + 1)));
        }
        start = amp + 1;
    }
    return out;
}
