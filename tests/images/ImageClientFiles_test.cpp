// The image clients' save and crop steps on real files, without a network.
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include "tests/support/TestFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/ImageFolders.h"
#include "images/KylMgrCarPlateClient.h"
#include "images/KylMgrUsrPhotoClient.h"
#include "images/PlateCrop.h"

namespace {

// The debug lines are part of what is checked here; the test runner silences them.
const bool g_debugLinesOn = [] { return setenv("KYLMA_DEBUG", "1", 1) == 0; }();

using kyltest::Exists;
using kyltest::ListFolder;
using kyltest::ReadFile;

// A plain JPEG of the given size: left half dark, right half light.
std::vector<uint8_t> MakeJpeg(int w, int h) {
    PLATEIMAGE img;
    img.width = w;
    img.height = h;
    img.components = 3;
    // The cast makes the product a size_t instead of an int. A 200 by 100 picture takes 60000
    // bytes.
    img.pixels.resize(static_cast<size_t>(w) * h * 3);
    // Rows lie top down without padding, so pixel x=100, y=1 of a 200 wide picture starts at byte
    // (200+100)*3 = 900. Columns 0 to 99 get 20 and columns 100 to 199 get 230, the same in all
    // three channels, which makes plain greys.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.pixels[(static_cast<size_t>(y) * w + x) * 3 + c] = x < w / 2 ? 20 : 230;
    std::vector<uint8_t> jpeg;
    // This is EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so
    // only compile in void functions.
    EXPECT_TRUE(EncodePlateJpeg(img, jpeg));
    return jpeg;
}

// Parses the JPEG header only, without decoding pixels. When it returns false, w and h must not be
// used.
bool JpegSize(const uint8_t* data, size_t size, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    const bool ok = tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &sub, &cs) == 0;
    // The result is kept in ok first, so the handle is released whether or not the header could be
    // read.
    tjDestroy(tj);
    return ok;
}

// Gives each test its own temporary folder tree and two initialised but not started clients on one
// host. The tests can then call the save and crop steps directly, with no download behind them.
class ImageClientFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/kylimgXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        ASSERT_EQ(mkdir((m_root + "/User").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root + "/Snap").c_str(), 0755), 0);
        // The base folders must be set before Initial, which prepares the host's folder below
        // them.
        SetImageBaseFolders(m_root + "/User/", m_root + "/Snap/");
        KYLHOSTCONNINFO info;
        info.HostName = "Host A";
        // A fixed GUID lets the expected folder names be written out by hand.
        ASSERT_TRUE(kyl::GuidFromString("0123ABCD-4567-89AB-CDEF-0123456789AB", info.HostGUID));
        info.Address = "127.0.0.1";
        info.wWebPort = 9;  // nothing is sent here
        m_host.SetConnInfo(info);
        ASSERT_TRUE(m_photo.Initial(&m_host, &m_photoCallback));
        ASSERT_TRUE(m_plate.Initial(&m_host, &m_plateCallback));
        m_photoFolder = m_root + "/User/0123ABCD-4567-89AB-CDEF-0123456789AB";
        m_snapFolder = m_root + "/Snap/0123ABCD-4567-89AB-CDEF-0123456789AB";
    }

    // Both clients are shut down before the base folders are reset and the tree is deleted, so
    // neither still works in a folder that is going away.
    void TearDown() override {
        m_photo.Uninitial();
        m_plate.Uninitial();
        SetImageBaseFolders("", "");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }

    std::string m_root, m_photoFolder, m_snapFolder;
    // The clients are handed the addresses of the host and the callbacks. Members are destroyed in
    // reverse order of declaration, so these must stay declared before the clients to outlive
    // them.
    KYLHOSTDATA m_host;
    CKylMgrUsrPhotoClientCallback m_photoCallback;
    CKylMgrCarPlateClientCallback m_plateCallback;
    CKylMgrUsrPhotoClient m_photo;
    CKylMgrCarPlateClient m_plate;
};

