// The user photo and car plate clients against the simulated server and a scripted one,
// over loopback: files in the host's folders, plates that match the server's picture,
// failed downloads retried, and nothing written outside the host's folder.
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include "tests/support/TestFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "images/ImageFileName.h"
#include "images/ImageFolders.h"
#include "images/ImageLimits.h"
#include "images/KylMgrCarPlateClient.h"
#include "images/KylMgrUsrPhotoClient.h"
#include "images/PlateCrop.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tools/kylweb-sim/ImageStore.h"
#include "tools/kylweb-sim/Simulator.h"
#include "webclient/KylMgrWebClient.h"

namespace {

// Tests the condition before the clock, so one that already holds returns true even with a timeout
// of 0. It then polls every 10 ms on the calling thread. The steady clock keeps a change of wall
// time from stretching or cutting the wait.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using kyltest::Exists;
using kyltest::ListFolder;
using kyltest::ReadFile;

// Reads the header first because the buffer must be sized before pixels are decoded; w and h are
// outputs filled from that header. With pitch 0 the rows are packed without padding, so pixel (x,
// y) starts at byte (y * w + x) * 3. When false is returned, the contents of rgb mean nothing.
bool DecodeRgb(const std::vector<uint8_t>& jpeg, int& w, int& h, std::vector<uint8_t>& rgb) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    bool ok =
        tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub, &cs) == 0;
    if (ok) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        ok = tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), w, 0, h,
                           TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}

struct PhotoRecord {
    kyl::GUID hostGuid;
    std::string hostName, address, filePath, imageName, contents;
    int32_t logId = -1;
};

// snapshotExisted has to be noted during the callback: the tests expect the snapshot file to be
// gone soon afterwards, so asking later would prove nothing.
struct PlateRecord {
    std::string hostName, imageName, snapshotPath;
    int32_t logId = -1;
    bool snapshotExisted = false;
    std::vector<uint8_t> jpeg;
};

// Keeps a copy of everything the clients hand over; the slot is only valid during the call.
class RecordingCallbacks : public CKylMgrUsrPhotoClientCallback, public CKylMgrCarPlateClientCallback {
public:
    // The file is read before the lock is taken, so a test thread polling PhotoCount() does not
    // wait for the disk. The record is pushed when complete, so whoever sees the new count also
    // sees every field.
    int32_t OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                       SNAPSHOTINFO* slot) override {
        PhotoRecord r{hostGuid,       hostName,        address,
                      slot->filePath, slot->imageName, ReadFile(slot->filePath),
                      slot->logId};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_photos.push_back(std::move(r));
        return 0;
    }

    // Copies length bytes out of the client's buffer, so the record does not depend on how long
    // that buffer lives. As with photos, the file check runs outside the lock.
    int32_t OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address, SNAPSHOTINFO* slot,
                       const uint8_t* jpeg, uint32_t length) override {
        PlateRecord r{hostName,    slot->imageName,        slot->filePath,
                      slot->logId, Exists(slot->filePath), std::vector<uint8_t>(jpeg, jpeg + length)};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plates.push_back(std::move(r));
        return 0;
    }

    // Returns a copy made under the lock, so a test can walk the list while a client thread is
    // still appending to the original.
    std::vector<PhotoRecord> Photos() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_photos;
    }
    std::vector<PlateRecord> Plates() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_plates;
    }
    // Counts through Photos(), which takes the lock. Locking here as well would deadlock, since
    // std::mutex is not recursive.
    size_t PhotoCount() { return Photos().size(); }
    size_t PlateCount() { return Plates().size(); }

private:
    std::mutex m_mutex;
    std::vector<PhotoRecord> m_photos;  // guarded by m_mutex
    std::vector<PlateRecord> m_plates;  // guarded by m_mutex
};

// Logs in on behalf of the session and fetches logs the way the log client does.
class SessionClient : public CKylMgrWebClient {
public:
    // Holds the latest answer only: each GETLOGS reply replaces the list, it does not add to it.
    KYLLOGLIST logs;

protected:
    // data is cast only for the log action, as other actions may bring another type or null. Every
    // action is answered with 1, also those ignored here.
    int OnKylMgrWebClient_Command(int32_t action, void* data) override {
        if (action == KYLWEBACT_ID_GETLOGS && data) logs = *static_cast<KYLLOGLIST*>(data);
        return 1;
    }
};

