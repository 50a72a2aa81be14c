// The single-player command records, read back by a decoder that knows only the record tables:
// every field at its offset and width, every other byte zero, texts cut to their field.
#include "abi/singleplayer/QnspRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// One field of a table: offset, width in bytes and the value expected there (little-endian
// numbers; for texts and blocks the bytes).
struct FIELD {
    size_t at;
    size_t width;
    uint64_t value = 0;
    std::string bytes = {};
};

// A number of at most eight bytes; wider fields are reserved blocks (see CheckRecord).
uint64_t ReadLe(const QNSPRECORD& r, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(r.at(at + i)) << (8 * i);
    return v;
}

// Checks the header, the fields, and that every byte no field names is zero.
void CheckRecord(const QNSPRECORD& r, int32_t code, size_t size, uint64_t player,
                 const std::vector<FIELD>& fields) {
    ASSERT_EQ(r.size(), size);
    std::vector<FIELD> all = {{0, 4, 0},
                              {4, 4, 0x71AD0000u | uint32_t(code)},
                              {8, 4, uint32_t(code)},
                              {12, 4, size},
                              {16, 8, player}};
    all.insert(all.end(), fields.begin(), fields.end());
    std::vector<bool> named(size, false);
    for (const FIELD& f : all) {
        SCOPED_TRACE("offset " + std::to_string(f.at));
        ASSERT_LE(f.at + f.width, size);
        if (f.bytes.empty()) {
            // A reserved block wider than a number holds the value in its first eight bytes
            // and zeros past them.
            const size_t number = std::min(f.width, sizeof(uint64_t));
            EXPECT_EQ(ReadLe(r, f.at, number), f.value);
            for (size_t i = number; i < f.width; ++i) EXPECT_EQ(r.at(f.at + i), 0) << "byte " << f.at + i;
        } else {
            std::string got(reinterpret_cast<const char*>(r.data() + f.at), f.width);
            EXPECT_EQ(got, f.bytes + std::string(f.width - f.bytes.size(), '\0'));
        }
        for (size_t i = 0; i < f.width; ++i) named[f.at + i] = true;
    }
    for (size_t i = 0; i < size; ++i)
        if (!named[i]) {
            EXPECT_EQ(r[i], 0) << "byte " << i << " is not zero";
        }
}

const QNSPRECT kRect{10, 20, 650, 500};
const std::vector<FIELD> RectAt(size_t at) {
    return {{at, 4, 10}, {at + 4, 4, 20}, {at + 8, 4, 650}, {at + 12, 4, 500}};
}

TEST(QnspRecords, EachRecordByItsTable) {
    CheckRecord(QNSP_Initial(true), 0, 32, 0, {{24, 4, 1}, {28, 4, 1}});
    CheckRecord(QNSP_Initial(false), 0, 32, 0, {{24, 4, 1}, {28, 4, 0}});
    CheckRecord(QNSP_Uninitial(), 1, 24, 0, {});
    std::vector<FIELD> create = {{24, 4, 2},    {28, 4, 1},    {32, 4, 1}, {36, 4, 0x3A00007},  {40, 4, 0},
                                 {44, 4, 0x11}, {48, 4, 0x12}, {52, 4, 3}, {56, 4, 0xFFFFFFFF}, {60, 12, 0}};
    for (const FIELD& f : RectAt(72)) create.push_back(f);
    CheckRecord(QNSP_Create(0x3A00007, 0x11, 0x12, 3, kRect), 2, 88, 0, create);
    const uint64_t player = 0x0000000500000007ull;
    CheckRecord(QNSP_Release(player), 3, 24, player, {});
    CheckRecord(QNSP_WndPosition(player, kRect), 4, 40, player, RectAt(24));

    const QNSPSYSTEMTIME start{2026, 12, 2, 15, 17, 30, 5, 250};
    const QNSPSYSTEMTIME end{2026, 12, 2, 15, 17, 31, 5, 0};
    auto timeAt = [](size_t at, const QNSPSYSTEMTIME& t) {
        const uint16_t v[8] = {t.year, t.month,  t.dayOfWeek, t.day,
                               t.hour, t.minute, t.second,    t.milliseconds};
        std::vector<FIELD> out;
        for (size_t i = 0; i < 8; ++i) out.push_back({at + 2 * i, 2, v[i]});
        return out;
    };
    std::vector<FIELD> play = {{24, 4, 42}, {28, 4, 3}, {80, 8, 0}};
    for (auto part : {timeAt(32, start), timeAt(48, start), timeAt(64, end)})
        play.insert(play.end(), part.begin(), part.end());
    CheckRecord(QNSP_Play(player, 42, 3, start, end), 7, 88, player, play);

    std::array<uint8_t, 16> block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0xA0 + i);
    CheckRecord(QNSP_QueryEvents(player, 42, block), 11, 48, player,
                {{24, 4, 42}, {28, 4, 0}, {32, 16, 0, std::string(block.begin(), block.end())}});
    // The program's own pause record, far from the module's codes.
    CheckRecord(QNSP_Pause(player, 42), 100, 32, player, {{24, 4, 42}, {28, 4, 1}});
}

