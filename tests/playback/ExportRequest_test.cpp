// What an evidence export asks of the recorder and where it writes: the range around the log,
// the recorder's URLs (only from a plain address), a safe name that replaces nothing, and the
// folder made when missing.
#include "playback/ExportRequest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

QNSPSYSTEMTIME At(int y, int mo, int d, int h, int mi, int s) {
    QNSPSYSTEMTIME t;
    t.year = uint16_t(y);
    t.month = uint16_t(mo);
    t.day = uint16_t(d);
    t.hour = uint16_t(h);
    t.minute = uint16_t(mi);
    t.second = uint16_t(s);
    return t;
}

EXPORTSUBJECT Subject() {
    EXPORTSUBJECT s;
    s.request.address = "127.0.0.1";
    s.request.port = 6040;
    s.request.loginId = "rec";
    s.request.password = "p@ss:word";
    s.request.hostKind = 0;  // DVR
    s.request.camera = 2;
    // A log just after midnight on New Year: the range before it reaches into the old year.
    s.request.start = At(2027, 1, 1, 0, 0, 5);
    s.request.end = At(2027, 1, 1, 0, 0, 8);
    s.serverName = "HQ / Gate";
    s.serverAddress = "127.0.0.5";
    s.recorderName = "DVR 1";
    s.cameraName = "Lane cam";
    s.logText = "LPR AB-123";
    return s;
}

class ExportRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kyl-export-req-" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(ExportRequestTest, RangeUrlsNameAndManifest) {
    EXPORTCHOICE choice;  // 10 s before, 20 s after
    choice.folder = (dir / "a" / "Export").string();
    kylvideo::MP4EXPORTJOB job;
    std::string error;
    ASSERT_TRUE(BuildExportJob(Subject(), choice, "GUID-1", 1798761600, job, &error)) << error;
    EXPECT_EQ(job.spanMs, 33000);
    const std::string range = "start=20261231235955000&end=20270101000028000";
    EXPECT_EQ(job.stream.url, "rtsp://127.0.0.1:6040/recording/2?" + range);
    EXPECT_EQ(job.fallbackUrl, "http://127.0.0.1:6040/recording?channel=2&" + range);
    // The log-in travels in its own fields, never in a URL.
    EXPECT_EQ(job.stream.user, "rec");
    EXPECT_EQ(job.stream.password, "p@ss:word");
    EXPECT_EQ(job.stream.url.find("pass"), std::string::npos);
    EXPECT_EQ(job.path, (dir / "a" / "Export" / "HQ_Gate_DVR_1_Lane_cam_20270101-000005.mp4").string());
    // The name is taken at once, so an export started meanwhile gets another.
    struct stat part {};
    ASSERT_EQ(::stat((job.path + ".part").c_str(), &part), 0);
    EXPECT_EQ(part.st_mode & 0777, 0600u);
    kylvideo::MP4EXPORTJOB together;
    ASSERT_TRUE(BuildExportJob(Subject(), choice, "GUID-1", 0, together, &error)) << error;
    EXPECT_EQ(fs::path(together.path).filename(), "HQ_Gate_DVR_1_Lane_cam_20270101-000005-2.mp4");
    fs::remove(together.path + ".part");
    // The folder and the one above it are made, the operator's alone.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a" / "Export").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(job.manifest.server, "HQ / Gate (127.0.0.5)");
    EXPECT_EQ(job.manifest.range, "2026-12-31 23:59:55.000 - 2027-01-01 00:00:28.000 (recorder time)");
    EXPECT_EQ(job.manifest.log, "LPR AB-123, 2027-01-01 00:00:05.000");
    EXPECT_EQ(job.manifest.operatorGuid, "GUID-1");
    EXPECT_EQ(job.manifest.exportTime, "2027-01-01T00:00:00Z");

    // A second export of the log is numbered; a file the operator has is never replaced.
    std::ofstream(job.path) << "earlier";
    std::ofstream((dir / "a" / "Export" / "HQ_Gate_DVR_1_Lane_cam_20270101-000005-2.mp4.txt").string())
        << "x";
    kylvideo::MP4EXPORTJOB again;
    ASSERT_TRUE(BuildExportJob(Subject(), choice, "GUID-1", 0, again, &error)) << error;
    EXPECT_EQ(fs::path(again.path).filename(), "HQ_Gate_DVR_1_Lane_cam_20270101-000005-3.mp4");
}

TEST_F(ExportRequestTest, OpenEndedLogAndClampedSides) {
    EXPORTSUBJECT s = Subject();
    s.request.end = QNSPSYSTEMTIME{};  // no end time: a moment
    EXPORTCHOICE choice;
    choice.beforeS = -5;
    choice.afterS = 100000;
    choice.folder = dir.string();
    kylvideo::MP4EXPORTJOB job;
    ASSERT_TRUE(BuildExportJob(s, choice, "", 0, job, nullptr));
    EXPECT_EQ(job.spanMs, int64_t(EXPORTCHOICE::kMaxSideS) * 1000);
}

TEST_F(ExportRequestTest, RecordersThatCannotBeAskedAreRefused) {
    struct {
        const char* name;
        void (*change)(EXPORTSUBJECT&);
    } cases[] = {
        {"video server", [](EXPORTSUBJECT& s) { s.request.hostKind = 1; }},
        {"compact DVR", [](EXPORTSUBJECT& s) { s.request.hostKind = 3; }},
        {"log-in in the address", [](EXPORTSUBJECT& s) { s.request.address = "u:p@127.0.0.1"; }},
        {"path in the address", [](EXPORTSUBJECT& s) { s.request.address = "127.0.0.1/x?y"; }},
        {"port in the address", [](EXPORTSUBJECT& s) { s.request.address = "127.0.0.1:80"; }},
        {"option-like address", [](EXPORTSUBJECT& s) { s.request.address = "-oProxy"; }},
        {"no port", [](EXPORTSUBJECT& s) { s.request.port = 0; }},
        {"no camera", [](EXPORTSUBJECT& s) { s.request.camera = -1; }},
    };
    EXPORTCHOICE choice;
    choice.folder = dir.string();
    for (const auto& c : cases) {
        EXPORTSUBJECT s = Subject();
        c.change(s);
        kylvideo::MP4EXPORTJOB job;
        std::string error;
        auto failure = kylvideo::MP4EXPORTRESULT::Failure::none;
        EXPECT_FALSE(BuildExportJob(s, choice, "", 0, job, &error, &failure)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // A recorder kind that plays nothing reads as the playback pane says it.
        EXPECT_EQ(std::string(ExportFailureKey(failure)),
                  s.request.hostKind == 0 ? "" : "IDS_PLAYBACK_NOT_PLAYABLE")
            << c.name;
    }
    EXPECT_FALSE(fs::exists(dir)) << "a refused export makes no folder";
    // A folder that cannot be made is named with the system's reason.
    std::ofstream(fs::temp_directory_path() / ("kyl-export-file-" + std::to_string(::getpid()))) << "x";
    choice.folder =
        (fs::temp_directory_path() / ("kyl-export-file-" + std::to_string(::getpid())) / "sub").string();
    kylvideo::MP4EXPORTJOB job;
    std::string error;
    auto failure = kylvideo::MP4EXPORTRESULT::Failure::none;
    EXPECT_FALSE(BuildExportJob(Subject(), choice, "", 0, job, &error, &failure));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_EQ(std::string(ExportFailureKey(failure)), "IDS_EXPORT_WRITE_FAILED");
    fs::remove(fs::temp_directory_path() / ("kyl-export-file-" + std::to_string(::getpid())));
}