// Each test gets its own temporary root, host GUID and clients, and starts one of the two servers.
// The server must be started before an image client, because that step puts the port into m_host,
// which the clients are given by address.
class ImageClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kylimgsimXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        ASSERT_EQ(mkdir((m_root + "/User").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((m_root + "/Snap").c_str(), 0755), 0);
        SetImageBaseFolders(m_root + "/User/", m_root + "/Snap/");
        m_info.HostName = "Sim host";
        m_info.HostGUID = kyl::NewGuid();
        m_info.Address = "127.0.0.1";
        m_info.LoginID = "admin";
        m_info.LoginPW = "secret";
        // The expected folders are built from the same base strings that went to
        // SetImageBaseFolders, so the path checks compare like with like.
        m_photoFolder = HostImageFolder(m_root + "/User/", m_info.HostGUID);
        m_snapFolder = HostImageFolder(m_root + "/Snap/", m_info.HostGUID);
    }

    // The order matters. Clients and session stop first, as they use m_host, m_callbacks and the
    // server; then the servers go; the folder is deleted last, when no client writes to it any
    // more. Uninitial also runs on clients a test never started or has already shut down, so it
    // has to accept that.
    void TearDown() override {
        m_photo.Uninitial();
        m_plate.Uninitial();
        m_session.Uninitial();
        m_scripted.Stop();
        m_sim.reset();
        SetImageBaseFolders("", "");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }

    // A quiet simulated server and a logged-in session on it.
    void StartSimulator() {
        kylsim::Scenario sc;
        sc.seed = 5;
        // With all rates at zero no logs are generated until FetchLogs raises them, so a test
        // decides when its logs appear.
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        // Must match the LoginID and LoginPW given in SetUp, or Login() below fails.
        sc.server.accounts = {{"admin", "secret"}};
        sc.maxWaitSeconds = 1;
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
        // The port is known only after Start(), so the connection data is completed and handed to
        // m_host here, before the session is initialised with it.
        m_info.wWebPort = static_cast<uint16_t>(m_sim->Port(0));
        m_host.SetConnInfo(m_info);
        ASSERT_TRUE(m_session.Initial(&m_host));
        ASSERT_TRUE(m_session.Connect());
        // Login comes before WebClientLogin because the server registers a client only for a token
        // it has issued.
        ASSERT_TRUE(m_session.Login());
        ASSERT_TRUE(m_session.WebClientLogin());
    }

    // A scripted server; the session token is set by hand.
    void StartScripted(ScriptedHttpServer::Handler handler) {
        // No log-in takes place here. The made-up token and client GUID are enough because the
        // handlers in these tests never look at them.
        ASSERT_TRUE(m_scripted.Start(std::move(handler)));
        m_info.wWebPort = m_scripted.Port();
        m_info.Token = "T0KEN";
        m_info.ClientGUID = "C";
        m_host.SetConnInfo(m_info);
    }

    // An ASSERT in a helper leaves only the helper, which is why the tests wrap these calls in
    // ASSERT_NO_FATAL_FAILURE.
    void StartPhotoClient() {
        ASSERT_TRUE(m_photo.Initial(&m_host, &m_callbacks));
        m_photo.Start();
    }

    void StartPlateClient() {
        ASSERT_TRUE(m_plate.Initial(&m_host, &m_callbacks));
        m_plate.Start();
    }

    // Lets the server make some access and LPR logs, then fetches them.
    void FetchLogs(int access, int lpr) {
        // Both categories are switched on whatever the arguments say; the arguments are minimums,
        // not exact counts. FetchLogs(8, 0) can therefore bring LPR logs too, and more than 8
        // access logs.
        std::array<double, kylsim::kLogCategoryCount> rates{};
        rates[static_cast<size_t>(kylsim::LogCategory::access)] = 60;
        rates[static_cast<size_t>(kylsim::LogCategory::lpr)] = 60;
        ASSERT_TRUE(m_sim->SetRates(0, rates, 0));
        // Log ids count up from 1 in each category, so a newest id of 8 means that eight logs have
        // been made.
        ASSERT_TRUE(WaitFor(
            [&] {
                return m_sim->LastLogId(0, kylsim::LogCategory::access) >= access &&
                       m_sim->LastLogId(0, kylsim::LogCategory::lpr) >= lpr;
            },
            10000));
        // Generation stops before the fetch, so the server's set of logs no longer grows while the
        // test works with its copy.
        m_sim->PauseEvents(true);
        ASSERT_TRUE(m_session.GetLogs());
        ASSERT_GE(m_session.logs.access.size(), static_cast<size_t>(access));
        ASSERT_GE(m_session.logs.lpr.size(), static_cast<size_t>(lpr));
    }

    // The image script's requests are counted under their From value, "Photo" or "IMG". A name not
    // seen yet gives 0, so a wait may start polling before the first request has arrived.
    uint64_t ImageRequests(const std::string& from) {
        for (const auto& [name, n] : m_sim->Counters(0).requestsByAction)
            if (name == from) return n;
        return 0;
    }

    std::string m_root, m_photoFolder, m_snapFolder;
    KYLHOSTCONNINFO m_info;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    ScriptedHttpServer m_scripted;
    // Declared ahead of the session, the callbacks and the clients. Members are destroyed in
    // reverse order, so the host record and the callbacks outlive the clients that hold their
    // addresses.
    KYLHOSTDATA m_host;
    SessionClient m_session;
    RecordingCallbacks m_callbacks;
    CKylMgrUsrPhotoClient m_photo;
    CKylMgrCarPlateClient m_plate;
};

