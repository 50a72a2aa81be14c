// The reasons a live-view tile gives for having no picture: the stream reader's failures, as
// its texts stand and as a real reader meets them on loopback, each fall on the reason the
// operator should read.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "tools/lumbox/NoSignalReason.h"
#include "video/VideoStreamReader.h"

using lumbox::NoSignalReason;
using lumbox::StreamPhase;

// Checks how a failure's phase and error text are turned into a string key and an English sentence
// for the operator. The first test feeds fixed texts through the mapping. The second starts the
// simulator on loopback, provokes failures in a real stream reader and maps whatever text comes
// back, so a change of wording in the reader or its library shows up here. The phase matters as
// much as the text: an empty error means unreachable while opening but cut off while reading.
TEST(NoSignalReason, ReaderTextsFallOnTheirReason) {
    struct CASE {
        StreamPhase phase;
        const char* error;
        const char* key;
    } cases[] = {
        {StreamPhase::open, "Connection refused", "IDS_LVIDEO_UNREACHABLE"},
        {StreamPhase::open, "Connection timed out", "IDS_LVIDEO_UNREACHABLE"},
        {StreamPhase::open, "Immediate exit requested", "IDS_LVIDEO_UNREACHABLE"},  // the open's time-out
        {StreamPhase::open, "No route to host", "IDS_LVIDEO_UNREACHABLE"},
        {StreamPhase::open, "Server returned 401 Unauthorized (authorization failed)",
         "IDS_LVIDEO_LOGIN_REFUSED"},
        {StreamPhase::open, "Server returned 403 Forbidden (access denied)", "IDS_LVIDEO_LOGIN_REFUSED"},
        {StreamPhase::open, "Server returned 404 Not Found", "IDS_LVIDEO_NO_VIDEO"},
        {StreamPhase::open, "Server returned 5XX Server Error reply", "IDS_LVIDEO_NO_VIDEO"},
        {StreamPhase::open, "no video stream", "IDS_LVIDEO_NO_VIDEO"},
        {StreamPhase::read, "no data within the time-out", "IDS_LVIDEO_NO_VIDEO"},
        {StreamPhase::read, "End of file", "IDS_LVIDEO_CUT_OFF"},
        {StreamPhase::read, "Connection reset by peer", "IDS_LVIDEO_CUT_OFF"},
        {StreamPhase::read, "the stream has ended", "IDS_LVIDEO_CUT_OFF"},
        {StreamPhase::read, "not an MJPEG stream (no part boundary)", "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::read, "a part of more than 8 MiB without a boundary", "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::read, "a picture of 60000 x 60000 pixels (more than 40 megapixels)",
         "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::read, "parts that are no pictures", "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::read, "cannot convert the picture", "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::open, "Invalid data found when processing input", "IDS_LVIDEO_UNDECODABLE"},
        {StreamPhase::open, "", "IDS_LVIDEO_UNREACHABLE"},  // a failure without words
        {StreamPhase::read, "", "IDS_LVIDEO_CUT_OFF"},
    };
    // The error text is printed with each failed check, because the rows have no name of their
    // own.
    for (const CASE& c : cases) {
        const lumbox::NOSIGNALREASON r = NoSignalReason(c.phase, c.error);
        ASSERT_NE(r.key, nullptr) << c.error;
        EXPECT_STREQ(r.key, c.key) << c.error;
        // An empty text would be found at position 0 of any sentence, so the search below looks
        // for the byte 0x01 in its place.
        ASSERT_NE(r.english, nullptr);
        // The operator's words, never the reader's.
        EXPECT_EQ(std::string(r.english).find(c.error[0] ? c.error : "\x01"), std::string::npos) << c.error;
    }
    // Bad settings have neither a phase nor a reader's text, so their reason comes from a function
    // of its own and stays outside the table.
    EXPECT_STREQ(lumbox::BadSettingsReason().key, "IDS_LVIDEO_BAD_SETTINGS");
}

namespace {

// A loopback port nobody listens on.
int ClosedPort() {
    // The socket is bound but never put into listening, and it is closed before the number is
    // handed out, so a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the initialiser, which makes the kernel choose a free one at bind.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads the chosen port back into the same structure; n must hold the structure's
    // size before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

// What the installed FFmpeg and the reader say for each failure on loopback, mapped.
TEST(NoSignalReason, ARealReadersFailuresOnLoopback) {
    kylsim::Scenario sc;
    // The tests take the port from the device list below, so they depend on no fixed number.
    sc.videoPort = 0;
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    const std::string user = d["username"].asString(), password = d["password"].asString();
    const std::string video = "http://127.0.0.1:" + std::to_string(d["port"].asInt()) + "/video?channel=";
    // Returns the key and the reader's own text in one string, such as "IDS_LVIDEO_UNREACHABLE <-
    // Connection refused", so that a failed comparison also shows what the reader said.
    auto openFails = [&](const std::string& url, const std::string& pw) {
        kylvideo::CVideoStreamReader r;
        std::string error;
        // This has to be EXPECT: gtest's ASSERT macros return without a value, which a lambda
        // returning a string cannot do.
        EXPECT_FALSE(r.Open({url, user, pw, 3000}, &error)) << url;
        return NoSignalReason(StreamPhase::open, error).key + std::string(" <- ") + error;
    };
    // Cuts at the first space; in the example above that is at 22, which leaves the bare key.
    auto key = [](const std::string& s) { return s.substr(0, s.find(' ')); };
    std::string got =
        openFails("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/video?channel=0", password);
    EXPECT_EQ(key(got), "IDS_LVIDEO_UNREACHABLE") << got;
    // Only the password differs from a good request, so the refusal comes from the login.
    got = openFails(video + "0", "wrong");
    EXPECT_EQ(key(got), "IDS_LVIDEO_LOGIN_REFUSED") << got;
    got = openFails(video + "99", password);
    EXPECT_EQ(key(got), "IDS_LVIDEO_NO_VIDEO") << got;
    // Set before the open, this fault means no video; set on a playing stream further down, the
    // same fault means cut off.
    sim.Video()->SetFault(0, kylsim::VideoFault::stop);
    got = openFails(video + "0", password);
    EXPECT_EQ(key(got), "IDS_LVIDEO_NO_VIDEO") << got;
    // Channel 0 must work again, as the last section opens it.
    sim.Video()->SetFault(-1, kylsim::VideoFault::none);

    // Open and playing, then the camera stalls (nothing within the read time-out) or its
    // stream ends under the reader.
    struct READCASE {
        kylsim::VideoFault fault;
        const char* key;
    } reads[] = {{kylsim::VideoFault::stall, "IDS_LVIDEO_NO_VIDEO"},
                 {kylsim::VideoFault::stop, "IDS_LVIDEO_CUT_OFF"}};
    for (const READCASE& c : reads) {
        kylvideo::CVideoStreamReader r;
        std::string error;
        // The time-out is 1000 here, not 3000, so the stall case ends sooner.
        ASSERT_TRUE(r.Open({video + "1", user, password, 1000}, &error)) << error;
        kylvideo::VIDEOFRAME f;
        // One picture has to arrive before the fault is set; otherwise the failure could belong to
        // the open and not to the read.
        ASSERT_EQ(r.ReadFrame(f, &error), kylvideo::CVideoStreamReader::Read::frame) << error;
        sim.Video()->SetFault(1, c.fault);
        kylvideo::CVideoStreamReader::Read got;
        // Pictures already on their way may still be delivered after the fault, so reading goes on
        // until something else is returned, for at most 50 reads. The first pass always assigns
        // got.
        for (int i = 0; i < 50 && (got = r.ReadFrame(f, &error)) == kylvideo::CVideoStreamReader::Read::frame;
             ++i) {}
        EXPECT_NE(got, kylvideo::CVideoStreamReader::Read::frame);
        EXPECT_STREQ(NoSignalReason(StreamPhase::read, error).key, c.key) << error;
        // Clears the fault before the next round, whose open and first picture need a working
        // channel.
        sim.Video()->SetFault(-1, kylsim::VideoFault::none);
    }

    // Open, then the recorder sends what is no picture stream.
    sim.Video()->SetHostileMode(user, password, kylsim::HostileMode::randomBytes);
    kylvideo::CVideoStreamReader r;
    std::string error;
    // The open must succeed even though the bytes are random; it is the first read that finds no
    // picture in them.
    ASSERT_TRUE(r.Open({video + "0", user, password, 3000}, &error)) << error;
    kylvideo::VIDEOFRAME f;
    EXPECT_NE(r.ReadFrame(f, &error), kylvideo::CVideoStreamReader::Read::frame);
    EXPECT_STREQ(NoSignalReason(StreamPhase::read, error).key, "IDS_LVIDEO_UNDECODABLE") << error;
}