// A repeated Initial on a ready client reports success but must not add a second slot to the pool.
// A null host or a null callback is refused and leaves the client uninitialised.
TEST_F(ImageClientFilesTest, InitialPreparesTheHostFoldersOnce) {
    EXPECT_EQ(m_photo.GetFolder(), m_photoFolder);
    EXPECT_EQ(m_plate.GetFolder(), m_snapFolder);
    EXPECT_TRUE(Exists(m_photoFolder));
    EXPECT_TRUE(Exists(m_snapFolder));
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 1u);
    EXPECT_TRUE(m_photo.Initial(&m_host, &m_photoCallback));  // already initialised
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 1u);

    CKylMgrUsrPhotoClient other;
    EXPECT_FALSE(other.Initial(nullptr, &m_photoCallback));
    EXPECT_FALSE(other.Initial(&m_host, nullptr));
    EXPECT_FALSE(other.IsInitialisedClient());
}

TEST_F(ImageClientFilesTest, PhotoNamesAreSavedUnderTheirLastComponentOnly) {
    struct Case {
        std::string name;
        std::string savedAs;  // empty: refused
    };
    // Both slash and backslash count as separators, so "..\..\win.jpg" ends up as win.jpg. A name
    // is refused when what follows the last separator is empty, "." or "..".
    const Case cases[] = {
        {"ch_1.jpg", "ch_1.jpg"},
        {"photos/2024/ch_2.jpg", "ch_2.jpg"},
        {"../../../escape.jpg", "escape.jpg"},
        {"..\\..\\win.jpg", "win.jpg"},
        {"/etc/passwd", "passwd"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"dir/", ""},
        {"", ""},
    };
    // The space after \xD8 ends the hex escape; a hex digit in its place would be read as part of
    // it. The text between the JPEG markers is no picture, so the save must not depend on decoding
    // it.
    const std::string bytes = "\xFF\xD8 photo bytes \xFF\xD9";
    for (const Case& c : cases) {
        SNAPSHOTINFO slot;
        slot.imageName = c.name;
        // A refused save has to clear the path, so that a reused slot can't point at an earlier
        // file.
        slot.filePath = "stale";
        const bool ok = m_photo.SaveUsrPhoto(bytes.data(), bytes.size(), &slot);
        EXPECT_EQ(ok, !c.savedAs.empty()) << c.name;
        if (ok) {
            EXPECT_EQ(slot.filePath, m_photoFolder + "/" + c.savedAs) << c.name;
            EXPECT_EQ(ReadFile(slot.filePath), bytes) << c.name;
        } else {
            EXPECT_TRUE(slot.filePath.empty()) << c.name;
        }
    }
    // The whole listing is compared, so one extra file fails the test as surely as a missing one.
    EXPECT_EQ(ListFolder(m_photoFolder),
              (std::vector<std::string>{"ch_1.jpg", "ch_2.jpg", "escape.jpg", "passwd", "win.jpg"}));
    // Nothing landed beside or above the host's folder.
    EXPECT_EQ(ListFolder(m_root), (std::vector<std::string>{"Snap", "User"}));
    EXPECT_EQ(ListFolder(m_root + "/User"),
              (std::vector<std::string>{"0123ABCD-4567-89AB-CDEF-0123456789AB"}));
}

TEST_F(ImageClientFilesTest, PhotoSaveOverwritesAndRefusesMissingInput) {
    SNAPSHOTINFO slot;
    slot.imageName = "ch_9.jpg";
    ASSERT_TRUE(m_photo.SaveUsrPhoto("first, longer content", 21, &slot));
    // The second content is shorter on purpose. Writing its 6 bytes over the old 21 without
    // truncating would leave "second longer content".
    ASSERT_TRUE(m_photo.SaveUsrPhoto("second", 6, &slot));
    EXPECT_EQ(ReadFile(m_photoFolder + "/ch_9.jpg"), "second");

    // The slot still names ch_9.jpg, so a call that wrongly went through would show up in that
    // file or its folder.
    EXPECT_FALSE(m_photo.SaveUsrPhoto(nullptr, 6, &slot));
    EXPECT_FALSE(m_photo.SaveUsrPhoto("x", 0, &slot));
    EXPECT_FALSE(m_photo.SaveUsrPhoto("x", 1, nullptr));
    EXPECT_FALSE(m_plate.SaveSnapshot(nullptr, 6, &slot));
    EXPECT_FALSE(m_plate.SaveSnapshot("x", 0, &slot));
    // The refused calls left the saved file alone.
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"ch_9.jpg"});
}