TEST(QnspRecords, ConnectCarriesTheRecorderAndCutsLongTexts) {
    QNSPCONNECT c;
    c.hostType = 2;
    c.port = 5611;
    c.channelsKey = 0x21;
    c.hostGuid = {0x1B4E28BA, 0x2FA1, 0x11D2, {0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27}};
    c.address = std::string(200, 'a');
    c.loginId = "viewer";
    c.password = std::string(127, 'p');
    const QNSPRECORD r = QNSP_Connect(9, c);
    const std::string guid("\xBA\x28\x4E\x1B\xA1\x2F\xD2\x11\x88\x3F\x00\x16\xD3\xCC\xA4\x27", 16);
    CheckRecord(r, 5, 468, 9,
                {{24, 4, 2},
                 {28, 4, 0},
                 {32, 4, 5611},
                 {36, 4, 1},
                 {40, 4, 0x21},
                 {44, 8, 0},
                 {52, 16, 0, guid},
                 {68, 16, 0},
                 {84, 128, 0, std::string(127, 'a')},  // cut to 127 and a zero
                 {212, 128, 0, "viewer"},
                 {340, 128, 0, std::string(127, 'p')}});
    QNSPRECORD answered = r;
    QnspSetConnection(answered, 77);
    QnspSetPlayer(answered, 0x100000002ull);
    EXPECT_EQ(QnspConnectionOf(answered), 77);
    EXPECT_EQ(QnspPlayerOf(answered), 0x100000002ull);
}

TEST(QnspRecords, EventsReadFromTheirOffsets) {
    // Built by hand from the event table, not with QnspMakeEvent.
    auto header = [](int32_t code, size_t size) {
        QNSPRECORD r(size, 0);
        for (auto [at, v] : std::map<size_t, uint32_t>{{4, 0x71AD0000u | uint32_t(code)},
                                                       {8, uint32_t(code)},
                                                       {12, uint32_t(size)},
                                                       {16, 7},
                                                       {20, 1},
                                                       {24, 0x33}})
            for (size_t i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
        return r;
    };
    QNSPRECORD state = header(9999, 48);
    state[40] = 7;
    QNSPEVENT e;
    ASSERT_TRUE(QnspReadEvent(state.data(), state.size(), e));
    EXPECT_EQ(e.code, kQnspEventConnection);
    EXPECT_EQ(e.player, 0x100000007ull);
    EXPECT_EQ(e.context, 0x33u);
    EXPECT_EQ(e.state, QNSP_CONNECT_DISCONNECT);

    QNSPRECORD query = header(10000, 48);
    query[40] = 0x44;
    query[44] = 1;
    ASSERT_TRUE(QnspReadEvent(query.data(), query.size(), e));
    EXPECT_EQ(e.blockKey, 0x44u);
    EXPECT_EQ(e.answer, 1);

    QNSPRECORD log = header(10009, 160);
    log[40] = 3;
    std::memcpy(log.data() + 116, "127.0.0.1", 9);
    ASSERT_TRUE(QnspReadEvent(log.data(), log.size(), e));
    EXPECT_EQ(e.state, 3);
    EXPECT_EQ(e.address, "127.0.0.1");
    // A text without its zero ends at the record's end.
    QNSPRECORD unterminated = header(10009, 120);
    std::memcpy(unterminated.data() + 116, "abcd", 4);
    ASSERT_TRUE(QnspReadEvent(unterminated.data(), unterminated.size(), e));
    EXPECT_EQ(e.address, "abcd");

    // Too short for the fields of its code: refused rather than read past the end.
    EXPECT_FALSE(QnspReadEvent(state.data(), 40, e));
    EXPECT_FALSE(QnspReadEvent(query.data(), 44, e));
    EXPECT_FALSE(QnspReadEvent(log.data(), 116, e));
    EXPECT_FALSE(QnspReadEvent(nullptr, 48, e));

    // What the module side builds reads back the same.
    for (const QNSPEVENT& in : {QNSPEVENT{9999, 5, 9, 6}, QNSPEVENT{10000, 5, 9, 0, 1, 0x55},
                                QNSPEVENT{10009, 5, 9, 2, 0, 0, std::string(300, 'x')}}) {
        const QNSPRECORD r = QnspMakeEvent(in);
        QNSPEVENT out;
        ASSERT_TRUE(QnspReadEvent(r.data(), r.size(), out));
        EXPECT_EQ(out.code, in.code);
        EXPECT_EQ(out.context, 9u);
        EXPECT_EQ(out.state, in.state);
        EXPECT_EQ(out.answer, in.answer);
        EXPECT_EQ(out.blockKey, in.blockKey);
        EXPECT_EQ(out.address, in.address.substr(0, 127));
    }
}

}  // namespace
