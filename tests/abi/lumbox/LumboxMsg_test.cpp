// The live-view records against a reader written from the record tables (offsets, sizes,
// types), the child's command line and stream address, and what its event codes mean.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxHostList.h"
#include "abi/lumbox/LumboxMsg.h"
#include "liveview/LumboxLogAction.h"
#include "tools/lumbox/LumboxStreamUrl.h"

using namespace lumbox;

namespace {

// Copying the bytes avoids reading them through a uint32_t pointer. Nothing checks off, so the
// record must hold at least off + 4 bytes.
uint32_t At32(const Record& r, size_t off) {
    uint32_t v = 0;
    std::memcpy(&v, &r[off], 4);  // the test host is little-endian, as the records are
    return v;
}

// All sixteen bytes differ, so a swapped byte or field cannot go unnoticed in the byte comparisons
// below.
const kyl::GUID kGuid{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};

}  // namespace

// Every builder gets index 1 and window 0xA0B0C, and the shared 20-byte header is then read at raw
// offsets: index at 0, window at 4, size at 12, type at 16. The rest of a record is its body, so a
// redraw of 20 bytes has none and a ready of 52 bytes has 32.
TEST(LumboxMsg, EveryRecordHasItsHeaderTypeAndSize) {
    struct Case {
        const char* name;
        Record record;
        uint32_t type;
        uint32_t size;
    } cases[] = {
        {"exit", BuildExit(1, 0xA0B0C, {}), 0x00000000, 52},
        {"ready", BuildReady(1, 0xA0B0C, {}), 0x00010000, 52},
        {"redraw", BuildRedraw(1, 0xA0B0C), 0x00020001, 20},
        {"update host", BuildUpdateHost(1, 0xA0B0C), 0x00080001, 20},
        {"update option", BuildUpdateOption(1, 0xA0B0C, DefaultOptionBlock()), 0x00080002, 36},
        {"update layout", BuildUpdateLayout(1, 0xA0B0C), 0x00080004, 36},
        {"drop", BuildDropObj(1, 0xA0B0C, {}), 0x00090001, 64},
        {"view log", BuildViewLog(1, 0xA0B0C), 0x000A0000, 52},
        {"log", BuildLog(1, 0xA0B0C, {}), 0x000B0000, 356},
        {"locate cam", BuildLocateCam(1, 0xA0B0C), 0x000D0002, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must be fatal: the At32 calls below index the record without a bounds check. It
        // ends the whole test, so later rows are not run.
        ASSERT_EQ(c.record.size(), c.size);
        EXPECT_EQ(At32(c.record, 0), 1u);
        EXPECT_EQ(At32(c.record, 4), 0xA0B0Cu);
        EXPECT_EQ(At32(c.record, 8), 1u);
        EXPECT_EQ(At32(c.record, 12), c.size);
        EXPECT_EQ(At32(c.record, 16), c.type);
        // The size looked up by type must agree with what the builder produced, and CheckIncoming
        // must accept that same record, so builder, size lookup and check have to change together.
        EXPECT_EQ(RecordSizeForType(c.type), c.size);
        EXPECT_EQ(CheckIncoming(c.record.data(), c.record.size()), Check::ok);
    }
    // The last four bytes of the 44-byte record hold all ones, even when index and window are 0.
    EXPECT_EQ(At32(BuildLocateCam(0, 0), 40), 0xFFFFFFFFu);
}

TEST(LumboxMsg, BodiesLieAtTheirOffsetsBothWays) {
    // Eight 32-bit values follow the header: the rectangle at 20 to 35 and the second group at 36
    // to 51, which gives 20 + 8 * 4 = 52 bytes.
    const LUMBOXREADY ready{{10, 20, 330, 240}, {7, 8, 9, 0xFFFFFFFF}};
    const Record r = BuildReady(0, 5, ready);
    EXPECT_EQ(At32(r, 20), 10u);
    EXPECT_EQ(At32(r, 32), 240u);
    EXPECT_EQ(At32(r, 36), 7u);
    EXPECT_EQ(At32(r, 48), 0xFFFFFFFFu);
    EXPECT_EQ(ReadReady(r.data(), r.size()), ready);
    // An exit record carries the same body as a ready record, so ReadReady has to accept both
    // types.
    EXPECT_EQ(ReadReady(BuildExit(0, 5, ready).data(), 52), ready);

    // Only position, owner and camera are set here. The ones expected at 28, 32 and 36 and the
    // all-ones value at 60 must appear without the caller giving them.
    LUMBOXDROP drop;
    drop.x = 300;
    drop.y = -4;
    drop.owner = kGuid;
    drop.camera = 3;
    const Record d = BuildDropObj(1, 5, drop);
    EXPECT_EQ(At32(d, 20), 300u);
    // A negative coordinate is stored as two's complement, so -4 becomes 0xFFFFFFFC, and
    // ReadDropObj must turn it back into -4.
    EXPECT_EQ(At32(d, 24), uint32_t(-4));
    EXPECT_EQ(At32(d, 28), 1u);
    EXPECT_EQ(At32(d, 32), 1u);
    EXPECT_EQ(At32(d, 36), 1u);
    // The GUID in memory order: Data1, Data2, Data3 little-endian, then Data4.
    const uint8_t guidBytes[16] = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
    EXPECT_EQ(std::memcmp(&d[40], guidBytes, 16), 0);
    EXPECT_EQ(At32(d, 56), 3u);
    EXPECT_EQ(At32(d, 60), 0xFFFFFFFFu);
    EXPECT_EQ(ReadDropObj(d.data(), d.size()), drop);

    // The option block is compared byte by byte because its flags are single bytes; it fills the
    // 16 bytes between the header and the end of the 36-byte record.
    const Record o = BuildUpdateOption(0, 5, DefaultOptionBlock());
    const uint8_t option[16] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&o[20], option, 16), 0);

    const Record l = BuildLog(1, 5, {8, kGuid, 2});
    EXPECT_EQ(At32(l, 20), 8u);
    EXPECT_EQ(std::memcmp(&l[24], guidBytes, 16), 0);
    EXPECT_EQ(At32(l, 40), 2u);
    const auto log = ReadLog(l.data(), l.size());
    // ReadLog can come back empty, so this has to stop the test before log is dereferenced.
    ASSERT_TRUE(log);
    EXPECT_EQ(log->code, 8);
    EXPECT_EQ(log->host, kGuid);
    EXPECT_EQ(log->camera, 2);
}