TEST_F(ImageClientFilesTest, UnwritableTargetIsRetriedThenGivenUpWithoutLeftovers) {
    // A folder where the file should go makes every write attempt fail.
    ASSERT_EQ(mkdir((m_photoFolder + "/blocked.jpg").c_str(), 0755), 0);
    // A folder can't be opened for writing even by root, whereas a read-only permission would not
    // stop a test run as root.
    ASSERT_EQ(mkdir((m_snapFolder + "/blocked.jpg").c_str(), 0755), 0);
    SNAPSHOTINFO slot;
    slot.imageName = "blocked.jpg";
    // The number of attempts isn't returned by the calls, so it is counted from the failure lines
    // on stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_photo.SaveUsrPhoto("abc", 3, &slot));
    EXPECT_FALSE(m_plate.SaveSnapshot("abc", 3, &slot));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slot.filePath.empty());

    // Ten attempts for a photo, one for a snapshot.
    size_t photoFails = 0;
    // Searching on from p + 1 steps past the match just counted; starting again at p would find it
    // forever.
    for (size_t p = err.find("Open " + m_photoFolder + "/blocked.jpg Fail!"); p != std::string::npos;
         p = err.find("Open " + m_photoFolder + "/blocked.jpg Fail!", p + 1))
        ++photoFails;
    EXPECT_EQ(photoFails, 10u);
    EXPECT_NE(err.find("[ERR][CKylMgrCarPlateClient::SaveSnapshot:"), std::string::npos) << err;
    // The listing holds just the blocking folder itself, so the failed attempts left no partial or
    // temporary file.
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"blocked.jpg"});
    EXPECT_EQ(ListFolder(m_snapFolder), std::vector<std::string>{"blocked.jpg"});
}

TEST_F(ImageClientFilesTest, RequestsAreRefusedWhileStoppedOrWithoutAName) {
    KYLACCESSLOG access;
    access.log_id = 1;
    access.ch_photo = "ch_1.jpg";
    KYLLPRLOG lpr;
    lpr.log_id = 1;
    lpr.log_snapshot1 = "s0_lpr_1_1.jpg";
    // Both logs carry an image name here, so being stopped is the only reason left to refuse them.
    EXPECT_FALSE(m_photo.GetUsrPhoto(access));  // not started
    EXPECT_FALSE(m_plate.GetCarPlateImage(lpr));
    EXPECT_EQ(m_photo.GetSlotsInUse(), 0u);
    EXPECT_EQ(m_plate.GetSlotsInUse(), 0u);

    m_photo.Start();
    m_plate.Start();
    // Now the clients run and the names are empty, which isolates the other reason for a refusal.
    access.ch_photo.clear();
    lpr.log_snapshot1.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_photo.GetUsrPhoto(access));
    EXPECT_FALSE(m_plate.GetCarPlateImage(lpr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ERR][CKylMgrUsrPhotoClient::GetUsrPhoto:"), std::string::npos) << err;
    EXPECT_NE(err.find("Access Log {ch_photo} Empty!"), std::string::npos) << err;
    EXPECT_NE(err.find("[ERR][CKylMgrCarPlateClient::GetCarPlateImage:"), std::string::npos) << err;
    EXPECT_NE(err.find("LPR Log {log_snapshot1} Empty!"), std::string::npos) << err;
    // The empty name is caught before a slot is taken, so nothing has to be given back.
    EXPECT_EQ(m_photo.GetSlotsInUse(), 0u);
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 1u);

    m_photo.Pause();
    // The name is valid again, so this refusal comes from Pause alone.
    access.ch_photo = "ch_1.jpg";
    EXPECT_FALSE(m_photo.GetUsrPhoto(access));
    EXPECT_EQ(m_photo.GetSlotsInUse(), 0u);
}

