/*
 * Checks the debug logger from two sides: it captures stderr around logging calls and compares the
 * text, and it feeds compiler-style signatures straight to QualifiedFunctionName to see what name
 * is left. The on/off setting belongs to the whole process, so an initializer turns logging on
 * before the tests start. The off state needs a second process: SilencedByEnvironment runs this
 * same binary again, filtered to DebugLogChild, and searches its output through a pipe.
 */
#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaptureStderr.h"

using namespace kyl;

namespace {

// CTest runs test binaries with KYLMA_DEBUG=0; these tests need the lines, and the setting
// is read once, so switch it on before any test runs. The child run below turns it off.
const bool g_debugForced = [] {
    // In the child run this variable is set, so the KYLMA_DEBUG=0 that the parent put in the
    // environment stays in force.
    if (!std::getenv("KYL_DEBUGLOG_CHILD")) ::setenv("KYLMA_DEBUG", "1", 1);
    return true;
}();

using kyltest::CaptureStderr;

// Gives the kernel's id of the calling thread, so an expected line must be built on the same
// thread that logged it.
std::string Tid() { return std::to_string(syscall(SYS_gettid)); }

}  // namespace

// Stands outside the unnamed namespace because the compiler would otherwise put that namespace in
// front of the class name, and the expected "CSample::Info" would no longer match.
struct CSample {
    // The caller learns the number of the line after the assignment, which is where the macro
    // stands. Nothing may be inserted between the two, here or in Error, or the expected header is
    // off.
    static void Info(int* line) {
        *line = __LINE__ + 1;
        KYL_LOG("value=%d %s", 42, "ok");
    }
    void Error(int* line) const {
        *line = __LINE__ + 1;
        KYL_ERR("failed (%s)\n", "x");
    }
};

namespace {

// The two kinds order their header differently: info lines start with the program tag and then the
// thread id, error lines start with the thread id and add [ERR].
TEST(DebugLog, BothLineFormats) {
    ASSERT_TRUE(g_debugForced);
    int line = 0;
    std::string out = CaptureStderr([&] { CSample::Info(&line); });
    EXPECT_EQ(out,
              "[KylMgrAssistant][tid" + Tid() + "][CSample::Info:" + std::to_string(line) + "]value=42 ok\n");
    CSample s;
    out = CaptureStderr([&] { s.Error(&line); });
    // A message that ends in a line break gets no second one.
    EXPECT_EQ(out, "[tid" + Tid() + "][KylMgrAssistant][ERR][" + "CSample::Error:" + std::to_string(line) +
                       "]failed (x)\n");
    // An empty message still gives a full line: the header and one line break.
    out = CaptureStderr([] { DebugLine(LogKind::info, "void F()", 7, "%s", ""); });
    EXPECT_EQ(out, "[KylMgrAssistant][tid" + Tid() + "][F:7]\n");
    // A null function name leaves the part before the colon empty, and a null format counts as an
    // empty message.
    out = CaptureStderr([] { DebugLine(LogKind::info, nullptr, 1, nullptr); });
    EXPECT_EQ(out, "[KylMgrAssistant][tid" + Tid() + "][:1]\n");
}

// Lengths on both sides of the limit: 4096 and 4097 characters come out whole, while 4098 and
// 10000 are both cut to 4097. The line break is added after the cut, so the longest line is the
// header plus 4098 characters.
TEST(DebugLog, MessageIsCutAt4097Characters) {
    for (size_t len : {4096u, 4097u, 4098u, 10000u}) {
        const std::string msg(len, 'm');
        std::string out =
            CaptureStderr([&] { DebugLine(LogKind::error, "void A::B()", 3, "%s", msg.c_str()); });
        const std::string head = "[tid" + Tid() + "][KylMgrAssistant][ERR][A::B:3]";
        ASSERT_EQ(out.compare(0, head.size(), head), 0);
        EXPECT_EQ(out.size(), head.size() + std::min<size_t>(len, 4097) + 1) << len;
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST(DebugLog, ConcurrentLinesStayWhole) {
    // The threads are joined inside the captured call, so all 800 lines are written before the
    // capture ends.
    std::string out = CaptureStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                // The thread number goes out as line number, as first digit of the message and as
                // repeated letter, so a line mixed from two threads contradicts itself.
                for (int i = 0; i < 200; ++i)
                    DebugLine(LogKind::info, "void T::Run()", t, "%d-%d-%s", t, i,
                              std::string(300, 'a' + t).c_str());
            });
        for (auto& th : threads) th.join();
    });
    // Each line: "[KylMgrAssistant][tid<n>][T::Run:<t>]<t>-<i>-" then 300 times the thread's letter.
    size_t count = 0, start = 0;
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        ASSERT_NE(nl, std::string::npos);
        const std::string line = out.substr(start, nl - start);
        start = nl + 1;
        ++count;
        size_t at = line.find("][T::Run:");
        // 21 is the length of "[KylMgrAssistant][tid".
        ASSERT_EQ(line.compare(0, 21, "[KylMgrAssistant][tid"), 0) << line.substr(0, 80);
        ASSERT_NE(at, std::string::npos) << line.substr(0, 80);
        // The marker "][T::Run:" is 9 characters long, so the thread digit follows at +9. At +10
        // come the closing bracket and the same digit again, now from the message. One character
        // is enough because t stays below 4.
        const char t = line[at + 9];
        ASSERT_EQ(line.compare(at + 10, 2, std::string("]") + t), 0) << line.substr(0, 80);
        // Thread 2, for example, must end in 300 times 'c'.
        const std::string tail(300, static_cast<char>('a' + (t - '0')));
        ASSERT_GE(line.size(), 301u);
        EXPECT_EQ(line.substr(line.size() - 301), "-" + tail);  // nothing of another line inside
    }
    EXPECT_EQ(count, 800u);
}

