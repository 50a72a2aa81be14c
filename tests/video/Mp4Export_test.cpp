// Evidence export without a recorder: the digest, the file names, and MP4s made from pictures
// with exact times, so the duration is checked to a frame; a cancelled, failed or clashing
// export leaves nothing of its own behind.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "video/ExportManifest.h"
#include "video/Mp4Export.h"
#include "video/Sha256.h"

using namespace kylvideo;
namespace fs = std::filesystem;
using Read = CVideoStreamReader::Read;
using Status = MP4EXPORTRESULT::Status;

namespace {

// Hashes the whole text with a single Update call, which makes it the reference for the chunked
// runs. The export test also feeds it the finished MP4 as read back from disk.
std::string Sha(const std::string& text) {
    CSha256 sha;
    sha.Update(text.data(), text.size());
    return CSha256::Hex(sha.Final());
}

// Reads in binary mode so that the bytes reach Sha unchanged. A file that cannot be opened gives
// an empty string and no error, so a missing manifest shows up as failed searches in the calling
// test.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The defaults describe a file that could not be opened. A duration of -1 means unknown, which
// keeps it apart from a real length of 0.
struct PROBE {
    bool opened = false;
    int64_t durationMs = -1;
    int packets = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
};

// Opens the file with FFmpeg's demuxer, independently of the exporter's own result. When opening
// fails there is nothing to release, because avformat_open_input frees the context itself.
PROBE Probe(const fs::path& p) {
    PROBE r;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, p.c_str(), nullptr, nullptr) < 0) return r;
    // This asks for more than a readable file: the MP4 must hold exactly one stream. An extra
    // track would leave opened false and the other fields at their defaults.
    r.opened = avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1;
    if (r.opened) {
        r.codec = f->streams[0]->codecpar->codec_id;
        r.width = f->streams[0]->codecpar->width;
        // FFmpeg gives the container's duration in microseconds, so 3000000 becomes 3000 ms.
        r.durationMs = f->duration == AV_NOPTS_VALUE ? -1 : f->duration / 1000;
        AVPacket* pkt = av_packet_alloc();
        // Counts the packets actually stored instead of trusting a frame count in the header. The
        // loop ends on a read error just as at the end of the file, so a damaged file shows as too
        // few packets. The packet is reused, hence the unref in each round.
        while (av_read_frame(f, pkt) >= 0) {
            ++r.packets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&f);
    return r;
}

// Pictures of a moving bar, every frameMs, for spanMs; failAt >= 0 fails that picture.
CMp4Export::PICTURES Pictures(int64_t spanMs, int64_t frameMs, int failAt = -1) {
    // The lambda captures by copy, so the counter sits behind a shared pointer. Copies of the
    // source then advance one common sequence, and the const call operator can still change it.
    auto index = std::make_shared<int>(0);
    return [=](VIDEOFRAME& f, int64_t& timeUs, std::string* error) {
        const int i = (*index)++;
        // Checked before the end of the span and before the frame is touched. With failAt 0 the
        // exporter therefore gets an error without having seen a single picture.
        if (i == failAt) {
            if (error) *error = "Connection reset by peer";
            return Read::error;
        }
        // The span's end is exclusive: 3000 ms at 100 ms gives pictures 0 to 29, and call 30
        // returns end because 30 * 100 reaches 3000. The last picture therefore starts at 2900 ms.
        if (int64_t(i) * frameMs >= spanMs) return Read::end;
        f.width = 320;
        f.height = 180;
        f.stride = f.width * 4;
        // Refills the whole buffer, so the bar of the previous picture is gone when the caller
        // passes the same frame again.
        f.bgra.assign(size_t(f.stride) * f.height, 0x40);
        // The bar is 20 pixels wide, moves 7 pixels per picture and sets just the blue byte of its
        // pixels. The second loop condition clips it at the right edge: a bar starting at 315
        // keeps 5 columns and does not run into the next row.
        for (int y = 0; y < f.height; ++y)
            for (int x = (i * 7) % f.width, k = 0; k < 20 && x + k < f.width; ++k)
                f.bgra[size_t(y * f.stride + (x + k) * 4)] = 0xff;
        // Milliseconds become microseconds, widened to 64 bits before the multiplication. Picture
        // 29 at 100 ms gets 2900000.
        timeUs = int64_t(i) * frameMs * 1000;
        return Read::frame;
    };
}

