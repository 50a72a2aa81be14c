// Photo and snapshot files are replaced whole or not at all; a write that cannot go through
// says why and leaves the old file.
#include "images/ImageFileWrite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ImageFileWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kylimgwrite.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/photo.jpg";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Contents() const {
        std::ifstream f(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    size_t Files() const { return size_t(std::distance(fs::directory_iterator(m_dir), {})); }

    std::string m_dir, m_path;
};

TEST_F(ImageFileWriteTest, ReplacesTheFileWhole) {
    ASSERT_TRUE(WriteImageFileReplacing(m_path, "first", 5));
    ASSERT_TRUE(WriteImageFileReplacing(m_path, "second", 6));
    EXPECT_EQ(Contents(), "second");
    EXPECT_EQ(Files(), 1u);
}

TEST_F(ImageFileWriteTest, AWriteThatCannotGoThroughKeepsTheOldFileAndSaysWhy) {
    ASSERT_TRUE(WriteImageFileReplacing(m_path, "old", 3));
    // A file size limit, as a full disk would: in a child, since it holds for the process.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(16384, 'j');
        const bool wrote = WriteImageFileReplacing(m_path, big.data(), big.size());
        std::_Exit(wrote ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(), "old");
    EXPECT_EQ(Files(), 1u);

    errno = 0;
    EXPECT_FALSE(WriteImageFileReplacing(m_dir + "/gone/photo.jpg", "x", 1));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
