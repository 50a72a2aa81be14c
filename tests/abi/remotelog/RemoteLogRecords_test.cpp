// The records' bytes, checked against layouts written out in RecordTables.h and decoded here
// with readers of the test's own: every log record both ways, the updates, the connect,
// create and forwarded-message records, the operator-action record and the callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/remotelog/RemoteLogRecords.h"
#include "tests/abi/remotelog/RecordTables.h"

using namespace remotelog;
using rltest::F;
using rltest::FIELD;

namespace {

// Builds the value from single bytes, so it does not depend on the host's byte order. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a signed int.
// The caller must make sure that off + 4 lies inside the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}
// The low word comes first; the high word is widened before the shift, since shifting a 32-bit
// value by 32 is undefined.
uint64_t U64(const std::vector<uint8_t>& b, size_t off) { return U32(b, off) | uint64_t(U32(b, off + 4)) << 32; }
uint16_t U16(const std::vector<uint8_t>& b, size_t off) { return uint16_t(b[off] | b[off + 1] << 8); }
// The inverse of U32. It overwrites bytes in place and never grows the vector, so the record must
// already have its full size.
void W32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}
void W64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
    W32(b, off, uint32_t(v));
    W32(b, off + 4, uint32_t(v >> 32));
}

// UTF-16LE units of a field up to the first 0, as UTF-8.
std::string Wide(const std::vector<uint8_t>& b, size_t off, size_t chars) {
    std::string out;
    for (size_t i = 0; i < chars; ++i) {
        uint32_t c = U16(b, off + 2 * i);
        if (c == 0) break;
        // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The test on i + 1 keeps the read inside the field when the high half is
        // its last unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars) {
            c = 0x10000 + ((c - 0xD800) << 10) + (U16(b, off + 2 * (i + 1)) - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // For example, é is 0xE9: the upper bits give C3 and the lower six give A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 (these tests use only 1-, 2- and 3-byte sequences) into a zeroed field.
void PutWideT(std::vector<uint8_t>& b, size_t off, const std::string& s) {
    // Units are counted apart from bytes, because a character of up to three bytes takes one unit.
    // No terminator is written and the field's width is not checked, so the field must be zeroed
    // beforehand and the text must be shorter than it.
    size_t unit = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c0 = uint8_t(s[i]);
        uint32_t c;
        if (c0 < 0x80) {
            c = c0;
            i += 1;
        } else if (c0 < 0xE0) {
            // For example, the middle dot arrives as C2 B7: 2 << 6 is 0x80, and with 0x37 added
            // this gives 0xB7.
            c = (c0 & 0x1F) << 6 | (uint8_t(s[i + 1]) & 0x3F);
            i += 2;
        } else {
            c = (c0 & 0x0F) << 12 | (uint8_t(s[i + 1]) & 0x3F) << 6 | (uint8_t(s[i + 2]) & 0x3F);
            i += 3;
        }
        b[off + 2 * unit] = uint8_t(c);
        b[off + 2 * unit + 1] = uint8_t(c >> 8);
        ++unit;
    }
}

kyl::GUID G(const char* text) {
    kyl::GUID g;
    kyl::GuidFromString(text, g);
    return g;
}

const kyl::GUID kHost = G("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
// This copies kHost, so it must stay below it: constants in one source file are initialised in the
// order they are written. The accented letter makes the host name exercise more than ASCII.
const LOGHOST kLogHost{kHost, "Gate hosté", "127.0.0.9"};

// A distinct text and a negative number per field, so a swapped or unextended field shows.
std::string TextOf(const char* name) { return std::string(name) + "·漢"; }
int32_t NumberOf(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
    // The result lies between -2 and -100001. It is therefore never 0, which an unwritten field
    // would show, and never -1, which marks an absent id elsewhere in these tests.
    return -int32_t(h % 100000) - 2;
}

template <class T, size_t N>
T Filled(const FIELD<T> (&table)[N]) {
    // The table holds pointers to members, so one loop fills any log type. Host and fixed entries
    // are skipped because their values do not come from the log.
    T log;
    for (const auto& f : table) {
        if (f.type == F::text) log.*f.text = TextOf(f.name);
        if (f.type == F::i32 || f.type == F::i64) log.*f.num = NumberOf(f.name);
    }
    return log;
}

// Decodes rec with the table; every byte outside the header, the common fields and the
// table's fields must be zero.
template <class T, size_t N>
void ExpectLayout(const std::vector<uint8_t>& rec, const FIELD<T> (&table)[N], size_t size, uint16_t id,
                  int32_t kind) {
    // A fatal check here leaves only this helper, not the calling test. It has to come first,
    // since the readers and the covered list are indexed without bounds checks.
    ASSERT_EQ(rec.size(), size);
    std::vector<bool> covered(size, false);
    auto cover = [&](size_t off, size_t n) {
        for (size_t i = off; i < off + n; ++i) covered[i] = true;
    };
    EXPECT_EQ(U16(rec, 4), id);
    EXPECT_EQ(U16(rec, 6), 0xD97E);
    EXPECT_EQ(U32(rec, 8), size);
    EXPECT_EQ(U32(rec, 12), 0x00020001u);
    // Bytes 16 to 35 are left out on purpose of the covered range, so the last loop requires them
    // to be zero unless a table field lies there.
    cover(0, 16);
    // Sender {776D0608-0000-...}: Data1 little-endian, the rest zero.
    EXPECT_EQ(U32(rec, 36), 0x776D0608u);
    cover(36, 16);
    // The GUID is rebuilt field by field and compared as text, so a failure prints two readable
    // GUIDs.
    kyl::GUID host;
    std::memcpy(&host.Data1, &rec[52], 4);
    std::memcpy(&host.Data2, &rec[56], 2);
    std::memcpy(&host.Data3, &rec[58], 2);
    std::memcpy(host.Data4, &rec[60], 8);
    EXPECT_EQ(kyl::GuidToString(host), kyl::GuidToString(kHost));
    cover(52, 16);
    EXPECT_EQ(int32_t(U32(rec, 68)), kind);
    cover(68, 4);
    for (const auto& f : table) {
        SCOPED_TRACE(f.name);
        switch (f.type) {
            case F::text: EXPECT_EQ(Wide(rec, f.off, f.width), TextOf(f.name)); break;
            case F::hostName: EXPECT_EQ(Wide(rec, f.off, f.width), kLogHost.name); break;
            case F::hostAddr: EXPECT_EQ(Wide(rec, f.off, f.width), kLogHost.address); break;
            case F::i32: EXPECT_EQ(int32_t(U32(rec, f.off)), NumberOf(f.name)); break;
            // The log's number is 32 bits wide but the record gives it 64. As every test number is
            // negative, a value widened without its sign would have zeros in the upper half and
            // fail here.
            case F::i64: EXPECT_EQ(int64_t(U64(rec, f.off)), int64_t(NumberOf(f.name))); break;
            case F::fixed: EXPECT_EQ(int32_t(U32(rec, f.off)), f.fixed); break;
        }
        // The width of a text field counts UTF-16 units, two bytes each, while the width of a
        // number already counts bytes.
        cover(f.off, f.type == F::text || f.type == F::hostName || f.type == F::hostAddr ? f.width * 2 : f.width);
    }
    for (size_t i = 0; i < size; ++i)
        if (!covered[i] && rec[i] != 0) ADD_FAILURE() << "byte " << i << " is " << int(rec[i]) << ", not 0";
}

// Builds a record from the table alone (the other direction).
template <class T, size_t N>
std::vector<uint8_t> Encode(const FIELD<T> (&table)[N], size_t size, uint16_t id, int32_t kind) {
    // Starting from zeros supplies the text terminators that PutWideT leaves out, as well as the
    // unused gaps.
    std::vector<uint8_t> rec(size, 0);
    rec[4] = uint8_t(id);
    rec[5] = uint8_t(id >> 8);
    // The id and the marker 0xD97E are 16-bit values with the low byte first, hence 7E before D9.
    rec[6] = 0x7E;
    rec[7] = 0xD9;
    W32(rec, 8, uint32_t(size));
    W32(rec, 12, 0x00020001u);
    W32(rec, 36, 0x776D0608u);
    // Copies the struct as it lies in memory, which matches the record only on a little-endian
    // host.
    std::memcpy(&rec[52], &kHost, 16);
    W32(rec, 68, uint32_t(kind));
    for (const auto& f : table) {
        switch (f.type) {
            case F::text: PutWideT(rec, f.off, TextOf(f.name)); break;
            case F::hostName: PutWideT(rec, f.off, kLogHost.name); break;
            case F::hostAddr: PutWideT(rec, f.off, kLogHost.address); break;
            case F::i32: W32(rec, f.off, uint32_t(NumberOf(f.name))); break;
            case F::i64: W64(rec, f.off, uint64_t(int64_t(NumberOf(f.name)))); break;
            case F::fixed: W32(rec, f.off, uint32_t(f.fixed)); break;
        }
    }
    return rec;
}

// Reads a record made by Encode through ReadLogRecord and compares the result with the same
// generated texts and numbers. The record must come back as a log of type T and not as an update.
template <class T, size_t N>
void ExpectDecoded(const std::vector<uint8_t>& rec, const FIELD<T> (&table)[N], uint16_t id, int32_t kind) {
    LOGRECORD out;
    ASSERT_TRUE(ReadLogRecord(rec.data(), rec.size(), out));
    EXPECT_EQ(out.commandId, id);
    EXPECT_FALSE(out.update);
    EXPECT_EQ(out.kindCode, kind);
    EXPECT_EQ(out.host.guid, kHost);
    EXPECT_EQ(out.host.name, kLogHost.name);
    EXPECT_EQ(out.host.address, kLogHost.address);
    EXPECT_EQ(out.sender, SenderGuid());
    const T* log = std::get_if<T>(&out.log);
    // get_if gives null when the record was read as another kind of log, so this must stop before
    // the fields are used.
    ASSERT_NE(log, nullptr);
    for (const auto& f : table) {
        SCOPED_TRACE(f.name);
        // Host entries were compared through out.host above, and fixed entries have no member in
        // the log to compare with.
        if (f.type == F::text) {
            EXPECT_EQ(log->*f.text, TextOf(f.name));
        }
        if (f.type == F::i32 || f.type == F::i64) {
            EXPECT_EQ(log->*f.num, NumberOf(f.name));
        }
    }
}

}  // namespace

// The builders are checked by the test's own decoder and the reader by the test's own encoder. A
// mistake shared by builder and reader therefore cannot cancel out, as it could in a plain round
// trip. The numbers after each table are record size, command id and kind code.
TEST(RemoteLogRecords, EveryLogRecordMatchesItsLayoutBothWays) {
    ExpectLayout(BuildAccessRecord(kLogHost, Filled(rltest::kAccess)), rltest::kAccess, 21920, 201, 500);
    ExpectLayout(BuildAlarmRecord(kLogHost, Filled(rltest::kAlarm)), rltest::kAlarm, 6020, 202, 550);
    ExpectLayout(BuildEventRecord(kLogHost, Filled(rltest::kEvent)), rltest::kEvent, 5780, 203, 600);
    ExpectLayout(BuildIoBoxRecord(kLogHost, Filled(rltest::kIoBox)), rltest::kIoBox, 6016, 204, 650);
    ExpectLayout(BuildLprRecord(kLogHost, Filled(rltest::kLpr)), rltest::kLpr, 157408, 205, 700);

    ExpectDecoded(Encode(rltest::kAccess, 21920, 201, 500), rltest::kAccess, 201, 500);
    ExpectDecoded(Encode(rltest::kAlarm, 6020, 202, 550), rltest::kAlarm, 202, 550);
    ExpectDecoded(Encode(rltest::kEvent, 5780, 203, 600), rltest::kEvent, 203, 600);
    ExpectDecoded(Encode(rltest::kIoBox, 6016, 204, 650), rltest::kIoBox, 204, 650);
    ExpectDecoded(Encode(rltest::kLpr, 157408, 205, 700), rltest::kLpr, 205, 700);
}

TEST(RemoteLogRecords, LogIdMinusOneSetsAllSixtyFourBits) {
    KYLACCESSLOG log;
    log.log_id = -1;
    const auto rec = BuildAccessRecord(kLogHost, log);
    // Zero extension would leave 0x00000000FFFFFFFF here, a large positive id instead of -1.
    EXPECT_EQ(U64(rec, 88), ~uint64_t(0));
}

TEST(RemoteLogRecords, LongTextsAreCutInsideTheirFieldAndRecordsOfTheWrongSizeAreRefused) {
    KYLACCESSLOG log;
    // 300 characters do not fit the field of 128 units at 1648, which ends at 1648 + 256 = 1904,
    // where the door text begins.
    log.log_msg = std::string(300, 'm');
    log.log_door = "door";
    const auto rec = BuildAccessRecord(kLogHost, log);
    // 127 characters and the terminating zero; the next field is untouched.
    EXPECT_EQ(Wide(rec, 1648, 128), std::string(127, 'm'));
    EXPECT_EQ(U16(rec, 1648 + 254), 0);
    EXPECT_EQ(Wide(rec, 1904, 128), "door");

    LOGRECORD out;
    // The record is intact but reported one byte short, so the length argument alone must cause
    // the refusal.
    EXPECT_FALSE(ReadLogRecord(rec.data(), rec.size() - 1, out));
    auto wrongMagic = rec;
    // Clears the low byte of the marker, turning 0xD97E into 0xD900, while size and contents stay
    // right.
    wrongMagic[6] = 0;
    EXPECT_FALSE(ReadLogRecord(wrongMagic.data(), wrongMagic.size(), out));
}

TEST(RemoteLogRecords, PhotoAndPlateUpdates) {
    const auto photo = BuildPhotoUpdate(kHost, -7, "/photos/ü.jpg");
    ASSERT_EQ(photo.size(), 21920u);
    // An update has the size and kind code of an access record, but 0x00650002 instead of
    // 0x00020001 at offset 12 and a 4 at offset 72.
    EXPECT_EQ(U32(photo, 12), 0x00650002u);
    EXPECT_EQ(U32(photo, 36), 0x776D0608u);
    EXPECT_EQ(int32_t(U32(photo, 68)), 500);
    EXPECT_EQ(U32(photo, 72), 4u);
    EXPECT_EQ(int64_t(U64(photo, 88)), -7);
    EXPECT_EQ(Wide(photo, 7280, 512), "/photos/ü.jpg");

    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    const auto plate = BuildPlateUpdate(kHost, 42, "20240101120000", "snap.jpg", jpeg.data(), jpeg.size());
    ASSERT_EQ(plate.size(), 157408u);
    EXPECT_EQ(U32(plate, 12), 0x00650002u);
    EXPECT_EQ(int32_t(U32(plate, 68)), 700);
    EXPECT_EQ(U32(plate, 72), 4u);
    EXPECT_EQ(U64(plate, 1128), 42u);
    EXPECT_EQ(Wide(plate, 1400, 128), "20240101120000");
    EXPECT_EQ(Wide(plate, 5820, 256), "snap.jpg");
    EXPECT_EQ(std::vector<uint8_t>(plate.begin() + 28880, plate.begin() + 28886), jpeg);
    // The image length sits straight after the image field: 28880 + 128000 = 156880.
    EXPECT_EQ(U64(plate, 156880), 6u);
    LOGRECORD out;
    ASSERT_TRUE(ReadLogRecord(plate.data(), plate.size(), out));
    EXPECT_TRUE(out.update);
    // The field has room for 128000 bytes, yet the reader must return six, so it has to go by the
    // stored length.
    EXPECT_EQ(out.plateImage, jpeg);
    EXPECT_EQ(std::get<KYLLPRLOG>(out.log).log_id, 42);

    // Larger than the field: refused whole (size 0, no bytes), never cut.
    const std::vector<uint8_t> big(128001, 0xAB);
    const auto refused = BuildPlateUpdate(kHost, 42, "t", "s", big.data(), big.size());
    EXPECT_EQ(U64(refused, 156880), 0u);
    EXPECT_EQ(refused[28880], 0);
    const std::vector<uint8_t> full(128000, 0xAB);
    const auto fits = BuildPlateUpdate(kHost, 42, "t", "s", full.data(), full.size());
    EXPECT_EQ(U64(fits, 156880), 128000u);
    // The last byte that fits is at 156879, directly before the length, so a full image must not
    // run into it.
    EXPECT_EQ(fits[28880 + 127999], 0xAB);
}

TEST(RemoteLogRecords, ConnectCreateAndForwardedMessage) {
    CONNECTDATA c;
    c.clientKind = 6;
    c.account = "Quorvane";
    c.password = "pw";
    const auto rec = BuildConnect(c);
    // Three texts of 32 units, 64 bytes each, start at 48, 112 and 176 and end at 240. The address
    // and the 8591 are not set by this test, so they have to be supplied without the caller.
    ASSERT_EQ(rec.size(), 240u);
    EXPECT_EQ(U16(rec, 4), 0);
    EXPECT_EQ(U16(rec, 6), 0xD97E);
    EXPECT_EQ(U32(rec, 12), 0u);
    EXPECT_EQ(U32(rec, 36), 0u);
    EXPECT_EQ(U32(rec, 40), 6u);
    EXPECT_EQ(U32(rec, 44), 8591u);
    EXPECT_EQ(Wide(rec, 48, 32), "127.0.0.1");
    EXPECT_EQ(Wide(rec, 112, 32), "Quorvane");
    EXPECT_EQ(Wide(rec, 176, 32), "pw");
    CONNECTDATA back;
    ASSERT_TRUE(ReadConnect(rec.data(), rec.size(), back));
    EXPECT_EQ(back.clientKind, 6);
    EXPECT_EQ(back.password, "pw");

    auto create = BuildCreate(0x1234, 1);
    ASSERT_EQ(create.size(), 328u);
    EXPECT_EQ(U16(create, 4), 200);
    EXPECT_EQ(U32(create, 12), 0x012D0004u);
    EXPECT_EQ(U32(create, 52), 0x1234u);
    EXPECT_EQ(U32(create, 320), 1u);
    for (size_t i = 36; i < 52; ++i) EXPECT_EQ(create[i], 0);
    // Takes a bare pointer without a length, so the caller must pass a whole create record. The
    // result is written into the request itself, at 316, where ReadCreate then finds it.
    WriteCreateResult(create.data(), 0xBEEF);
    EXPECT_EQ(U32(create, 316), 0xBEEFu);
    CREATEDATA cd;
    ASSERT_TRUE(ReadCreate(create.data(), create.size(), cd));
    EXPECT_EQ(cd.resultWnd, 0xBEEFu);

    const auto msg = BuildPreTransMsg(77);
    ASSERT_EQ(msg.size(), 40u);
    EXPECT_EQ(U16(msg, 4), 51);
    EXPECT_EQ(U32(msg, 36), 77u);
}

TEST(RemoteLogRecords, OperatorActionRecord) {
    TOWERLOG log;
    log.user = kHost;
    log.message = "Open door";
    log.target = "Host (127.0.0.2), ";
    // This is 2147483649, two more than the largest signed 32-bit value.
    log.seconds = 0x80000001LL;  // past 2038: the 32-bit count is sign-extended
    log.milliseconds = 7;
    const auto rec = BuildTowerLog(log);
    ASSERT_EQ(rec.size(), 2852u);
    EXPECT_EQ(U16(rec, 4), 102);
    EXPECT_EQ(U16(rec, 6), 0xD97E);
    EXPECT_EQ(U32(rec, 8), 2852u);
    EXPECT_EQ(U16(rec, 12), 1);
    EXPECT_EQ(U16(rec, 14), 2);
    EXPECT_EQ(0, std::memcmp(&rec[36], &kHost, 16));
    EXPECT_EQ(U32(rec, 52), 110u);
    // Both time fields hold the sign-extended value, while the text at 2572 keeps the true count:
    // 2147483649 followed by the milliseconds as 007.
    EXPECT_EQ(U64(rec, 72), 0xFFFFFFFF80000001ull);
    EXPECT_EQ(U64(rec, 80), 0xFFFFFFFF80000001ull);
    EXPECT_EQ(Wide(rec, 88, 256), "Open door");
    EXPECT_EQ(Wide(rec, 1112, 256), "Host (127.0.0.2), ");
    EXPECT_EQ(Wide(rec, 2572, 128), "2147483649007");
    // Everything else zero, the empty fifth text and the reserved text at 1776 included.
    std::vector<bool> used(2852, false);
    // The pairs are offset and length in bytes: the header, the GUID with the number after it, the
    // two times, and three texts. A new field in the record needs its range added here.
    for (auto [off, n] : std::initializer_list<std::pair<size_t, size_t>>{
             {0, 16}, {36, 20}, {72, 16}, {88, 512}, {1112, 512}, {2572, 256}})
        for (size_t i = off; i < off + n; ++i) used[i] = true;
    for (size_t i = 0; i < 2852; ++i)
        if (!used[i]) {
            // Fatal so that a shifted field reports its first stray byte instead of hundreds.
            ASSERT_EQ(rec[i], 0) << "byte " << i;
        }

    // Milliseconds are padded to three digits; without that, 7 would give a shorter number that
    // reads as a different time.
    EXPECT_EQ(TimeStampText(1700000000, 7), "1700000000007");
    EXPECT_EQ(TimeStampText(1700000000, 123), "1700000000123");
}

TEST(RemoteLogRecords, CallbackRecordsAndCameraRows) {
    const auto click = BuildClick(2001, kHost, "abc");
    EXPECT_EQ(U16(click, 4), 2001);
    EXPECT_EQ(U16(click, 6), 0xD97E);
    EXPECT_EQ(0, std::memcmp(&click[36], &kHost, 16));
    // This text is stored in single bytes, unlike the UTF-16 fields of the log records, and the
    // comparison relies on its terminating zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(&click[576]), "abc");

    struct Case {
        uint16_t id;
        size_t logIdOff, deviceOff, pointOff;
    };
    // Each row gives the id and where that layout keeps log id, device and point. In 2006 the
    // point comes before the device, so the two size checks below are both needed.
    for (const Case& c : {Case{2003, 68, 21976, 21980}, Case{2004, 68, 6096, 6100}, Case{2005, 68, 6096, 6100},
                          Case{2006, 1492, 5368, 5360}, Case{2007, 68, 6604, 6608}}) {
        SCOPED_TRACE(c.id);
        // Three different numbers, so that exchanged offsets cannot pass.
        const auto row = BuildCameraRow(c.id, CAMERAROW{kHost, 11, 22, 33});
        ASSERT_GE(row.size(), c.pointOff + 4);
        ASSERT_GE(row.size(), c.deviceOff + 4);
        EXPECT_EQ(0, std::memcmp(&row[44], &kHost, 16));
        EXPECT_EQ(U32(row, c.logIdOff), 11u);
        EXPECT_EQ(U32(row, c.deviceOff), 22u);
        EXPECT_EQ(U32(row, c.pointOff), 33u);
        CAMERAROW back;
        EXPECT_EQ(CameraRowSize(c.id), row.size());
        ASSERT_TRUE(ReadCameraRow(c.id, row.data(), row.size(), back));
        EXPECT_EQ(back.pointId, 33);
        // A row one byte short of its layout is not read at all.
        CAMERAROW untouched;
        EXPECT_FALSE(ReadCameraRow(c.id, row.data(), row.size() - 1, untouched));
        // logId is still -1, its value before the call, so a refused read leaves the output alone.
        EXPECT_EQ(untouched.logId, -1);
    }
    CAMERAROW none;
    EXPECT_FALSE(ReadCameraRow(2003, nullptr, 0, none));
    // 2008 has no layout and its size is 0, which equals the length given here. The id must
    // therefore be refused on its own account, not through a size comparison.
    EXPECT_FALSE(ReadCameraRow(2008, nullptr, 0, none));
    EXPECT_EQ(CameraRowSize(2008), 0u);
}