// Gives each test an empty folder of its own, so the tests can compare the complete list of files
// and not just look for expected ones.
class Mp4ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps the tests of one
        // process apart.
        dir = fs::temp_directory_path() / ("kyl-export-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left a folder of the same
        // name. Its files would spoil the exact listings.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // GoogleTest runs this after a failed ASSERT in the test body as well, so a broken test does
    // not leave its folder behind.
    void TearDown() override { fs::remove_all(dir); }
    // Sets the manifest values that the full export test later looks for line by line, so a change
    // here needs the same change there. The spanMs value is the length the export is held to,
    // separate from how many pictures the source delivers.
    MP4EXPORTJOB Job(int64_t spanMs) {
        MP4EXPORTJOB job;
        job.spanMs = spanMs;
        job.path = (dir / "Site_1_Cam_2_20270103-070000.mp4").string();
        job.manifest.server = "Site 1 (127.0.0.1)";
        job.manifest.camera = "DVR 1 / Cam 2";
        job.manifest.log = "LPR AB-123 entered";
        job.manifest.range = "2027-01-03 06:59:50 - 2027-01-03 07:00:20";
        job.manifest.operatorGuid = "0A1B2C3D-0000-0000-0000-000000000001";
        job.manifest.exportTime = "2027-01-03T07:01:00Z";
        return job;
    }
    // Only what the test itself put there may be left in the folder.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // The order of a directory iteration is unspecified, while the callers compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

}  // namespace

TEST(Sha256, KnownDigestsAtEveryChunking) {
    struct {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block's padding.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha(c.text), c.hex) << c.text.size() << " bytes at once";
        // Pieces that straddle the 64-byte blocks in every way.
        for (size_t step : {size_t(1), size_t(7), size_t(63), size_t(65), size_t(4099)}) {
            // Skips just the steps 1 and 7 for the million-byte text, which would need up to a
            // million calls. The steps 63, 65 and 4099 still run on it.
            if (c.text.size() > 100000 && step < 63) continue;
            CSha256 sha;
            // The last piece may be shorter: 56 bytes in steps of 7 make eight calls, in steps of
            // 65 a single call of 56. For the empty text the loop does not run at all, so Final
            // must work without a preceding Update.
            for (size_t at = 0; at < c.text.size(); at += step)
                sha.Update(c.text.data() + at, std::min(step, c.text.size() - at));
            EXPECT_EQ(CSha256::Hex(sha.Final()), c.hex) << c.text.size() << " bytes in pieces of " << step;
        }
    }
}

TEST(ExportNames, OnlySafeCharactersAndNeverEmpty) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Site 1", "Site_1"},
        {"../../etc/passwd", "etc_passwd"},
        {".hidden", "hidden"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"line\nbreak\ttab", "line_break_tab"},
        {"   ", "export"},
        {"", "export"},
        {"..", "export"},
        {"\xff\xfe", "export"},                // not UTF-8
        {"\xe9\x96\x80 1", "\xe9\x96\x80_1"},  // a CJK letter kept whole
        {"caf\xc3", "caf"},                    // a sequence cut short
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.in), c.out) << c.in;
    // Cut to the limit at a character boundary, never inside a UTF-8 sequence.
    std::string cjk;
    for (int i = 0; i < 30; ++i) cjk += "\xe9\x96\x80";
    // Each letter takes 3 bytes, so 20 letters fill 60 bytes and a limit of 61 leaves one byte
    // that cannot hold the next letter. The result stays at 60.
    EXPECT_EQ(SafeFileNamePart(cjk, 61), cjk.substr(0, 60));
    // Without a second argument the limit is 60 bytes.
    EXPECT_EQ(SafeFileNamePart(std::string(100, 'a')).size(), 60u);
    // A run of replaced characters becomes one underscore: the space, slash and space in the first
    // name give a single one, as do the colon and space in the second.
    const std::string name = ExportFileName("HQ / Gate", "DVR 1: Cam 2", "20270103-070000");
    EXPECT_EQ(name, "HQ_Gate_DVR_1_Cam_2_20270103-070000");
}

