#include "tests/support/PgTestServer.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace kyltest {

namespace {

// Used both for chown and for setpriv in Run: the files must belong to the same user the tools run
// as.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // The port stays 0, which makes the kernel pick a free one; getsockname then reads it back.
    // The socket is closed again so that the server can bind the port. Returns 0 on failure.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Single quotes for the shell.
std::string Quote(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string CPgTestServer::BinDir() {
    glob_t g {};
    std::vector<std::string> dirs;
    if (::glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) dirs.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    // The newest major version: compare the number, not the text ("9" < "15").
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        // 20 is the length of "/usr/lib/postgresql/"; atoi then stops at the next slash, so
        // "15/bin/postgres" compares as 15.
        return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
    });
    // From the newest down, so a version without initdb or pg_ctl gives way to an older complete
    // one.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        const std::string bin = it->substr(0, it->size() - std::string("/postgres").size());
        if (::access((bin + "/initdb").c_str(), X_OK) == 0 && ::access((bin + "/pg_ctl").c_str(), X_OK) == 0)
            return bin;
    }
    return {};
}

// Start is tried once per process, on the first call. After a failure later calls return the same
// stopped server without another try, so tests have to check that it runs.
CPgTestServer& CPgTestServer::Shared() {
    static CPgTestServer server;
    static const bool started = [] {
        std::string error;
        if (!server.Start(&error)) std::fprintf(stderr, "PostgreSQL test server: %s\n", error.c_str());
        return true;
    }();
    (void)started;
    return server;
}

CPgTestServer::~CPgTestServer() {
    if (m_running) Stop();
    if (!m_dir.empty()) {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

// Returns the exit status, or -1 when the shell cannot be started or is ended by a signal. `out`
// receives standard output and error together, also on failure. The command must be a single
// program call, since the setpriv prefix and the redirection would not cover a whole list.
int CPgTestServer::Run(const std::string& command, std::string* out) const {
    std::string line = command;
    // The server refuses to run as root; so do its tools, for the same reason.
    if (::geteuid() == 0)
        line = "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNogroup) +
               " --clear-groups env HOME=" + Quote(m_dir) + " " + line;
    // The tools read their working folder; the test's own may be closed to that user.
    line = "cd " + Quote(m_dir.empty() ? std::string("/tmp") : m_dir) + " && " + line + " 2>&1";
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CPgTestServer::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        m_problem = why;
        if (error) *error = why;
        return false;
    };
    if (m_running) return true;
    if (m_bin.empty()) m_bin = BinDir();
    if (m_bin.empty())
        return fail("PostgreSQL server binaries not found in /usr/lib/postgresql/*/bin (install postgresql)");
    // Only a finished initdb sets m_made, so restarts skip this block and keep the port and
    // password clients already hold.
    if (!m_made) {
        char dir[] = "/tmp/kylpgXXXXXX";
        if (!::mkdtemp(dir)) return fail("cannot make a temporary folder");
        m_dir = dir;
        // mkdtemp opens the folder to its creator alone; as root, the tools' user could not enter
        // it without this.
        if (::geteuid() == 0 && ::chown(m_dir.c_str(), kNobody, kNogroup) != 0)
            return fail("cannot hand " + m_dir + " to the unprivileged user");
        std::random_device rd;
        m_password = "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
        {
            // The block closes the stream, so the password is on disk before initdb reads it.
            std::ofstream pw(m_dir + "/pwfile");
            pw << m_password << "\n";
        }
        ::chmod((m_dir + "/pwfile").c_str(), 0600);
        if (::geteuid() == 0 && ::chown((m_dir + "/pwfile").c_str(), kNobody, kNogroup) != 0)
            return fail("cannot hand the password file to the unprivileged user");
        std::string out;
        // Socket logins need no password, so the other methods pass none; TCP logins need
        // m_password.
        if (Run(Quote(m_bin + "/initdb") + " -D " + Quote(m_dir + "/data") + " -U " + Account() +
                    " --pwfile=" + Quote(m_dir + "/pwfile") +
                    " -A scram-sha-256 --auth-local=trust -E UTF8 --locale=C --no-sync --no-instructions",
                &out) != 0)
            return fail("initdb failed: " + out);
        std::filesystem::remove(m_dir + "/pwfile");
        m_made = true;
        m_port = FreePort();
    }
    std::string out;
    // -k puts the socket in this server's own folder, where createdb and psql look for it.
    // fsync=off trades durability for speed, acceptable for data that is thrown away.
    const std::string options = "-p " + std::to_string(m_port) + " -k " + m_dir +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=40";
    // -l is needed: without a log file the server would inherit Run's pipe and its read would not
    // end. -w waits up to 60 seconds until the server accepts connections.
    if (Run(Quote(m_bin + "/pg_ctl") + " -D " + Quote(m_dir + "/data") + " -l " + Quote(LogFile()) +
                " -w -t 60 -o " + Quote(options) + " start",
            &out) != 0)
        return fail("pg_ctl start failed: " + out);
    m_running = true;
    return true;
}

// Immediate mode ends the server without a clean shutdown, like a crash, and the next Start goes
// through recovery; fast mode disconnects clients and shuts down cleanly. If stopping fails,
// m_running stays true and the destructor tries again.
bool CPgTestServer::Stop(bool immediate) {
    if (!m_running) return true;
    std::string out;
    const bool ok = Run(Quote(m_bin + "/pg_ctl") + " -D " + Quote(m_dir + "/data") + " -w -t 60 -m " +
                            (immediate ? "immediate" : "fast") + " stop",
                        &out) == 0;
    if (ok) m_running = false;
    return ok;
}

bool CPgTestServer::CreateDatabase(const std::string& name, std::string* error) {
    std::string out;
    // A host that begins with a slash is taken as a socket folder, not a name to look up.
    const bool ok = Run(Quote(m_bin + "/createdb") + " -h " + Quote(m_dir) + " -p " + std::to_string(m_port) +
                            " -U " + Account() + " -O " + Account() + " " + Quote(name),
                        &out) == 0;
    if (!ok && error) *error = out;
    return ok;
}

bool CPgTestServer::Sql(const std::string& database, const std::string& sql, std::string* out) {
    // -A and -t leave bare rows with columns split by "|"; -X ignores the user's psqlrc, which
    // could change that. On an SQL error the result is false and `out` holds the message.
    return Run(Quote(m_bin + "/psql") + " -X -q -A -t -v ON_ERROR_STOP=1 -h " + Quote(m_dir) + " -p " +
                   std::to_string(m_port) + " -U " + Account() + " -d " + Quote(database) + " -c " + Quote(sql),
               out) == 0;
}

}  // namespace kyltest
