/*
 * Runs a child program that crashes on purpose, then checks the traces it leaves in an ErrorLog
 * folder. The fixture owns a temporary folder that is passed to the child, so the files of one run
 * can be found and deleted. The text report is cut into blocks and checked line by line; the
 * exception address read there is then compared with the instruction pointer in the binary dump.
 * The split of seconds into calendar fields is tested in this process against the C library. The
 * child tests are built only when KYL_CRASH_CHILD is defined, as the path of the child program.
 */
#include "app/CrashHandler.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the same environment, including a TZ setting on which the local time stamps depend.
extern char** environ;

namespace fs = std::filesystem;

namespace {

TEST(CrashTime, SplitMatchesTheCLibrary) {
    // The values sit on the edges of days, leap days and years. The negative ones need rounding
    // down: -1 is 23:59:59 on 1969-12-31, whereas plain integer division would give day 0 and
    // second -1.
    const int64_t cases[] = {0,
                             59,
                             86399,
                             86400,
                             951782400 /* 2000-02-29 */,
                             951868799,
                             1704067199,
                             1709164800 /* 2024-02-29 */,
                             1735689599 /* 2024-12-31 23:59:59 */,
                             1735689600,
                             4102444800 /* 2100-01-01 */,
                             -1,
                             -86401};
    for (int64_t s : cases) {
        KYLLOCALTIME t;
        SplitLocalSeconds(s, t);
        const time_t tt = static_cast<time_t>(s);
        // gmtime_r and not localtime_r, because s is taken as already local: a zone shift here
        // would spoil the comparison.
        std::tm ref{};
        ASSERT_NE(gmtime_r(&tt, &ref), nullptr);
        // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
        EXPECT_EQ(t.year, ref.tm_year + 1900) << s;
        EXPECT_EQ(t.month, ref.tm_mon + 1) << s;
        EXPECT_EQ(t.day, ref.tm_mday) << s;
        EXPECT_EQ(t.hour, ref.tm_hour) << s;
        EXPECT_EQ(t.minute, ref.tm_min) << s;
        EXPECT_EQ(t.second, ref.tm_sec) << s;
    }
}

#ifdef KYL_CRASH_CHILD

// One report block, line by line.
struct ReportBlock {
    // Held without their CR LF; the empty line that ends the block is not stored.
    std::vector<std::string> lines;
};

// A file that cannot be opened gives an empty string, so the failure shows up in the callers as
// zero blocks or as a dump that is too short.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits the monthly file into blocks; fails the test if any line lacks its CR LF.
std::vector<ReportBlock> SplitBlocks(const std::string& text) {
    std::vector<ReportBlock> blocks;
    ReportBlock current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find("\r\n", pos);
        EXPECT_NE(eol, std::string::npos) << "unterminated line at " << pos;
        // Without a terminator there is no next position to go on from; the failure is already
        // recorded, so stop.
        if (eol == std::string::npos) break;
        std::string line = text.substr(pos, eol - pos);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in: " << line;
        pos = eol + 2;
        // An empty line closes the block: "a", "b", "" gives one block of two lines. Two empty
        // lines in a row would add an empty block and upset the callers' block counts.
        if (line.empty()) {
            blocks.push_back(current);
            current = ReportBlock{};
        } else {
            current.lines.push_back(line);
        }
    }
    EXPECT_TRUE(current.lines.empty()) << "block without its closing empty line";
    return blocks;
}