// Each record starts out valid and is then damaged in one place, so the expected result can be
// traced to that one change. The only indexes accepted in these tests are 0 and 1.
TEST(LumboxMsg, IncomingRecordsAreCheckedBeforeUse) {
    Record minusOne = BuildRedraw(0, 1);
    minusOne[0] = minusOne[1] = minusOne[2] = minusOne[3] = 0xFF;  // index -1
    Record two = BuildLog(0, 1, {});
    // The low byte comes first, so changing byte 0 alone turns index 0 into 2, the first value
    // above the range.
    two[0] = 2;
    Record sizeLies = BuildReady(0, 1, {});
    // The header now claims 60 bytes while the buffer still has 52.
    sizeLies[12] = 60;
    Record unknown = BuildRedraw(0, 1);
    // Byte 18 is the third byte of the type at 16, so 0x00020001 becomes 0x007F0001, which no
    // builder above produces.
    unknown[18] = 0x7F;
    Record shortLog = BuildLog(0, 1, {});
    // The opposite of a wrong header: the size field still says 356, but only 200 bytes are left.
    shortLog.resize(200);
    EXPECT_EQ(CheckIncoming(minusOne.data(), minusOne.size()), Check::badIndex);
    EXPECT_EQ(CheckIncoming(two.data(), two.size()), Check::badIndex);
    EXPECT_EQ(CheckIncoming(sizeLies.data(), sizeLies.size()), Check::badSize);
    EXPECT_EQ(CheckIncoming(unknown.data(), unknown.size()), Check::unknownType);
    EXPECT_EQ(CheckIncoming(shortLog.data(), shortLog.size()), Check::badSize);
    // Ten bytes cannot hold the 20-byte header, so the answer is tooShort and not badSize. The
    // buffer itself is longer; only the length passed in counts.
    EXPECT_EQ(CheckIncoming(shortLog.data(), 10), Check::tooShort);
}

