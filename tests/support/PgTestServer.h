#pragma once
// A private PostgreSQL server for tests: a cluster made with initdb in a temporary folder,
// listening on 127.0.0.1 at a free port (its socket in the same folder), password
// authentication over TCP. Run as root, the server runs as the unprivileged user "nobody"
// (setpriv), which owns the folder. Stop and Start again keep the data (a server that goes
// away mid-stream and comes back). Tests that need one call Shared() and skip when it is
// not Available(). Linux only; no libpq needed here (createdb and psql do the work).
#include <string>

namespace kyltest {

class CPgTestServer {
public:
    CPgTestServer() = default;
    ~CPgTestServer();
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // The folder of initdb, pg_ctl and postgres (the newest of /usr/lib/postgresql/*/bin),
    // "" when the server binaries are not installed.
    static std::string BinDir();
    // One server per test binary, made and started on first use, removed at exit.
    static CPgTestServer& Shared();

    // Makes the cluster (first call only) and starts the server. False with a reason.
    bool Start(std::string* error = nullptr);
    // A fast shutdown (immediate: as if the machine lost power); the data stays.
    bool Stop(bool immediate = false);
    bool Running() const { return m_running; }
    // Set after the first Start failed or the binaries are missing: why.
    const std::string& Problem() const { return m_problem; }

    // A new empty database owned by Account().
    bool CreateDatabase(const std::string& name, std::string* error = nullptr);
    // Runs SQL on a database through psql (ON_ERROR_STOP); output in *out.
    bool Sql(const std::string& database, const std::string& sql, std::string* out = nullptr);

    std::string Address() const { return "127.0.0.1"; }
    int Port() const { return m_port; }
    std::string Account() const { return "kyltest"; }
    std::string Password() const { return m_password; }
    std::string Folder() const { return m_dir; }
    // The server's own log file (what it wrote about connections and errors).
    std::string LogFile() const { return m_dir + "/server.log"; }

private:
    // Runs a program (as the unprivileged user when root); output into *out.
    int Run(const std::string& command, std::string* out = nullptr) const;

    std::string m_bin;
    std::string m_dir;
    std::string m_password;
    std::string m_problem;
    int m_port = 0;
    bool m_made = false;
    bool m_running = false;
};

}  // namespace kyltest