// Skipped in a normal run, where logging is on and the line would really be printed.
TEST(DebugLogChild, EmitOneLine) {
    if (!std::getenv("KYL_DEBUGLOG_CHILD")) GTEST_SKIP() << "runs only as the child of SilencedByEnvironment";
    KYL_ERR("should not appear");
}

TEST(DebugLog, SilencedByEnvironment) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child replaces itself with a fresh run of the binary, because a plain fork would inherit
    // a setting this process may already have read. Both variables are set before the exec, and
    // exit code 127 reports that the exec failed.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::setenv("KYLMA_DEBUG", "0", 1);
        ::setenv("KYL_DEBUGLOG_CHILD", "1", 1);
        ::execl("/proc/self/exe", "debuglog_test", "--gtest_filter=DebugLogChild.*", "--gtest_brief=1",
                nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so read returns 0 once the child is gone. The pipe
    // is emptied before waitpid, since a child blocked on a full pipe would never exit.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Missing text alone proves little: a child that never started would not print it either.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out.find("should not appear"), std::string::npos) << out;
}

// Return type, parameters, trailing qualifiers and template bindings are dropped. Blanks and
// parentheses inside template arguments must not end the name, and operators such as "<" or "()"
// must not be taken for brackets. A lambda is reduced to the function around it.
TEST(DebugLog, QualifiedFunctionNameShapes) {
    struct Case {
        const char* pretty;
        const char* name;
    };
    const Case cases[] = {
        // gcc
        {"void CFoo::Bar(int) const", "CFoo::Bar"},
        {"CFoo::CFoo()", "CFoo::CFoo"},
        {"CFoo::~CFoo()", "CFoo::~CFoo"},
        {"static void CFoo::Run(void*)", "CFoo::Run"},
        {"int main(int, char**)", "main"},
        {"int kyl::x::Free(const char*, ...)", "kyl::x::Free"},
        {"void {anonymous}::Helper()", "{anonymous}::Helper"},
        {"CFoo::Bar(int) const::<lambda(int)>", "CFoo::Bar"},
        {"main()::<lambda()>", "main"},
        {"std::vector<T> CTpl<T>::Get(U) [with U = double; T = int]", "CTpl<T>::Get"},
        {"std::map<int, std::pair<int, int> > CFoo::Map(std::function<void(int)>)", "CFoo::Map"},
        {"std::function<void(int)> CFoo::Callback()", "CFoo::Callback"},
        {"bool CFoo::operator<(const CFoo&) const", "CFoo::operator<"},
        {"CFoo& CFoo::operator<<(int)", "CFoo::operator<<"},
        {"int CFoo::operator>>(int)", "CFoo::operator>>"},
        {"bool CFoo::operator<=(int)", "CFoo::operator<="},
        {"void CFoo::operator()()", "CFoo::operator()"},
        {"int CFoo::operator[](int)", "CFoo::operator[]"},
        {"CFoo* CFoo::operator->()", "CFoo::operator->"},
        {"CFoo::operator bool() const", "CFoo::operator bool"},
        {"CFoo::operator std::vector<int>() const", "CFoo::operator std::vector<int>"},
        {"static void* CFoo::operator new(size_t)", "CFoo::operator new"},
        {"static void (* CFoo::GetCb())(int)", "CFoo::GetCb"},
        {"void CFoo::Myoperator(int)", "CFoo::Myoperator"},
        // clang
        {"CFoo &CFoo::operator<<(int)", "CFoo::operator<<"},
        {"CFoo *CFoo::operator->()", "CFoo::operator->"},
        {"auto CFoo::Bar(int)::(anonymous class)::operator()(int) const", "CFoo::Bar"},
        {"void (anonymous namespace)::Helper()", "(anonymous namespace)::Helper"},
        {"std::vector<T> CTpl<int>::Get(U) [T = int, U = double]", "CTpl<int>::Get"},
        {"static void (*CFoo::GetCb())(int)", "CFoo::GetCb"},
        {"std::vector<int> CFoo::operator vector() const", "CFoo::operator vector"},
        // odd input
        {"", ""},
        {"NoParens", "NoParens"},
        {"(((", "((("},  // unbalanced: kept whole, no overrun
        {"void f(", "f"},
        {"operator", "operator"},
    };
    for (const Case& c : cases) {
        char buf[128];
        EXPECT_STREQ(QualifiedFunctionName(c.pretty, buf, sizeof buf), c.name) << c.pretty;
    }
    // Five bytes hold four characters and the terminator, so "CFoo::Bar" is cut to "CFoo".
    char small[5];
    EXPECT_STREQ(QualifiedFunctionName("void CFoo::Bar()", small, sizeof small), "CFoo");
    EXPECT_STREQ(QualifiedFunctionName(nullptr, small, sizeof small), "");
    // Size 0 leaves no room even for a terminator, yet the result must still read as an empty
    // string.
    EXPECT_STREQ(QualifiedFunctionName("void f()", small, 0), "");
}

// Uses the running compiler's own signature text, so only the part of the name that does not
// depend on the compiler is compared.
TEST(DebugLog, RealPrettyFunctionNames) {
    struct CLocal {
        static std::string Name() {
            char buf[128];
            // The return type makes a std::string copy before buf goes out of scope.
            return QualifiedFunctionName(__PRETTY_FUNCTION__, buf, sizeof buf);
        }
    };
    // A local class, like a lambda, is named by the function it lives in.
    EXPECT_NE(CLocal::Name().find("RealPrettyFunctionNames_Test::TestBody"), std::string::npos)
        << CLocal::Name();
    auto lambda = [] {
        char buf[128];
        return std::string(QualifiedFunctionName(__PRETTY_FUNCTION__, buf, sizeof buf));
    };
    EXPECT_NE(lambda().find("TestBody"), std::string::npos) << lambda();
}

}  // namespace