TEST(ExportFailure, ErrorTextsReadAsWhatTheOperatorIsTold) {
    using Failure = MP4EXPORTRESULT::Failure;
    // The kind of failure is derived from the message text alone, so rewording a message can move
    // it to another kind. Unknown text falls to other, while empty text means there was no
    // failure.
    const std::pair<const char*, Failure> cases[] = {
        {"Server returned 401 Unauthorized (authorization failed)", Failure::refused},
        {"Server returned 403 Forbidden (access denied)", Failure::refused},
        {"Server returned 404 Not Found", Failure::notFound},
        {"the recording holds no pictures", Failure::notFound},
        // Our own seconds are no statuses.
        {"the recording ended after 401 s of 404 s", Failure::cutOff},
        {"Immediate exit requested", Failure::timedOut},
        {"no data within the time-out", Failure::timedOut},
        {"Connection timed out", Failure::timedOut},
        {"Connection refused", Failure::unreachable},
        {"No route to host", Failure::unreachable},
        {"Invalid data found when processing input", Failure::other},
        {"", Failure::none},
    };
    for (const auto& [text, failure] : cases) EXPECT_EQ(ExportFailureOfError(text), failure) << text;
}

TEST(ExportManifest, OneValuePerLine) {
    MP4MANIFEST m;
    // A line break inside a value could otherwise start a line of its own that reads like the real
    // digest.
    m.server = "Site\nSHA-256: forged";
    m.sha256 = "ab";
    // The milliseconds must be padded to three digits: 30050 is 30.050 s, and without the zero it
    // would read 30.50.
    m.durationMs = 30050;
    const std::string text = ManifestText(m);
    EXPECT_NE(text.find("Server: Site SHA-256: forged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Duration: 30.050 s\n"), std::string::npos) << text;
    // The leading line break matters here. The forged words do remain in the text, but as part of
    // the server's line.
    EXPECT_EQ(text.find("\nSHA-256: forged"), std::string::npos) << text;
}

TEST_F(Mp4ExportTest, PicturesBecomeAnMp4OfTheRangeWithItsManifest) {
    MP4EXPORTJOB job = Job(3000);
    // Starts below zero so that a first progress report of 0 counts as being in order.
    int64_t lastDone = -1;
    bool ordered = true;
    CMp4Export exporter;
    const MP4EXPORTRESULT r =
        exporter.RunPictures(job, Pictures(3000, 100), [&](int64_t done, int64_t total) {
            // Gathers the result over the calls and is checked once after the run. Equal values
            // are allowed, steps backwards are not.
            ordered = ordered && done >= lastDone && total == 3000;
            lastDone = done;
        });
    ASSERT_EQ(r.status, Status::done) << r.error;
    EXPECT_TRUE(ordered);
    // Progress is the start time of the last picture, 29 * 100, and so stays one frame short of
    // the total.
    EXPECT_EQ(lastDone, 2900);
    EXPECT_EQ(r.frames, 30);
    EXPECT_FALSE(r.copied);

    const PROBE p = Probe(job.path);
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.packets, 30);
    // The full length is the last picture's start at 2900 plus the 100 ms it is shown.
    EXPECT_NEAR(p.durationMs, 3000, 100);  // one frame

    const std::string manifest = Slurp(job.path + ".txt");
    // Hashes the file under its final name, so a byte changed after the exporter took its digest
    // would be noticed.
    EXPECT_EQ(r.sha256, Sha(Slurp(job.path)));
    EXPECT_NE(manifest.find("SHA-256: " + r.sha256 + "\n"), std::string::npos) << manifest;
    // The line break at the end of each entry proves that the value stops there. The entries are
    // searched one by one, so their order is not checked.
    for (const char* line : {"File: Site_1_Cam_2_20270103-070000.mp4\n", "Server: Site 1 (127.0.0.1)\n",
                             "Camera: DVR 1 / Cam 2\n", "Log: LPR AB-123 entered\n",
                             "Range: 2027-01-03 06:59:50 - 2027-01-03 07:00:20\n",
                             "Operator: 0A1B2C3D-0000-0000-0000-000000000001\n",
                             "Exported: 2027-01-03T07:01:00Z\n", "Frames: 30\n"})
        EXPECT_NE(manifest.find(line), std::string::npos) << line << manifest;
    EXPECT_EQ(Files(), (std::vector<std::string>{"Site_1_Cam_2_20270103-070000.mp4",
                                                 "Site_1_Cam_2_20270103-070000.mp4.txt"}));
}