TEST_F(ImageClientsTest, AccessLogsYieldPhotoFilesInTheHostFolder) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    ASSERT_NO_FATAL_FAILURE(FetchLogs(8, 0));

    std::vector<KYLACCESSLOG> requested;
    for (const KYLACCESSLOG& log : m_session.logs.access) {
        // A log without a photo name must be refused at once; it then takes part in none of the
        // counts below.
        EXPECT_EQ(m_photo.GetUsrPhoto(log), !log.ch_photo.empty()) << log.log_id;
        if (!log.ch_photo.empty()) requested.push_back(log);
    }
    ASSERT_FALSE(requested.empty());
    // A second log naming the same photo downloads it again, to the same file.
    KYLACCESSLOG again = requested.front();
    // Callbacks are matched to requests by log id, so the repeated request needs an id that none
    // of the few fetched logs has.
    again.log_id = 100000;
    ASSERT_TRUE(m_photo.GetUsrPhoto(again));
    requested.push_back(again);

    // Waits for the full number of callbacks, the repeated photo included: two logs naming one
    // file still get a callback each.
    ASSERT_TRUE(WaitFor([&] { return m_callbacks.PhotoCount() == requested.size(); }, 15000));
    std::set<std::string> names;
    for (const PhotoRecord& r : m_callbacks.Photos()) {
        // Looks the request up by id, so the check does not depend on the order in which downloads
        // finish.
        const auto it = std::find_if(requested.begin(), requested.end(),
                                     [&](const KYLACCESSLOG& l) { return l.log_id == r.logId; });
        ASSERT_NE(it, requested.end()) << r.logId;
        EXPECT_EQ(r.filePath, m_photoFolder + "/" + it->ch_photo);
        EXPECT_TRUE(r.hostGuid == m_info.HostGUID);
        EXPECT_EQ(r.hostName, "Sim host");
        EXPECT_EQ(r.address, "127.0.0.1");
        // The bytes as served: the photo of that card holder.
        const int chId = std::atoi(it->ch_photo.c_str() + 3);
        // Skipping the three characters of "ch_" leaves the number, and atoi stops at the dot. The
        // server has 16 photo variants: ch_116.jpg gives 116 % 16 = 4, the same picture as
        // ch_100.jpg.
        EXPECT_EQ(r.contents, *m_sim->Images().Photo(chId % 16)) << it->ch_photo;
        names.insert(it->ch_photo);
    }
    // Equal counts show that no photo was fetched more than once per request, so nothing was
    // retried.
    EXPECT_EQ(ImageRequests("Photo"), requested.size());
    // Several logs can name one photo, so the folder is compared with the set of names rather than
    // with the requests. The exact match also rules out leftover partial files.
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>(names.begin(), names.end()));
    // A callback is recorded while its slot is still in use, so the last slot may be freed a
    // moment after the count is complete. That calls for a wait, not a plain check.
    EXPECT_TRUE(WaitFor([&] { return m_photo.GetSlotsInUse() == 0; }, 2000));
}

