#include "app/ChildProcessJob.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

// A child that waits for a signal without exec'ing, so the parent may move it into a
// group at any time (setpgid fails once a child has exec'd).
pid_t StartSleeper() {
    pid_t pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    return pid;
}

TEST(ChildProcessJob, CloseKillsEveryChildInTheGroup) {
    CChildProcessJob job;
    ASSERT_TRUE(job.Create());
    EXPECT_FALSE(job.Create());
    const pid_t a = StartSleeper();
    const pid_t b = StartSleeper();
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_TRUE(job.AddProcess(a));
    ASSERT_TRUE(job.AddProcess(b));
    EXPECT_EQ(job.GetGroupId(), a);

    job.Close();
    EXPECT_FALSE(job.IsOpen());
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
}

TEST(ChildProcessJob, NewGroupOnceTheOldOneHasEmptied) {
    CChildProcessJob job;
    ASSERT_TRUE(job.Create());
    const pid_t a = StartSleeper();
    ASSERT_TRUE(job.AddProcess(a));
    kill(a, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(a, &status, 0), a);
    // The old group id is free for reuse now; the next child leads a group of its own.
    const pid_t b = StartSleeper();
    ASSERT_TRUE(job.AddProcess(b));
    EXPECT_EQ(job.GetGroupId(), b);
    job.Close();
    ASSERT_EQ(waitpid(b, &status, 0), b);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(ChildProcessJob, RefusesChildrenWhenClosed) {
    CChildProcessJob job;
    EXPECT_FALSE(job.AddProcess(getpid()));
    ASSERT_TRUE(job.Create());
    job.Close();
    EXPECT_FALSE(job.AddProcess(getpid()));
}

}  // namespace