// "YYYY/MM/DD-hh:mm:ss" at the start of text, exactly in that shape (checked by printing
// the fields back); the local time it names, or -1.
time_t ParseStamp(const std::string& text, std::string* compact = nullptr) {
    std::tm tm{};
    // sscanf alone is too lenient, since %2d also takes one digit. "2024/1/05-07:08:09.123" passes
    // here but prints back as "2024/01/05-07:08:09" and is refused below.
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d/%2d/%2d-%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon,
                                        &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
        return -1;
    }
    char back[64];
    std::snprintf(back, sizeof back, "%04d/%02d/%02d-%02d:%02d:%02d", tm.tm_year, tm.tm_mon, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (text.compare(0, 19, back) != 0) return -1;
    // The form used in file names: "2024/01/05-07:08:09" becomes "20240105-070809". It is written
    // only once the shape has been accepted; otherwise the caller's string stays as it was.
    if (compact) {
        std::snprintf(back, sizeof back, "%04d%02d%02d-%02d%02d%02d", tm.tm_year, tm.tm_mon, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        *compact = back;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Text after prefix, or "<no prefix>" so the next check fails visibly.
std::string After(const std::string& line, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "<no " + prefix + ">";
}

// With digits 0 any length but zero is accepted. Lower-case letters fail, because the report must
// use upper case.
bool IsHex(const std::string& s, size_t digits) {
    if (digits ? s.size() != digits : s.empty()) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Same shape as the stamps ParseStamp reads; used to compare a module file's modification time
// with its MapBuilt line.
std::string LocalStamp(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d-%H:%M:%S", &tm);
    return buf;
}

// Where the exception address is expected to lie. For unknown the report has a fixed name and a
// zero range, and no MapBuilt line.
enum class Module { none, self, libc, unknown };

struct CrashCase {
    // Passed to the child as its second argument. CheckDump also looks for "overflow" in it to
    // decide whether stack bytes are required.
    const char* mode;
    int signal;
    const char* flags;  // expected "ExceptionFlags" text, nullptr for any
    Module module;
};

// Reads a little-endian number from its highest byte down: 48 00 00 00 gives 0x48, which is 72.
// The cast stops a byte such as FF from being sign-extended over the whole result. at() throws if
// the field runs past the end, which fails the test instead of reading stray memory.
uint64_t Le(const std::string& s, size_t off, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(off + i));
    return v;
}

class CrashHandlerChild : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kyl_crash_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The final slash matters: "ErrorLog" is appended to this text directly.
        m_folder = std::string(tmpl) + "/";
        // The report and the dump's module list are compared with this path as text, so links and
        // relative parts have to be resolved first.
        m_child = fs::canonical(KYL_CRASH_CHILD).string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Runs the child; returns its wait status.
    int Run(const char* mode) {
        // argv needs writable char pointers, hence a copy of the folder that lives until the spawn
        // is done.
        std::string folder = m_folder;
        char* argv[] = {m_child.data(), folder.data(), const_cast<char*>(mode), nullptr};
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so 0 is the only success value.
        EXPECT_EQ(posix_spawn(&pid, m_child.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }

    std::vector<std::string> Files(const std::string& ext) {
        std::vector<std::string> out;
        // directory_iterator would throw on a missing folder; an empty list lets the caller's
        // count check report it instead.
        if (!fs::exists(m_folder + "ErrorLog")) return out;
        for (const auto& e : fs::directory_iterator(m_folder + "ErrorLog")) {
            if (e.path().extension() == ext) out.push_back(e.path().string());
        }
        return out;
    }

    // Checks one block line by line; returns the exception address it reports.
    uint64_t CheckBlock(const ReportBlock& b, const CrashCase& c, time_t before, time_t after,
                        std::string& crashStamp) {
        const std::vector<std::string>& l = b.lines;
        size_t i = 0;
        // Hands out the lines in order. Past the end it gives "<missing>", so a short block fails
        // its checks rather than being read out of bounds.
        auto next = [&]() -> std::string { return i < l.size() ? l[i++] : std::string("<missing>"); };

        std::string line = next();
        const std::string dump = After(line, "DUMP(1.0.0.1)-");
        const time_t crash = ParseStamp(dump, &crashStamp);
        EXPECT_NE(crash, -1) << line;
        // One second of slack on each side of the run, since the stamps carry whole seconds and
        // come from another process.
        EXPECT_GE(crash, before - 1);
        EXPECT_LE(crash, after + 1);
        // 19 characters of date and time, a dot and three digits make 23. ParseStamp looks only at
        // the first 19, so the rest is checked here.
        EXPECT_EQ(dump.size(), 23u) << line;
        EXPECT_TRUE(dump.size() == 23 && dump[19] == '.' && isdigit(dump[20]) && isdigit(dump[21]) &&
                    isdigit(dump[22]))
            << line;
        EXPECT_EQ(next(), "ModuleName:" + m_child);

        line = next();
        const std::string start = After(line, "StartTime-");
        EXPECT_EQ(start.size(), 19u) << line;
        const time_t started = ParseStamp(start);
        EXPECT_NE(started, -1) << line;
        EXPECT_GE(started, before - 1);
        EXPECT_LE(started, crash);

        line = next();
        uint64_t lo = 0, hi = 0;
        if (c.module == Module::unknown) {
            EXPECT_EQ(line, "ModuleLibrary:Unknown File");
            EXPECT_EQ(next(), "Adress:0x0000000000000000-0x0000000000000000");
        } else {
            const std::string lib = After(line, "ModuleLibrary:");
            if (c.module == Module::self) {
                EXPECT_EQ(lib, m_child);
            } else {
                // Matched by part of the file name, because the full name and folder of the C
                // library differ between systems.
                EXPECT_NE(fs::path(lib).filename().string().find("libc"), std::string::npos) << lib;
            }
            struct stat st {};
            EXPECT_EQ(stat(lib.c_str(), &st), 0) << lib;
            EXPECT_EQ(next(), "MapBuilt:" + LocalStamp(st.st_mtime));
            line = next();
            const std::string range = After(line, "Adress:0x");
            // 16 digits, "-0x" and 16 digits make 35 characters, with the second number at offset
            // 19. The length is tested first so that the substr calls stay in range.
            const bool ok = range.size() == 35 && range.compare(16, 3, "-0x") == 0 &&
                            IsHex(range.substr(0, 16), 16) && IsHex(range.substr(19), 16);
            EXPECT_TRUE(ok) << line;
            if (ok) {
                lo = std::stoull(range.substr(0, 16), nullptr, 16);
                hi = std::stoull(range.substr(19), nullptr, 16);
                EXPECT_LT(lo, hi);
            }
        }

        std::ostringstream code;
        // The signal number in hexadecimal without leading zeros: 11 is written as B.
        code << "ExceptionCode:0x" << std::uppercase << std::hex << c.signal;
        EXPECT_EQ(next(), code.str());
        line = next();
        // The text is the 32-bit pattern of the signal's code, so -6 appears as FFFFFFFA. Where
        // the code is not fixed, any hex number will do.
        if (c.flags) {
            EXPECT_EQ(line, std::string("ExceptionFlags:0x") + c.flags);
        } else {
            EXPECT_TRUE(IsHex(After(line, "ExceptionFlags:0x"), 0)) << line;
        }
        line = next();
        const std::string addr = After(line, "ExceptionAddress:0x");
        EXPECT_TRUE(IsHex(addr, 16)) << line;
        // stoull throws on text that is no number, so a malformed address becomes 0 and the
        // remaining checks still run.
        const uint64_t address = IsHex(addr, 16) ? std::stoull(addr, nullptr, 16) : 0;
        if (c.module != Module::unknown) {
            // The range is half open: lo belongs to the module, hi is the first address after it.
            EXPECT_GE(address, lo);
            EXPECT_LT(address, hi);
        }
        EXPECT_EQ(next(), "NumberParameters:0x0");
        // Lines are taken one at a time, so i equals the size only if the block holds exactly the
        // expected lines.
        EXPECT_EQ(i, l.size()) << "extra lines after the exception record";
        return address;
    }

    // Walks the dump's header and sections.
    void CheckDump(const std::string& path, const CrashCase& c, uint64_t reportedAddress) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Only the owner may read the dump, as it holds memory of the process.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string d = ReadFile(path);
        // The fixed header takes 72 bytes. Asserting this first keeps the header reads below
        // inside the file.
        ASSERT_GE(d.size(), 72u);
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end.
        EXPECT_EQ(d.substr(0, 8), std::string("KYLDUMP\0", 8));
        EXPECT_EQ(Le(d, 8, 4), 1u);
        ASSERT_EQ(Le(d, 12, 4), 72u);
        EXPECT_EQ(static_cast<int>(Le(d, 20, 4)), c.signal);
        EXPECT_GT(Le(d, 28, 4), 0u);  // pid
        const uint64_t ip = Le(d, 40, 8);
        const uint64_t sp = Le(d, 48, 8);
        EXPECT_EQ(ip, reportedAddress);
        EXPECT_NE(sp, 0u);

        std::vector<uint32_t> types;
        bool sawChild = false;
        bool sawStack = false;
        size_t off = 72;
        // A section has a 16-byte head, with its type at 0 and body length at 8, followed by the
        // body. A body of 184 bytes therefore moves off by 200.
        while (off + 16 <= d.size()) {
            const uint32_t type = static_cast<uint32_t>(Le(d, off, 4));
            const uint64_t len = Le(d, off + 8, 8);
            ASSERT_LE(off + 16 + len, d.size()) << "section " << type << " overruns the file";
            const std::string body = d.substr(off + 16, len);
            types.push_back(type);
            off += 16 + len;
            if (type == 0) break;
#if defined(__x86_64__)
            if (type == 1) {
                // 23 registers of 8 bytes in the order of the gregs array of ucontext, which puts
                // RSP at index 15 and RIP at 16. The layout differs on other processors, hence the
                // guard.
                ASSERT_EQ(len, 23u * 8);
                EXPECT_EQ(Le(body, 16 * 8, 8), ip);  // REG_RIP
                EXPECT_EQ(Le(body, 15 * 8, 8), sp);  // REG_RSP
            }
#endif
            if (type == 2) {
                ASSERT_GE(len, 8u);
                const uint64_t from = Le(body, 0, 8);
                // The first 8 bytes are the start address and the rest is the copied memory. A
                // length of exactly 8 means that no stack was captured; otherwise the copy must
                // include the byte at sp.
                if (len > 8) {
                    sawStack = true;
                    EXPECT_LE(from, sp);
                    EXPECT_GT(from + (len - 8), sp);
                }
            }
            if (type == 3) {
                // Pairs of stack pointer and instruction pointer, 16 bytes each. The first pair
                // must be the crash point itself.
                ASSERT_GE(len, 16u);
                EXPECT_EQ(len % 16, 0u);
                EXPECT_EQ(Le(body, 0, 8), sp);
                EXPECT_EQ(Le(body, 8, 8), ip);
            }
            if (type == 4) {
                size_t p = 0;
                // Each module entry has a 20-byte fixed part, start, end and name length, followed
                // by the name without a terminator. With a 30-character path the next entry begins
                // 50 bytes on.
                while (p + 20 <= body.size()) {
                    const uint64_t start = Le(body, p, 8), end = Le(body, p + 8, 8);
                    const size_t n = static_cast<size_t>(Le(body, p + 16, 4));
                    ASSERT_LE(p + 20 + n, body.size());
                    EXPECT_LT(start, end);
                    if (body.substr(p + 20, n) == m_child) sawChild = true;
                    p += 20 + n;
                }
                // Left-over bytes would mean a cut-off entry or a wrong name length.
                EXPECT_EQ(p, body.size());
            }
        }
        EXPECT_EQ(off, d.size()) << "bytes after the end section";
        // Each section must be present exactly once and in this order, with the end section last.
        EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 3, 4, 0}));
        EXPECT_TRUE(sawChild);
        // Both overflow modes are let off, since a stack pointer that has left the mapped stack
        // may leave nothing to copy.
        if (std::strstr(c.mode, "overflow") == nullptr) {
            EXPECT_TRUE(sawStack);
        }
    }

    std::string m_folder;
    std::string m_child;
};