TEST_F(ImageClientsTest, LprLogsYieldPlatesThatMatchTheServersPicture) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(StartPlateClient());
    ASSERT_NO_FATAL_FAILURE(FetchLogs(0, 6));

    const auto& lpr = m_session.logs.lpr;
    for (const KYLLPRLOG& log : lpr) ASSERT_TRUE(m_plate.GetCarPlateImage(log)) << log.log_id;
    ASSERT_TRUE(WaitFor([&] { return m_callbacks.PlateCount() == lpr.size(); }, 20000));

    kylsim::CImageStore& images = m_sim->Images();
    const int W = images.SnapshotWidth(), H = images.SnapshotHeight();
    for (const PlateRecord& r : m_callbacks.Plates()) {
        SCOPED_TRACE(r.imageName);
        EXPECT_TRUE(r.snapshotExisted);
        EXPECT_EQ(r.snapshotPath, m_snapFolder + "/" + r.imageName);
        // The size is asserted first because the next two checks read bytes 0 and 1, which in a
        // JPEG are the start marker FF D8.
        ASSERT_GE(r.jpeg.size(), 2u);
        EXPECT_EQ(r.jpeg[0], 0xFF);
        EXPECT_EQ(r.jpeg[1], 0xD8);

        // Plate variant and scene follow from the log id alone, so the expected picture can be
        // drawn again here without asking the server. Log 6, for example, uses scene 6 % 4 = 2.
        const int variant = kylsim::CSimulator::PlateVariantOfLprLog(r.logId);
        const kylsim::PixelRect px = kylsim::CImageStore::PlatePixels(variant, W, H);
        int w = 0, h = 0;
        std::vector<uint8_t> got;
        ASSERT_TRUE(DecodeRgb(r.jpeg, w, h, got));
        // The right and bottom edges are exclusive, so plain differences give the crop's size.
        // Exact equality is needed before the loop, which indexes both pictures by these
        // dimensions.
        ASSERT_EQ(w, px.right - px.left);
        ASSERT_EQ(h, px.bottom - px.top);
        // Both sides went through lossy JPEG: a true match differs by about 1 on average,
        // a crop two pixels off by about 9.
        const std::vector<unsigned char> scene = images.RenderSnapshotRgb(variant, r.logId % 4);
        uint64_t diff = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The two buffers have different row lengths: the scene is W pixels wide, the
                    // crop only w. Crop pixel (0, 0) corresponds to scene pixel (px.left, px.top).
                    const int want = scene[((static_cast<size_t>(px.top + y) * W) + px.left + x) * 3 + c];
                    const int have = got[(static_cast<size_t>(y) * w + x) * 3 + c];
                    diff += static_cast<uint64_t>(std::abs(want - have));
                }
        // Averages over every colour value, three per pixel. The limit of 4.0 lies between the two
        // figures given above.
        const double meanDiff = static_cast<double>(diff) / (static_cast<double>(w) * h * 3);
        EXPECT_LT(meanDiff, 4.0);
    }
    // Snapshots live only until their plate has been handed over.
    EXPECT_TRUE(WaitFor([&] { return ListFolder(m_snapFolder).empty(); }, 2000));
    EXPECT_TRUE(WaitFor([&] { return m_plate.GetSlotsInUse() == 0; }, 2000));
}

TEST_F(ImageClientsTest, MissingImageIsRetriedAndHoldsItsSlotWithoutBlockingOthers) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    KYLACCESSLOG missing;
    missing.log_id = 1;
    missing.ch_photo = "ch_9999.jpg";  // the server answers 404
    KYLACCESSLOG present;
    present.log_id = 2;
    present.ch_photo = "ch_100.jpg";
    // The missing photo is asked for first, so the second one arrives only if a failing download
    // does not hold up the queue.
    ASSERT_TRUE(m_photo.GetUsrPhoto(missing));
    ASSERT_TRUE(m_photo.GetUsrPhoto(present));

    ASSERT_TRUE(WaitFor([&] { return m_callbacks.PhotoCount() == 1; }, 10000));
    EXPECT_EQ(m_callbacks.Photos()[0].logId, 2);
    // Round after round (each several tries) until the session stops the client.
    const uint64_t before = ImageRequests("Photo");
    // The present photo has already been delivered, so four further requests can come only from
    // retries of the missing one.
    EXPECT_TRUE(WaitFor([&] { return ImageRequests("Photo") >= before + 4; }, 10000));
    EXPECT_EQ(m_callbacks.PhotoCount(), 1u);
    EXPECT_EQ(m_photo.GetSlotsInUse(), 1u);
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"ch_100.jpg"});

    // Uninitial is called while the failing download still holds its slot; the pool must be
    // emptied all the same.
    m_photo.Pause();
    m_photo.Uninitial();
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 0u);
    EXPECT_FALSE(m_photo.IsInitialisedClient());
}