TEST_F(Mp4ExportTest, AnExportThatDoesNotCompleteLeavesNothing) {
    using Failure = MP4EXPORTRESULT::Failure;
    struct {
        const char* name;
        int failAt;      // the picture source fails there (-1: never)
        int cancelAtMs;  // cancelled from the progress callback there (-1: never)
        int64_t spanMs;  // longer than the pictures: the recording was cut off
        Status status;
        Failure failure;
    } cases[] = {
        {"cancelled", -1, 1000, 3000, Status::cancelled, Failure::none},
        {"stream broke", 12, -1, 3000, Status::failed, Failure::other},
        {"cut off", -1, -1, 9000, Status::failed, Failure::cutOff},
        {"no pictures", 0, -1, 3000, Status::failed, Failure::other},
    };
    for (const auto& c : cases) {
        MP4EXPORTJOB job = Job(c.spanMs);
        std::ofstream(job.path + ".part");  // the name as the caller reserves it
        CMp4Export exporter;
        // The source stops at 3000 ms while the job asks for 9000, so the pictures end normally
        // but too early. The comparison goes through std::string because comparing two char
        // pointers would compare addresses.
        const int64_t pictures = c.name == std::string("cut off") ? 3000 : c.spanMs;
        const MP4EXPORTRESULT r =
            exporter.RunPictures(job, Pictures(pictures, 100, c.failAt), [&](int64_t done, int64_t) {
                // Cancel is called from inside the progress callback, while RunPictures is still
                // running. At 100 ms per picture the threshold of 1000 is reached with picture 10.
                if (c.cancelAtMs >= 0 && done >= c.cancelAtMs) exporter.Cancel();
            });
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name << ": " << r.error;
        if (c.status == Status::failed) {
            EXPECT_FALSE(r.error.empty()) << c.name;
        }
        // The reserved .part file must be gone too, although the test created it: the exporter
        // takes it over and removes it. The cases share one folder, so a leftover would also show
        // in the cases after it.
        EXPECT_TRUE(Files().empty()) << c.name << ": " << (Files().empty() ? "" : Files()[0]);
    }
}

TEST_F(Mp4ExportTest, AnExistingFileIsNeverReplaced) {
    MP4EXPORTJOB job = Job(1000);
    std::ofstream(job.path) << "the operator's earlier export";
    std::ofstream(job.path + ".part");
    CMp4Export exporter;
    // The progress callback is empty here, so the exporter has to cope without one.
    const MP4EXPORTRESULT r = exporter.RunPictures(job, Pictures(1000, 100), {});
    EXPECT_EQ(r.status, Status::failed);
    EXPECT_EQ(r.failure, MP4EXPORTRESULT::Failure::write);
    // Compares the content as well as the name, since a file that was truncated or overwritten
    // would still be listed.
    EXPECT_EQ(Slurp(job.path), "the operator's earlier export");
    EXPECT_EQ(Files(), (std::vector<std::string>{"Site_1_Cam_2_20270103-070000.mp4"}));
}

TEST_F(Mp4ExportTest, AFileSizeLimitFailsTheExportAndKeepsNothing) {
    // As the program runs: a write past the limit fails with EFBIG instead of ending the process.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // Comes before the limit is lowered, because the default action of SIGXFSZ ends the process.
    // The old handler is kept for restoring.
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    rlimit limit = kept;
    // Lowers just the soft limit. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    limit.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    MP4EXPORTJOB job = Job(3000);
    CMp4Export exporter;
    const MP4EXPORTRESULT r = exporter.RunPictures(job, Pictures(3000, 100), {});
    // Both process-wide settings are put back before the checks, so that test output written to a
    // file does not run into the limit itself. The limit goes first, while the signal is still
    // ignored.
    setrlimit(RLIMIT_FSIZE, &kept);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(r.status, Status::failed);
    // This is the system's text for EFBIG, so it shows that the export failed on the limit and not
    // for some other reason.
    EXPECT_NE(r.error.find("File too large"), std::string::npos) << r.error;
    EXPECT_EQ(r.failure, MP4EXPORTRESULT::Failure::write);
    EXPECT_TRUE(Files().empty()) << Files()[0];
}
