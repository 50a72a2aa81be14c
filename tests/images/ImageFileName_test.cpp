/*
 * Pins how an image name turns into a local path. LocalImageFileName keeps what follows the last
 * slash or backslash, and gives an empty string for ".", "..", nothing after the separator, or an
 * embedded NUL. ImageFilePath joins the result to the host's folder and passes the empty string
 * on.
 */
#include "images/ImageFileName.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageFileName, LastComponentOnly) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"x.jpg", "x.jpg"},
        {"../x.jpg", "x.jpg"},
        {"a/b/c.jpg", "c.jpg"},
        {"/etc/passwd", "passwd"},
        {"x\\y.jpg", "y.jpg"},  // Windows servers may send backslash paths
        {"..\\..\\evil.jpg", "evil.jpg"},
        {"C:\\snap\\2024\\p.jpg", "p.jpg"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"a/", ""},
        {"a/..", ""},
        {"a\\.", ""},
        {"...", "..."},  // an ordinary, if odd, file name
        {".hidden.jpg", ".hidden.jpg"},
        {std::string("a.jpg\0/../b", 11), ""},
    };
    // The NUL case gives its length, 11, explicitly; built from a plain literal, the string would
    // end at "a.jpg".
    for (const Case& c : cases) EXPECT_EQ(LocalImageFileName(c.in), c.want) << c.in;
}

TEST(ImageFileName, PathStaysInTheHostFolder) {
    kyl::GUID g;
    ASSERT_TRUE(kyl::GuidFromString("0123abcd-4567-89ab-cdef-0123456789ab", g));
    const std::string folder = HostImageFolder("/data/KylMgrAssistant/Photo/User/", g);
    EXPECT_EQ(folder, "/data/KylMgrAssistant/Photo/User/0123ABCD-4567-89AB-CDEF-0123456789AB");
    EXPECT_EQ(ImageFilePath(folder, "../../x.jpg"), folder + "/x.jpg");
    EXPECT_EQ(ImageFilePath(folder, ".."), "");
    EXPECT_EQ(ImageFilePath(folder, ""), "");
}

}  // namespace