TEST_F(ImageClientsTest, CutReplyLeavesNoFileAndIsRetried) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    ASSERT_NO_FATAL_FAILURE(StartPlateClient());
    // The logs are fetched before the fault is switched on, so the LPR log used below comes from
    // an undamaged reply.
    ASSERT_NO_FATAL_FAILURE(FetchLogs(0, 1));
    kylsim::FaultSettings cut;
    cut.cutBody = true;
    ASSERT_TRUE(m_sim->SetFaults(0, cut));
    KYLACCESSLOG access;
    access.log_id = 3;
    access.ch_photo = "ch_101.jpg";
    ASSERT_TRUE(m_photo.GetUsrPhoto(access));
    ASSERT_TRUE(m_plate.GetCarPlateImage(m_session.logs.lpr.front()));

    // Each image was asked for once, so a second request of a kind proves that the first try
    // failed and was repeated.
    ASSERT_TRUE(WaitFor([&] { return ImageRequests("Photo") >= 2 && ImageRequests("IMG") >= 2; }, 10000));
    EXPECT_EQ(m_callbacks.PhotoCount(), 0u);
    EXPECT_EQ(m_callbacks.PlateCount(), 0u);
    EXPECT_TRUE(ListFolder(m_photoFolder).empty());
    EXPECT_TRUE(ListFolder(m_snapFolder).empty());

    // Default settings lift the fault. Neither client is asked again: the callbacks below must
    // come from retries of the original requests.
    ASSERT_TRUE(m_sim->SetFaults(0, kylsim::FaultSettings{}));
    ASSERT_TRUE(
        WaitFor([&] { return m_callbacks.PhotoCount() == 1 && m_callbacks.PlateCount() == 1; }, 10000));
    EXPECT_EQ(ReadFile(m_photoFolder + "/ch_101.jpg"), *m_sim->Images().Photo(101 % 16));
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"ch_101.jpg"});
    EXPECT_TRUE(WaitFor([&] { return ListFolder(m_snapFolder).empty(); }, 2000));
}

TEST_F(ImageClientsTest, HostileNamesFromTheServerStayInTheHostFolder) {
    // Any name gets the same small JPEG.
    PLATEIMAGE img;
    // The pictures need real pixels because the plate client has to decode the snapshot before it
    // can crop it.
    img.width = img.height = 64;
    img.components = 3;
    img.pixels.assign(64 * 64 * 3, 200);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodePlateJpeg(img, jpeg));
    const std::string body(jpeg.begin(), jpeg.end());
    ASSERT_NO_FATAL_FAILURE(
        StartScripted([body](const std::string&, int) { return ScriptedReply::Status(200, body); }));
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    ASSERT_NO_FATAL_FAILURE(StartPlateClient());

    // Only the part after the last separator is kept, and both slashes count: "..\\..\\win.jpg"
    // becomes win.jpg and "a/b/inner.jpg" becomes inner.jpg. The last two names leave "..", which
    // is refused. That makes three callbacks from five requests.
    const char* photoNames[] = {"../../outside.jpg", "..\\..\\win.jpg", "a/b/inner.jpg", "..", "x/.."};
    int32_t id = 1;
    for (const char* name : photoNames) {
        KYLACCESSLOG log;
        log.log_id = id++;
        log.ch_photo = name;
        ASSERT_TRUE(m_photo.GetUsrPhoto(log)) << name;
    }
    KYLLPRLOG lpr;
    lpr.log_id = 50;
    lpr.log_snapshot1 = "../../../snap.jpg";
    // The edges are thousandths of the picture: 0 to 500 of 64 pixels gives a crop of 32 by 32, so
    // the plate is not lost to an empty rectangle.
    lpr.log_plate_left = 0;
    lpr.log_plate_right = 500;
    lpr.log_plate_top = 0;
    lpr.log_plate_bottom = 500;
    ASSERT_TRUE(m_plate.GetCarPlateImage(lpr));

    ASSERT_TRUE(
        WaitFor([&] { return m_callbacks.PhotoCount() == 3 && m_callbacks.PlateCount() == 1; }, 10000));
    // The refused names were downloaded but not saved: their slots come back, no callback.
    EXPECT_TRUE(
        WaitFor([&] { return m_scripted.RequestCount() == 6 && m_photo.GetSlotsInUse() == 0; }, 5000));
    std::set<std::string> paths;
    for (const PhotoRecord& r : m_callbacks.Photos()) paths.insert(r.filePath);
    EXPECT_EQ(paths, (std::set<std::string>{m_photoFolder + "/outside.jpg", m_photoFolder + "/win.jpg",
                                            m_photoFolder + "/inner.jpg"}));
    EXPECT_EQ(m_callbacks.Plates()[0].snapshotPath, m_snapFolder + "/snap.jpg");
    // Taken literally, "../../outside.jpg" would climb from User/<host> to this root, so a stray
    // file would show up here.
    EXPECT_EQ(ListFolder(m_root), (std::vector<std::string>{"Snap", "User"}));
    // One entry each: the folder of this host and nothing beside it.
    EXPECT_EQ(ListFolder(m_root + "/User").size(), 1u);
    EXPECT_EQ(ListFolder(m_root + "/Snap").size(), 1u);
    EXPECT_EQ(ListFolder(m_photoFolder), (std::vector<std::string>{"inner.jpg", "outside.jpg", "win.jpg"}));
}