TEST(LumboxCommandLine, FourArgumentsWithAttachedValuesParseBackWithTheFolderWhole) {
    const auto args = ChildArguments(1, 0xA0B0C, 0x120034, "/data/my folder/");
    const std::vector<std::string> expected = {"lumbox", "/N1", "/Ha0b0c", "/P120034", "/F/data/my folder/"};
    EXPECT_EQ(args, expected);
    // The text form starts with a capital letter, unlike the first entry of the argument list, and
    // the folder is put in without quotes.
    EXPECT_EQ(ChildCommandText(1, 0xA0B0C, 0x120034, "/D/"), "Lumbox /N1 /Ha0b0c /P120034 /F/D/");
    std::string error;
    const auto parsed = ParseChildArguments(args, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->index, 1);
    EXPECT_EQ(parsed->ownerWnd, 0xA0B0Cu);
    EXPECT_EQ(parsed->parentWnd, 0x120034u);
    EXPECT_EQ(parsed->dataFolder, "/data/my folder/");
    // Switch letters in either case; a folder without its separator gets one.
    const auto lower = ParseChildArguments({"lumbox", "/n0", "/hFF", "/f/d"});
    // There is no /P here and the parse still succeeds, so the parent window is optional, while
    // the list of refused forms below shows that the folder is not.
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->ownerWnd, 0xFFu);
    EXPECT_EQ(lower->dataFolder, "/d/");
}

