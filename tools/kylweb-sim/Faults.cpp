/*
 * Carries out faults on two levels: on live connections, and on the text or sending of a reply.
 * The connection functions get only port numbers, so they find the matching descriptors by walking
 * the process's own descriptor table in /proc. The reply functions take a finished JSON text and
 * return a damaged one, or install a provider that breaks off midway.
 */
#include "tools/kylweb-sim/Faults.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <json/json.h>
#include <cstdlib>
#include <memory>

namespace kylsim {
namespace {

// Gives -1 for other address families, such as Unix sockets, which matches no real port.
int PortOf(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
    return -1;
}

// Changes values in place at every depth: ctrl_id 7 becomes "7" and name "gate" becomes 4, its
// length. The else-if chain converts a value once, so a number just made into a string is not
// turned back. Booleans and nulls stay.
void Retype(Json::Value& v) {
    if (v.isObject()) {
        for (const auto& name : v.getMemberNames()) {
            Json::Value& m = v[name];
            if (m.isObject() || m.isArray()) {
                Retype(m);
            } else if (name == "success" || name == "errcode") {
                continue;
            } else if (m.isInt64()) {
                m = Json::Value(std::to_string(m.asInt64()));
            } else if (m.isString()) {
                m = Json::Value(static_cast<int>(m.asString().size()));
            }
        }
    } else if (v.isArray()) {
        for (auto& e : v) {
            if (e.isObject() || e.isArray())
                Retype(e);
            else if (e.isInt64())
                e = Json::Value(std::to_string(e.asInt64()));
            else if (e.isString())
                e = Json::Value(static_cast<int>(e.asString().size()));
        }
    }
}

}  // namespace

// Calls fn(fd) for each connected socket of this process whose local port is localPort
// and whose peer port is remotePort (-1: any); stops when fn returns false.
template <typename Fn>
void ForEachConnection(int localPort, int remotePort, Fn fn) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        // The entries "." and ".." become 0 here and are skipped together with the standard
        // streams.
        int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        sockaddr_storage peer{}, local{};
        socklen_t len = sizeof peer;
        // Fails for files and for listening sockets, which have no peer, so those are passed over.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        if (remotePort >= 0 && PortOf(peer) != remotePort) continue;
        len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || PortOf(local) != localPort)
            continue;
        if (!fn(fd)) break;
    }
    closedir(dir);
}

bool ResetConnection(int localPort, int remotePort) {
    bool done = false;
    ForEachConnection(localPort, remotePort, [&](int fd) {
        // Disconnecting an established TCP socket makes the kernel send a reset.
        sockaddr unspec{};
        unspec.sa_family = AF_UNSPEC;
        connect(fd, &unspec, sizeof unspec);
        // Set once a match is found; the result of connect is not looked at. The descriptor stays
        // open for its owner to close.
        done = true;
        return false;
    });
    return done;
}

void ShutdownConnections(int localPort) {
    ForEachConnection(localPort, -1, [](int fd) {
        // Shuts down without closing, so the number cannot be reused while the serving thread
        // still holds it.
        shutdown(fd, SHUT_RDWR);
        return true;
    });
}

std::string MalformJson(const std::string& json) {
    // For {"a":1}, 7 bytes long, the first 3 are kept and the tail follows.
    return json.substr(0, json.size() / 2) + "\",<<not json>>";
}

std::string WrongTypes(const std::string& json) {
    Json::Value root;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    std::string errs;
    // Text that does not parse is returned unchanged.
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errs)) return json;
    Retype(root);
    Json::StreamWriterBuilder wb;
    wb["indentation"] = "";
    return Json::writeString(wb, root);
}

void SetCutBody(httplib::Response& res, std::string body, const char* contentType) {
    // The provider runs after this function has returned, so it shares ownership of the body.
    auto shared = std::make_shared<std::string>(std::move(body));
    size_t total = shared->size();
    res.set_content_provider(total, contentType, [shared](size_t offset, size_t, httplib::DataSink& sink) {
        // Of 101 bytes announced, 50 are sent.
        size_t half = shared->size() / 2;
        if (offset < half) sink.write(shared->data() + offset, half - offset);
        return false;  // abandons the reply: the library closes the connection
    });
}

}  // namespace kylsim