// A small real JPEG whose frame header says w x h.
std::string JpegClaiming(int w, int h) {
    PLATEIMAGE img;
    img.width = img.height = 64;
    img.components = 3;
    img.pixels.assign(64 * 64 * 3, 120);
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(EncodePlateJpeg(img, jpeg));
    std::string out(jpeg.begin(), jpeg.end());
    // FF C0 opens a baseline frame header. Behind the marker come two length bytes and one
    // precision byte, then the height at offsets 5 and 6 and the width at 7 and 8, high byte
    // first. 60000 is 0xEA60, written as EA and 60. The scan data stays that of a 64 x 64 picture.
    const size_t sof = out.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
    // this check keeps the writes below from running without a marker.
    if (sof == std::string::npos) return out;
    out[sof + 5] = char(h >> 8);
    out[sof + 6] = char(h);
    out[sof + 7] = char(w >> 8);
    out[sof + 8] = char(w);
    return out;
}

// Downloads past the byte cap and pictures whose header asks for 60000 x 60000 pixels are
// refused once each, never saved or handed on, and their slots come back; good pictures next
// to them arrive.
TEST_F(ImageClientsTest, OversizedDownloadsAndDimensionBombsAreRefusedOnce) {
    const std::string good = JpegClaiming(64, 64);
    const std::string bomb = JpegClaiming(60000, 60000);
    ASSERT_NO_FATAL_FAILURE(StartScripted([good, bomb](const std::string& line, int) {
        // The reply is chosen by the file name in the request line. "bomb" matches both bomb.jpg
        // and bomb_snap.jpg, so photo and plate client meet the same picture; names matching
        // nothing get the good one.
        if (line.find("big") != std::string::npos)
            return ScriptedReply::Status(200, std::string(CKylMgrWebClient::kMaxImageBytes + 1, 'x'));
        if (line.find("endless") != std::string::npos) {
            // No length: the cap is found while the bytes arrive.
            ScriptedReply r = ScriptedReply::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                                 std::string(CKylMgrWebClient::kMaxImageBytes + 4096, 'x'));
            r.close = true;
            return r;
        }
        if (line.find("bomb") != std::string::npos) return ScriptedReply::Status(200, bomb);
        return ScriptedReply::Status(200, good);
    }));
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    ASSERT_NO_FATAL_FAILURE(StartPlateClient());
    const char* names[] = {"big.jpg", "endless.jpg", "bomb.jpg", "fine.jpg"};
    int32_t id = 1;
    for (const char* name : names) {
        KYLACCESSLOG log;
        log.log_id = id++;
        log.ch_photo = name;
        ASSERT_TRUE(m_photo.GetUsrPhoto(log)) << name;
    }
    // The ids run on from the photos: 1 to 4 above, 5 and 6 here.
    for (const char* name : {"bomb_snap.jpg", "fine_snap.jpg"}) {
        KYLLPRLOG lpr;
        lpr.log_id = id++;
        lpr.log_snapshot1 = name;
        lpr.log_plate_left = 0;
        lpr.log_plate_right = 500;
        lpr.log_plate_top = 0;
        lpr.log_plate_bottom = 500;
        ASSERT_TRUE(m_plate.GetCarPlateImage(lpr)) << name;
    }
    ASSERT_TRUE(
        WaitFor([&] { return m_callbacks.PhotoCount() == 1 && m_callbacks.PlateCount() == 1; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return m_photo.GetSlotsInUse() == 0 && m_plate.GetSlotsInUse() == 0; }, 5000));
    // fine.jpg is the fourth name in the list, so it carries log id 4.
    EXPECT_EQ(m_callbacks.Photos()[0].logId, 4);
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"fine.jpg"});
    EXPECT_TRUE(WaitFor([&] { return ListFolder(m_snapFolder).empty(); }, 2000));
    // Given up, not retried: one request each, also a while later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Four photos and two snapshots make six requests. The pause before this line gives a wrongly
    // scheduled retry the time to show up.
    EXPECT_EQ(m_scripted.RequestCount(), 6u);
    EXPECT_EQ(m_callbacks.PhotoCount(), 1u);
}