TEST(LumboxCommandLine, RefusesEverythingButTheAttachedForm) {
    // Numbers must be complete and in range: index 2 and -1 are refused, a window is plain
    // hexadecimal without 0x, and 100000000 needs 33 bits. A missing or repeated folder, a stray
    // argument or an unknown switch refuses the whole line.
    const std::vector<std::vector<std::string>> bad = {
        {"lumbox", "/N", "1", "/H", "a0b0c", "/P", "120034", "/F", "/d/"},  // values apart
        {"lumbox", "/N1", "/Ha0b0c", "/F"},                                 // empty folder
        {"lumbox", "/N2", "/H1", "/F/d/"},
        {"lumbox", "/N-1", "/H1", "/F/d/"},
        {"lumbox", "/N 1", "/H1", "/F/d/"},
        {"lumbox", "/N0", "/Hxyz", "/F/d/"},
        {"lumbox", "/N0", "/H0x1f", "/F/d/"},
        {"lumbox", "/N0", "/H100000000", "/F/d/"},
        {"lumbox", "/N0", "/H1"},
        {"lumbox", "/N0", "/H1", "/F/a/", "/F/b/"},
        {"lumbox", "/N0", "/H1", "/F/d/", "my folder/"},  // a folder split by a shell
        {"lumbox", "/Q0", "/N0", "/H1", "/F/d/"},
    };
    for (const auto& args : bad) {
        std::string error;
        std::string line;
        for (const auto& a : args) line += a + "|";
        EXPECT_FALSE(ParseChildArguments(args, &error)) << line;
        // A refusal must also give a reason; error is fresh for each row, so text from an earlier
        // row cannot satisfy this.
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(LumboxStreamUrl, AddressesAndCommandsFromTheServersCannotReshapeTheUrl) {
    LUMBOXHOST h;
    h.addresses = {"127.0.0.1"};
    h.videoPort = 8081;
    // Two cameras make 0 and 1 the valid numbers; the table below uses 2 as the first one out of
    // range.
    h.cameras.resize(2);
    h.loginId = "admin";
    h.loginPassword = "secret";
    std::string url, error;
    // With no RTSP command set, the result is an HTTP address on videoPort, with the camera number
    // as the channel.
    ASSERT_TRUE(BuildStreamUrl(h, 1, url, &error));
    EXPECT_EQ(url, "http://127.0.0.1:8081/video?channel=1");
    EXPECT_EQ(url.find("secret"), std::string::npos);
    // A command switches the scheme to rtsp and becomes the path. No RTSP port is set yet, so
    // videoPort is still used.
    h.rtspCommand = "Streaming/Channels/101";
    ASSERT_TRUE(BuildStreamUrl(h, 0, url, &error));
    EXPECT_EQ(url, "rtsp://127.0.0.1:8081/Streaming/Channels/101");
    // The recorder's RTSP port when it names one; "%d" is the camera.
    h.rtspCommand = "live/%d";
    h.rtspPort = 8554;
    ASSERT_TRUE(BuildStreamUrl(h, 1, url, &error));
    EXPECT_EQ(url, "rtsp://127.0.0.1:8554/live/1");
    EXPECT_EQ(url.find("secret"), std::string::npos);
    // Back to 0 so that the copies of h below fall back to videoPort.
    h.rtspPort = 0;

    struct Case {
        const char* name;
        std::string address;
        uint32_t port;
        std::string command;
        int camera;
    } bad[] = {
        {"user information", "evil@127.0.0.1", 8081, "", 0},
        {"a path in the address", "127.0.0.1/other?x=", 8081, "", 0},
        {"a port in the address", "127.0.0.1:99", 8081, "", 0},
        {"no address", "", 8081, "", 0},
        {"port 0", "127.0.0.1", 0, "", 0},
        {"a command climbing up", "127.0.0.1", 8081, "../../etc", 0},
        {"a command with a scheme", "127.0.0.1", 8081, "x://y", 0},
        {"camera out of range", "127.0.0.1", 8081, "", 2},
        {"a format other than the camera's", "127.0.0.1", 8081, "live/%s", 0},
        {"the camera twice", "127.0.0.1", 8081, "live/%d/%d", 0},
        {"an escaped path", "127.0.0.1", 8081, "live/%2e%2e/x", 0},
        {"a command with user information", "127.0.0.1", 8081, "a@b/live", 0},
    };
    for (const Case& c : bad) {
        // Each row works on its own copy of a host that is otherwise valid, so values from one row
        // never reach the next.
        LUMBOXHOST b = h;
        b.addresses = {c.address};
        b.videoPort = c.port;
        b.rtspCommand = c.command;
        EXPECT_FALSE(BuildStreamUrl(b, c.camera, url, &error)) << c.name;
    }
}

// Codes 1 to 8 have a language key and 9 to 14 have none, though some of those still give a camera
// state: 10, 11 and 12 give 0, 1 and 2.
TEST(LumboxLogAction, EventCodesGiveTheirEntryAndCameraState) {
    struct Case {
        int code;
        const char* key;
        int state;
    } cases[] = {
        {1, "IDS_LOG_LIVEVIEW_PLAY", 0},          {2, "IDS_LOG_LIVEVIEW_CLOSE", 0},
        {3, "IDS_LOG_LIVE_MONITOR_START", -1},    {4, "IDS_LOG_LIVE_MONITOR_STOP", -1},
        {5, "IDS_LOG_LIVE_LINK_CONNECTED", -1},   {6, "IDS_LOG_LIVE_LINK_DISCONNECTED", 2},
        {7, "IDS_LOG_LIVE_LINK_CONNECT_FAIL", 2}, {8, "IDS_LVIDEO_VIDEOLOST", 2},
        {9, nullptr, -1},                         {10, nullptr, 0},
        {11, nullptr, 1},                         {12, nullptr, 2},
        {13, nullptr, 1},                         {14, nullptr, -1},
    };
    for (const Case& c : cases) {
        const LOGACTION a = LogActionOfCode(c.code);
        EXPECT_EQ(a.cameraState, c.state) << c.code;
        if (c.key)
            EXPECT_STREQ(a.languageKey, c.key) << c.code;
        else
            EXPECT_EQ(a.languageKey, nullptr) << c.code;
        // Code 8 is the exception among the codes with a key: its text is not fixed.
        EXPECT_EQ(a.fixedText, c.code >= 1 && c.code <= 7) << c.code;
    }
}
