// Start-up prepares the process so that a file size limit (ulimit -f) fails a write with
// EFBIG, which its writer reports, instead of ending the program with SIGXFSZ.
#include "app/KylMgrAssistantApp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

TEST(KylMgrAssistantApp, AWritePastAFileSizeLimitFailsAndTheProcessGoesOn) {
    char dir[] = "/tmp/kylapp_fsize_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/big.bin";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        CKylMgrAssistantApp app;
        const char* const argv[] = {"kylmgrassistant", "--help"};
        app.InitInstance(2, argv);  // ends after the usage text, the process prepared
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string data(16384, 'x');
        ssize_t n = ::write(fd, data.data(), data.size());  // cut at the limit
        if (n >= 0) n = ::write(fd, data.data(), data.size());
        std::_Exit(n < 0 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::unlink(file.c_str());
    ::rmdir(dir);
}

}  // namespace