TEST(ImageLimits, PictureHeadersAndSizesDecideBeforeAnyDecode) {
    std::string png(33, '\0');
    auto pngOf = [&](uint32_t w, uint32_t h) {
        // The length of 16 is given because the text contains zero bytes that would otherwise end
        // it: 8 signature bytes, 4 for the chunk length 13, and "IHDR". The 17 zeros leave room
        // for the 13 header bytes and a checksum, which stays zero, so the checked code must not
        // insist on it.
        std::string p = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string(17, '\0');
        // Writes both sizes high byte first, the width at offset 16 and the height at 20. A width
        // of 640 is 0x280 and becomes 00 00 02 80.
        for (int i = 0; i < 4; ++i) {
            p[16 + i] = char(w >> (24 - 8 * i));
            p[20 + i] = char(h >> (24 - 8 * i));
        }
        return p;
    };
    // refusal is a piece of the expected message, not all of it. Bytes that are neither JPEG nor
    // PNG are kept, while a picture of a known kind without a usable header is refused.
    struct CASE {
        const char* name;
        std::string bytes;
        const char* refusal;  // "" kept
    } cases[] = {
        {"a plain JPEG", JpegClaiming(64, 64), ""},
        {"a JPEG of 60000 x 60000", JpegClaiming(60000, 60000), "60000 x 60000"},
        {"a JPEG of 8000 x 5000 (the limit)", JpegClaiming(8000, 5000), ""},
        {"a JPEG without a header", std::string("\xFF\xD8\xFF", 3), "readable header"},
        {"a JPEG of no lines", JpegClaiming(64, 0), "readable header"},
        {"a PNG of 640 x 480", pngOf(640, 480), ""},
        {"a PNG of 60000 x 60000", pngOf(60000, 60000), "60000 x 60000"},
        {"a PNG cut in its header", pngOf(1, 1).substr(0, 20), "PNG without a header"},
        {"other bytes", "photo", ""},
        {"past the byte cap", std::string(CKylMgrWebClient::kMaxImageBytes + 1, 'x'), "bytes"},
        {"nothing", "", "no bytes"},
    };
    for (const CASE& c : cases) {
        const std::string got = CheckImageBytes(c.bytes.data(), c.bytes.size());
        if (*c.refusal == 0)
            EXPECT_TRUE(got.empty()) << c.name << ": " << got;
        else
            EXPECT_NE(got.find(c.refusal), std::string::npos) << c.name << ": " << got;
    }
}