// SEGV_MAPERR is 1, SEGV_ACCERR 2; abort() raises with SI_TKILL (-6).
const CrashCase kCases[] = {
    {"null", SIGSEGV, "1", Module::self},    {"abort", SIGABRT, "FFFFFFFA", Module::libc},
    {"data", SIGSEGV, "2", Module::unknown}, {"overflow", SIGSEGV, nullptr, Module::self},
    {"threads", SIGSEGV, "1", Module::self}, {"worker_overflow", SIGSEGV, nullptr, Module::self},
};

TEST_F(CrashHandlerChild, ReportAndDumpForEachKindOfCrash) {
    for (const CrashCase& c : kCases) {
        SCOPED_TRACE(c.mode);
        // The log is appended to, so files of the previous case would break the counts of one log,
        // one block and one dump.
        fs::remove_all(m_folder + "ErrorLog");
        const time_t before = time(nullptr);
        const int status = Run(c.mode);
        const time_t after = time(nullptr);
        // The handler must not swallow the crash: the parent still has to see death by the
        // original signal, not a normal exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::vector<std::string> logs = Files(".log");
        ASSERT_EQ(logs.size(), 1u);
        const std::vector<ReportBlock> blocks = SplitBlocks(ReadFile(logs[0]));
        ASSERT_EQ(blocks.size(), 1u) << "only the first crashing thread writes";
        std::string stamp;
        const uint64_t address = CheckBlock(blocks[0], c, before, after, stamp);
        // The log is named after the month, the first six characters of the stamp:
        // "20240105-070809" goes to "202401.log".
        EXPECT_EQ(fs::path(logs[0]).filename().string(), stamp.substr(0, 6) + ".log");

        const std::vector<std::string> dumps = Files(".dmp");
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(fs::path(dumps[0]).filename().string(), stamp + ".dmp");
        CheckDump(dumps[0], c, address);
    }
}

TEST_F(CrashHandlerChild, TwoCrashesAppendTwoBlocks) {
    const time_t before = time(nullptr);
    Run("null");
    Run("abort");
    const time_t after = time(nullptr);
    const std::vector<std::string> logs = Files(".log");
    // A month boundary between the two runs would rightly give two files.
    if (logs.size() == 2) GTEST_SKIP() << "the month changed between the two crashes";
    ASSERT_EQ(logs.size(), 1u);
    const std::vector<ReportBlock> blocks = SplitBlocks(ReadFile(logs[0]));
    ASSERT_EQ(blocks.size(), 2u);
    std::string stamp;
    // Rows 0 and 1 of kCases are "null" and "abort", in the order of the runs above; moving rows
    // in that table breaks this test.
    CheckBlock(blocks[0], kCases[0], before, after, stamp);
    CheckBlock(blocks[1], kCases[1], before, after, stamp);
}

#endif  // KYL_CRASH_CHILD

}  // namespace
