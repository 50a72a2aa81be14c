/*
 * Turns one recorder entry and a camera number into the URL its stream is read from.
 * BuildStreamUrl checks the number, the address and the ports first, then chooses RTSP when the
 * entry has a command and HTTP otherwise. The command is expanded before its characters are
 * checked, so the check covers the text that really goes into the URL.
 */
#include "tools/lumbox/LumboxStreamUrl.h"

namespace lumbox {

namespace {

// Colon, slash and '@' are refused, so an address cannot bring its own port, path or log-in into
// the URL.
bool IsHostName(const std::string& s) {
    if (s.empty() || s.size() > 253 || s.front() == '-' || s.front() == '.') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.'))
            return false;
    return true;
}

// A command with its camera placeholder ("%d", at most once) filled in; empty when the command
// carries any other '%'.
std::string WithCamera(const std::string& command, int camera) {
    const size_t at = command.find('%');
    if (at == std::string::npos) return command;
    // With camera 3, "live/%d" becomes "live/3". A lone '%' at the end or a second '%' gives the
    // empty string, which IsPlainPath then refuses.
    if (command.compare(at, 2, "%d") != 0 || command.find('%', at + 1) != std::string::npos) return {};
    return command.substr(0, at) + std::to_string(camera) + command.substr(at + 2);
}

// A leading slash is refused because the caller writes the one between port and path.
bool IsPlainPath(const std::string& s) {
    if (s.empty() || s.size() > 512 || s.front() == '/') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '_' || c == '-' || c == '.' || c == '=' || c == '&' || c == '?'))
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
    // The video port must be valid even when the RTSP port is the one used.
    if (host.videoPort == 0 || host.videoPort > 65535) return fail("bad recorder port");
    if (!host.rtspCommand.empty()) {
        const uint32_t port = host.rtspPort != 0 ? host.rtspPort : host.videoPort;
        if (port > 65535) return fail("bad recorder port");
        const std::string path = WithCamera(host.rtspCommand, camera);
        if (!IsPlainPath(path)) return fail("bad RTSP command");
        url = "rtsp://" + host.addresses.front() + ":" + std::to_string(port) + "/" + path;
    } else {
        url = "http://" + host.addresses.front() + ":" + std::to_string(host.videoPort) +
              "/video?channel=" + std::to_string(camera);
    }
    // Only a successful call writes url; after a failure it still holds what the caller had in it.
    return true;
}

}  // namespace lumbox