TEST_F(ImageClientsTest, BurstTakesOneSlotPerRequestAndLaterRequestsReuseThem) {
    ASSERT_NO_FATAL_FAILURE(StartScripted([](const std::string&, int) {
        // The delay keeps the first downloads busy while all five requests are made, so no slot is
        // freed in between and each request needs its own.
        ScriptedReply r = ScriptedReply::Status(200, "photo");
        r.delayMs = 100;
        return r;
    }));
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    for (int32_t i = 0; i < 5; ++i) {
        KYLACCESSLOG log;
        log.log_id = i;
        log.ch_photo = "p" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(m_photo.GetUsrPhoto(log));
    }
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 5u);
    // Also waits for the slots to be free. With callbacks alone, the second batch could find a
    // slot still taken and make the pool grow.
    ASSERT_TRUE(
        WaitFor([&] { return m_callbacks.PhotoCount() == 5 && m_photo.GetSlotsInUse() == 0; }, 10000));
    for (int32_t i = 5; i < 8; ++i) {
        KYLACCESSLOG log;
        log.log_id = i;
        log.ch_photo = "p" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(m_photo.GetUsrPhoto(log));
    }
    ASSERT_TRUE(WaitFor([&] { return m_callbacks.PhotoCount() == 8; }, 10000));
    // Three requests fit into the five free slots, so the pool keeps the size of its peak.
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 5u);
}

TEST_F(ImageClientsTest, StopDropsQueuedDownloadsAndFreesTheirSlots) {
    ASSERT_NO_FATAL_FAILURE(StartScripted([](const std::string&, int) {
        ScriptedReply r = ScriptedReply::Status(200, "photo");
        // Long enough that the first reply is still pending when Pause() is called.
        r.delayMs = 300;
        return r;
    }));
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    for (int32_t i = 0; i < 3; ++i) {
        KYLACCESSLOG log;
        log.log_id = i;
        log.ch_photo = "q" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(m_photo.GetUsrPhoto(log));
    }
    // Makes sure that a download is under way, so the pause meets both a running one and queued
    // ones.
    ASSERT_TRUE(m_scripted.WaitForRequests(1, 5000));
    m_photo.Pause();
    KYLACCESSLOG late;
    late.log_id = 9;
    late.ch_photo = "late.jpg";
    // While paused, a request is turned away at once instead of being queued for later.
    EXPECT_FALSE(m_photo.GetUsrPhoto(late));
    // The download in flight ends unsaved and the queued ones are dropped; no slot stays taken.
    EXPECT_TRUE(WaitFor([&] { return m_photo.GetSlotsInUse() == 0; }, 5000));
    EXPECT_EQ(m_callbacks.PhotoCount(), 0u);
    // Downloads run one after the other, so the two queued photos never reached the server.
    EXPECT_EQ(m_scripted.RequestCount(), 1u);
    EXPECT_TRUE(ListFolder(m_photoFolder).empty());

    // The next session start carries on with new work.
    m_photo.Start();
    // The log refused during the pause is accepted now: Start() alone resumes the client, without
    // another Initial().
    ASSERT_TRUE(m_photo.GetUsrPhoto(late));
    ASSERT_TRUE(WaitFor([&] { return m_callbacks.PhotoCount() == 1; }, 10000));
    EXPECT_EQ(m_callbacks.Photos()[0].logId, 9);
    EXPECT_EQ(ListFolder(m_photoFolder), std::vector<std::string>{"late.jpg"});
}

TEST_F(ImageClientsTest, UninitialWithQueuedWorkReleasesEverythingAndCallsNothingAfter) {
    ASSERT_NO_FATAL_FAILURE(StartScripted([](const std::string&, int) {
        ScriptedReply r = ScriptedReply::Status(200, "photo");
        r.delayMs = 2000;
        return r;
    }));
    ASSERT_NO_FATAL_FAILURE(StartPhotoClient());
    for (int32_t i = 0; i < 4; ++i) {
        KYLACCESSLOG log;
        log.log_id = i;
        log.ch_photo = "u" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(m_photo.GetUsrPhoto(log));
    }
    ASSERT_TRUE(m_scripted.WaitForRequests(1, 5000));
    // Called without Pause() first, with one download waiting for its reply and three behind it.
    m_photo.Uninitial();
    EXPECT_FALSE(m_photo.IsInitialisedClient());
    EXPECT_EQ(m_photo.GetSlotPoolSize(), 0u);
    const size_t after = m_callbacks.PhotoCount();
    // Longer than the server's delay of 2000 ms, so a reply that was pending at shutdown would
    // have arrived, and any late callback would show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(m_callbacks.PhotoCount(), after);
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(ListFolder(m_photoFolder).empty());
}

}  // namespace
