/*
 * Pins down the byte layout of the 308- and 292-byte message records and the rules for accepting
 * them. Records are built, encoded and compared with literal bytes at fixed offsets, then decoded
 * again. Decoding and checking are tested apart: DecodeHiMsg judges the buffer and its length,
 * while CheckHiMsg judges version, size and sender of a decoded message.
 */
#include "app/CallerMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kylma;

struct FIELDBYTES {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// The bounds test must come before the iterators are formed. A failing ASSERT leaves only this
// helper, so the calling test goes on; the trace names the offset that failed.
void ExpectBytes(const std::vector<uint8_t>& record, const std::vector<FIELDBYTES>& fields) {
    for (const FIELDBYTES& f : fields) {
        SCOPED_TRACE("offset " + std::to_string(f.offset));
        ASSERT_LE(f.offset + f.bytes.size(), record.size());
        EXPECT_EQ(
            std::vector<uint8_t>(record.begin() + static_cast<std::ptrdiff_t>(f.offset),
                                 record.begin() + static_cast<std::ptrdiff_t>(f.offset + f.bytes.size())),
            f.bytes);
    }
}

// Every field at the offset the peer reads it from, little-endian.
TEST(CallerMessage, FieldOffsetsOfBothRecordSizes) {
    // The sender 0x4000ABCD has four different bytes, so a wrong byte order shows: it must appear
    // as CD AB 00 40. The last entry covers the 28 bytes from 280 to the end at 308, so stray data
    // in the tail fails too.
    const std::vector<uint8_t> show = EncodeHiMsg(MakeShowMsg(true, "Desk1", 0x4000ABCD));
    ASSERT_EQ(show.size(), 308u);
    ExpectBytes(show, {{0, {'D', 'e', 's', 'k', '1', 0}},
                       {260, {0xCD, 0xAB, 0x00, 0x40}},
                       {264, {1, 0, 0, 0}},
                       {268, {0x34, 0x01, 0, 0}},  // 308
                       {272, {0, 0}},
                       {274, {2, 0}},
                       {276, {1, 0, 0, 0}},
                       {280, std::vector<uint8_t>(28, 0)}});

    const std::vector<uint8_t> reload = EncodeHiMsg(MakeHiMsg(KYLMA_HIMSG_RELOAD_HOSTLIST, "", 7));
    ExpectBytes(reload, {{0, {0}}, {272, {1, 0}}, {274, {8, 0}}, {276, std::vector<uint8_t>(32, 0)}});

    kyl::GUID device;
    ASSERT_TRUE(kyl::GuidFromString("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", device));
    const std::vector<uint8_t> dev = EncodeHiMsg(MakeDeviceGuidMsg(device, "Desk1", 0x50000001));
    ASSERT_EQ(dev.size(), 292u);
    // The first three groups of the GUID are stored little-endian, so 1B4E28BA becomes BA 28 4E
    // 1B, while the last eight bytes keep the order of the text. The 16 bytes from 276 end the
    // record at 292.
    ExpectBytes(
        dev,
        {{260, {0x01, 0, 0, 0x50}},
         {264, {1, 0, 0, 0}},
         {268, {0x24, 0x01, 0, 0}},  // 292
         {272, {0, 0}},
         {274, {7, 0}},
         {276,
          {0xBA, 0x28, 0x4E, 0x1B, 0xA1, 0x2F, 0xD2, 0x11, 0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27}}});

    KYLMA_HIMSG back;
    ASSERT_TRUE(DecodeHiMsg(dev.data(), dev.size(), back));
    EXPECT_EQ(back.Type(), KYLMA_HIMSG_DEVICE_GUID);
    EXPECT_EQ(HiMsgDeviceGuid(back), device);
    EXPECT_EQ(back.senderWnd, 0x50000001u);
    EXPECT_EQ(CheckHiMsg(back, dev.size(), 0x50000001), HiMsgCheck::ok);
}

TEST(CallerMessage, LongNameIsCutAndStaysTerminated) {
    // The name field takes bytes 0 to 259: of the 300 characters 259 are kept, the last at 258,
    // and byte 259 is the terminator.
    const std::vector<uint8_t> rec = EncodeHiMsg(MakeHiMsg(KYLMA_HIMSG_APP_READY, std::string(300, 'n'), 1));
    EXPECT_EQ(rec[258], 'n');
    EXPECT_EQ(rec[259], 0);
    EXPECT_EQ(rec[260], 1);  // the sender field is untouched by the name
    KYLMA_HIMSG back;
    ASSERT_TRUE(DecodeHiMsg(rec.data(), rec.size(), back));
    EXPECT_EQ(back.instanceName, std::string(259, 'n'));

    // A peer's name without a terminator still reads as at most 259 characters.
    std::vector<uint8_t> raw = rec;
    // Replaces the terminator, so the name now runs straight into the sender's nonzero first byte.
    // Reading up to the next zero would give more than 259 characters.
    raw[259] = 'x';
    ASSERT_TRUE(DecodeHiMsg(raw.data(), raw.size(), back));
    EXPECT_EQ(back.instanceName.size(), 259u);
}

TEST(CallerMessage, DecodeTakesOnlyTheTwoRecordLengths) {
    // As long as the largest size tried below, so every length passed in is backed by real memory.
    const std::vector<uint8_t> bytes(400, 0);
    KYLMA_HIMSG msg;
    for (size_t size : {0, 16, 291, 293, 307, 309, 400})
        EXPECT_FALSE(DecodeHiMsg(bytes.data(), size, msg)) << size;
    EXPECT_FALSE(DecodeHiMsg(nullptr, 308, msg));
    // An all-zero record decodes although its size field is 0: only the length counts at this
    // stage.
    EXPECT_TRUE(DecodeHiMsg(bytes.data(), 308, msg));
    EXPECT_TRUE(DecodeHiMsg(bytes.data(), 292, msg));
}

TEST(CallerMessage, CheckCases) {
    const auto exitMsg = [] { return MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", 0x10); };
    // Takes the message by value, so a row can change one field without touching the others.
    const auto with = [](KYLMA_HIMSG m, auto change) {
        change(m);
        return m;
    };
    // Each failing row breaks one rule. badSize has three causes: a size field that is wrong for
    // the type, a received length that differs from the field, and a device record whose field and
    // length agree on 308 but do not suit its type. An expected sender of 0 turns the sender
    // comparison off.
    const struct {
        const char* name;
        KYLMA_HIMSG msg;
        size_t received;
        uint32_t expectedSender;
        HiMsgCheck want;
    } cases[] = {
        {"ok", exitMsg(), 308, 0x10, HiMsgCheck::ok},
        {"any sender when none is expected", exitMsg(), 308, 0, HiMsgCheck::ok},
        {"version 2", with(exitMsg(), [](KYLMA_HIMSG& m) { m.version = 2; }), 308, 0x10,
         HiMsgCheck::badVersion},
        {"size field 292 on an exit record", with(exitMsg(), [](KYLMA_HIMSG& m) { m.size = 292; }), 308, 0x10,
         HiMsgCheck::badSize},
        {"length differs from the size field", exitMsg(), 292, 0x10, HiMsgCheck::badSize},
        {"device record of 308 bytes",
         with(MakeHiMsg(KYLMA_HIMSG_DEVICE_GUID, "", 0x10), [](KYLMA_HIMSG& m) { m.size = 308; }), 308, 0x10,
         HiMsgCheck::badSize},
        {"other sender", exitMsg(), 308, 0x11, HiMsgCheck::badSender},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckHiMsg(c.msg, c.received, c.expectedSender), c.want) << c.name;
}

TEST(CallerMessage, TypeNames) {
    const struct {
        uint32_t type;
        const char* name;
    } cases[] = {{KYLMA_HIMSG_APP_EXIT, "APP_EXIT"},
                 {KYLMA_HIMSG_APP_READY, "APP_READY"},
                 {KYLMA_HIMSG_APP_SHOW, "APP_SHOW"},
                 {KYLMA_HIMSG_DEVICE_GUID, "DEVICE_GUID"},
                 {KYLMA_HIMSG_RELOAD_HOSTLIST, "RELOAD_HOSTLIST"},
                 {KYLMA_HIMSG_UPDATE_TITLE, "UPDATE_TITLE"},
                 {0x00080002, "UNKNOWN"}};
    // Compares the text, not the pointers.
    for (const auto& c : cases) EXPECT_STREQ(HiMsgTypeName(c.type), c.name);
}

}  // namespace