TEST_F(ImageClientFilesTest, PlateCropFromTheSavedSnapshot) {
    const std::vector<uint8_t> snap = MakeJpeg(200, 100);
    struct Case {
        int left, right, top, bottom;
        int wantW, wantH;  // 0: refused
        const char* line;  // expected failure line, if refused
    };
    // The edges are thousandths of the snapshot's size. On 200 by 100 pixels, 250 to 750 across is
    // 50 to 150, so 100 wide, and 200 to 800 down is 20 to 80, so 60 high. In the third case 900
    // to 1200 is 180 to 240: 20 columns of picture and 40 beyond it. An edge of -1 rounds to 0 and
    // leaves an empty rectangle, and 600 to 400 is reversed.
    const Case cases[] = {
        {250, 750, 200, 800, 100, 60, nullptr},
        {0, 1000, 0, 1000, 200, 100, nullptr},
        {900, 1200, 0, 500, 60, 50, nullptr},  // partly outside: the rest is black
        {-1, -1, -1, -1, 0, 0, "imgCarPlate Image Creat Fail! (0,0,0,0)"},
        {600, 400, 0, 500, 0, 0, "imgCarPlate Image Creat Fail! (120,80,0,50)"},
        // Wider than the snapshot itself: refused rather than allocated.
        {0, 2500, 0, 500, 0, 0, "imgCarPlate Image Creat Fail! (0,500,0,50)"},
        {0, 500, -5000, 5000, 0, 0, "imgCarPlate Image Creat Fail! (0,100,-500,500)"},
    };
    for (const Case& c : cases) {
        SNAPSHOTINFO slot;
        slot.imageName = "s0_lpr_1_1.jpg";
        slot.left = c.left;
        slot.right = c.right;
        slot.top = c.top;
        slot.bottom = c.bottom;
        // Saving fills in slot.filePath, and the crop loads the snapshot from that path, so the
        // save has to come first.
        ASSERT_TRUE(m_plate.SaveSnapshot(reinterpret_cast<const char*>(snap.data()), snap.size(), &slot));
        std::vector<uint8_t> buffer;
        uint32_t length = 0;
        testing::internal::CaptureStderr();
        const bool ok = m_plate.GetCarPlateImg(&slot, buffer, length);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(ok, c.wantW > 0) << c.left << "," << c.right << " " << err;
        if (ok) {
            // The buffer is longer than the JPEG by a fixed slack of zero bytes. The picture's
            // size is length, not buffer.size().
            ASSERT_EQ(buffer.size(), length + CKylMgrCarPlateClient::kPlateBufferSlack);
            EXPECT_EQ(buffer[0], 0xFF);
            EXPECT_EQ(buffer[1], 0xD8);
            for (size_t i = length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << i;
            int w = 0, h = 0;
            ASSERT_TRUE(JpegSize(buffer.data(), length, w, h));
            EXPECT_EQ(w, c.wantW);
            EXPECT_EQ(h, c.wantH);
        } else {
            EXPECT_NE(err.find("[ERR][CKylMgrCarPlateClient::GetCarPlateImg:"), std::string::npos) << err;
            // c.line is null for the accepted cases, so it may only be read in this branch.
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
            // A refused crop hands back no bytes and a zero length, so a caller can't pick up a
            // partial plate.
            EXPECT_TRUE(buffer.empty());
            EXPECT_EQ(length, 0u);
        }
    }
}

TEST_F(ImageClientFilesTest, PlateCropOfAMissingOrBrokenSnapshotFails) {
    SNAPSHOTINFO slot;
    slot.left = 0;
    slot.right = 500;
    slot.top = 0;
    slot.bottom = 500;
    slot.filePath = m_snapFolder + "/never-saved.jpg";
    std::vector<uint8_t> buffer;
    uint32_t length = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_plate.GetCarPlateImg(&slot, buffer, length));
    slot.filePath = m_snapFolder;  // a folder is no snapshot either
    EXPECT_FALSE(m_plate.GetCarPlateImg(&slot, buffer, length));
    slot.imageName = "broken.jpg";
    // The save takes any bytes, and it replaces slot.filePath with a real file. The next failure
    // therefore comes from decoding and not from a missing path.
    ASSERT_TRUE(m_plate.SaveSnapshot("not a jpeg", 10, &slot));
    EXPECT_FALSE(m_plate.GetCarPlateImg(&slot, buffer, length));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Snapshot Filepath Not Exist!"), std::string::npos) << err;
    EXPECT_NE(err.find("ImgSnapshot Load Fail! " + m_snapFolder + "/broken.jpg"), std::string::npos) << err;
}

}  // namespace
