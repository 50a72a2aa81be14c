/*
 * Turns a host entry and a camera number into a stream URL, checking each part taken from the
 * entry before joining it in. On failure the url argument is left as it was.
 */
#include "liveview/LumboxStreamUrl.h"

namespace lumbox {

namespace {

// A colon is not accepted, so the address cannot bring a port of its own; IPv6 literals are
// refused too.
bool IsHostName(const std::string& s) {
    if (s.empty() || s.size() > 253 || s.front() == '-' || s.front() == '.') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

// Query characters may appear, but a leading slash may not, as the caller adds one. Two dots in a
// row are refused anywhere, even inside a name.
bool IsPlainPath(const std::string& s) {
    if (s.empty() || s.size() > 512 || s.front() == '/') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '-' || c == '.' || c == '=' || c == '&' || c == '?'))
            return false;
    return s.find("..") == std::string::npos;
}

}  // namespace

bool BuildStreamUrl(const LUMBOXHOST& host, int camera, std::string& url, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (camera < 0 || camera >= static_cast<int>(host.cameras.size())) return fail("no such camera");
    if (host.addresses.empty() || !IsHostName(host.addresses.front())) return fail("bad recorder address");
    if (host.videoPort == 0 || host.videoPort > 65535) return fail("bad recorder port");
    const std::string authority = host.addresses.front() + ":" + std::to_string(host.videoPort);
    if (!host.rtspCommand.empty()) {
        if (!IsPlainPath(host.rtspCommand)) return fail("bad RTSP command");
        url = "rtsp://" + authority + "/" + host.rtspCommand;
    } else {
        // Camera 2 ends the URL with "/video?channel=2"; the RTSP form above does not carry the
        // number.
        url = "http://" + authority + "/video?channel=" + std::to_string(camera);
    }
    return true;
}

}  // namespace lumbox
