// An RTSP recorder whose picture never ends (one FU-A unit sent on and on) ends the copy at the
// 8 MiB cap with its reason, leaves no file and holds no more than the cap meanwhile. Alone in
// its binary: the process's peak memory is what it measures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/EndlessNalRecorder.h"
#include "tests/support/TestFiles.h"
#include "video/MjpegPartReader.h"
#include "video/Mp4Export.h"

using namespace kylvideo;

namespace {

// The process's peak resident memory so far, in KiB.
long PeakRssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

TEST(ExportHostileRecorder, APictureThatNeverEndsFailsTheCopyAtTheCapAndKeepsNothing) {
    char folder[] = "/tmp/kyl-export-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const long before = PeakRssKiB();
    ASSERT_GT(before, 0);
    {
        kyltest::CEndlessNalRecorder recorder;
        MP4EXPORTJOB job;
        job.stream.url = "rtsp://127.0.0.1:" + std::to_string(recorder.Port()) + "/live/0";
        job.stream.user = "u";
        job.stream.password = "p";
        job.stream.timeoutMs = 5000;
        job.spanMs = 30000;
        job.path = std::string(folder) + "/evidence.mp4";
        // The name is reserved as the dialog reserves it.
        std::fclose(std::fopen((job.path + ".part").c_str(), "wb"));
        CMp4Export exporter;
        const MP4EXPORTRESULT r = exporter.Run(job, nullptr);
        EXPECT_EQ(r.status, MP4EXPORTRESULT::Status::failed);
        EXPECT_NE(r.error.find("larger than " + std::to_string(kMaxBufferedBytes)), std::string::npos)
            << r.error;
        EXPECT_GT(recorder.BytesSent(), uint64_t(kMaxBufferedBytes));
        EXPECT_TRUE(kyltest::ListFolder(folder).empty());
    }
    // The cap's 8 MiB, the joined picture's copy and the libraries' own: well under what the
    // parser held for the same recorder (90 MB and growing until the time-out).
    const long grownKiB = PeakRssKiB() - before;
    RecordProperty("peakGrowthKiB", std::to_string(grownKiB));
    EXPECT_LT(grownKiB, 40 * 1024) << grownKiB << " KiB";
    ::rmdir(folder);
}
