#include "platform/HandleTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaptureStderr.h"

using namespace kyl;

namespace {

// CTest runs test binaries with KYLMA_DEBUG=0; the refusal lines are part of what is tested,
// and the setting is read once.
const bool g_debugLinesOn = (::setenv("KYLMA_DEBUG", "1", 1), true);

size_t Lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST(HandleTable, ValidKeysNameTheirObjectOfTheirKind) {
    CHandleTable table;
    int a = 0, b = 0;
    EXPECT_EQ(table.Register(HandleKind::window, nullptr), 0u);
    EXPECT_EQ(table.Register(HandleKind::none, &a), 0u);
    const uint32_t ka = table.Register(HandleKind::window, &a);
    const uint32_t kb = table.Register(HandleKind::playerContext, &b);
    const uint32_t ka2 = table.Register(HandleKind::window, &a);  // one key per registration
    EXPECT_NE(ka, 0u);
    EXPECT_NE(ka, kb);
    EXPECT_NE(ka, ka2);
    EXPECT_EQ(table.LookupAs<int>(HandleKind::window, ka), &a);
    EXPECT_EQ(table.LookupAs<int>(HandleKind::playerContext, kb), &b);
    table.Unregister(ka);
    EXPECT_EQ(table.Lookup(HandleKind::window, ka2), &a);
    table.Unregister(ka);  // twice, and 0: harmless
    table.Unregister(0);
    EXPECT_EQ(table.Size(), 2u);
    // 0 is "none": no object and no line.
    EXPECT_EQ(kyltest::CaptureStderr([&] { EXPECT_EQ(table.Lookup(HandleKind::window, 0), nullptr); }), "");
}

// Every key that does not name an object of the kind asked for gives null and one line.
TEST(HandleTable, StaleForeignAndForgedKeysAreRefusedWithOneLine) {
    CHandleTable table;
    int obj = 0;
    const uint32_t released = table.Register(HandleKind::logRow, &obj, sizeof obj);
    table.Unregister(released);
    // The same object registered again, as after a freed row's memory is reused.
    const uint32_t current = table.Register(HandleKind::logRow, &obj, sizeof obj);
    const uint32_t context = table.Register(HandleKind::playerContext, &obj);
    struct Case {
        const char* name;
        uint32_t key;
        HandleKind kind;
        const char* line;
    };
    const Case cases[] = {
        {"released", released, HandleKind::logRow, "is not a log row\n"},
        {"foreign", context, HandleKind::logRow, "is not a log row (it names a player context)"},
        {"foreign the other way", current, HandleKind::playerCallback,
         "is not a player callback (it names a log row)"},
        {"neighbour", current + 1, HandleKind::logRow, "is not a log row\n"},
        {"neighbour below", current - 1, HandleKind::logRow, "is not a log row\n"},
        {"small number", 1, HandleKind::window, "is not a window\n"},
        {"all ones", 0xFFFFFFFFu, HandleKind::window, "is not a window\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err =
            kyltest::CaptureStderr([&] { EXPECT_EQ(table.Lookup(c.kind, c.key), nullptr); });
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", c.key);
        EXPECT_NE(err.find(hex), std::string::npos) << err;
        EXPECT_EQ(Lines(err), 1u) << err;
    }
    EXPECT_EQ(table.Lookup(HandleKind::logRow, current), &obj);
    // A field that may hold a native window id instead of a key: an unknown number is quiet,
    // a key of another kind is not.
    EXPECT_EQ(kyltest::CaptureStderr(
                  [&] { EXPECT_EQ(table.Lookup(HandleKind::window, released, HandleMiss::quiet), nullptr); }),
              "");
    EXPECT_EQ(
        Lines(kyltest::CaptureStderr([&] { table.Lookup(HandleKind::window, context, HandleMiss::quiet); })),
        1u);
}

TEST(HandleTable, RecordLookupsRefuseRecordsSmallerThanTheRead) {
    CHandleTable table;
    std::vector<uint8_t> row(6104);
    const uint32_t key = table.Register(HandleKind::logRow, row.data(), row.size());
    HANDLEOBJECT got = table.LookupRecord(HandleKind::logRow, key, 6104);
    EXPECT_EQ(got.object, row.data());
    EXPECT_EQ(got.bytes, 6104u);
    EXPECT_EQ(table.LookupRecord(HandleKind::logRow, key, 100).bytes, 6104u);
    const std::string err =
        kyltest::CaptureStderr([&] { got = table.LookupRecord(HandleKind::logRow, key, 21984); });
    EXPECT_EQ(got.object, nullptr);
    EXPECT_NE(err.find("is not a log row of 21984 bytes (it has 6104)"), std::string::npos) << err;
    EXPECT_EQ(Lines(err), 1u);
    // An object registered without a size is no record at all.
    int window = 0;
    const uint32_t w = table.Register(HandleKind::logRow, &window);
    EXPECT_EQ(table.LookupRecord(HandleKind::logRow, w, 1).object, nullptr);
}

// Registering and releasing over and over (a row per callback) never hands out a key that
// was released before, so an old key cannot reach a newer object.
TEST(HandleTable, ReleasedKeysDoNotComeBack) {
    CHandleTable table;
    int obj = 0;
    std::set<uint32_t> seen;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t k = table.Register(HandleKind::logRow, &obj, sizeof obj);
        ASSERT_TRUE(seen.insert(k).second) << i;
        table.Unregister(k);
    }
    EXPECT_EQ(table.Size(), 0u);
}

TEST(HandleTable, TheCounterWrapsWithoutZeroOrAKeyInUse) {
    CHandleTable table(0xFFFFFFF0u);
    int x = 0;
    std::set<uint32_t> keys;
    for (int i = 0; i < 64; ++i) {
        const uint32_t k = table.Register(HandleKind::window, &x);
        EXPECT_NE(k, 0u);
        keys.insert(k);
        EXPECT_EQ(table.Lookup(HandleKind::window, k), &x);
    }
    EXPECT_EQ(keys.size(), 64u);
}

TEST(HandleTable, ScopedHandleAndGlobal) {
    int x = 0;
    uint32_t key;
    {
        CScopedHandle h(HandleKind::channelList, &x, sizeof x);
        key = h.Key();
        EXPECT_EQ(CHandleTable::Global().LookupRecord(HandleKind::channelList, key, sizeof x).object, &x);
    }
    kyltest::CaptureStderr(
        [&] { EXPECT_EQ(CHandleTable::Global().Lookup(HandleKind::channelList, key), nullptr); });
}

TEST(HandleTable, ConcurrentUseGivesUniqueKeys) {
    CHandleTable table;
    std::vector<std::vector<uint32_t>> keys(4);
    std::vector<int> objs(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t k = table.Register(HandleKind::window, &objs[t]);
                if (table.Lookup(HandleKind::window, k) != &objs[t]) return;
                keys[t].push_back(k);
                if (i % 2) table.Unregister(k);
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<uint32_t> all;
    for (const auto& v : keys) {
        EXPECT_EQ(v.size(), 2000u);
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_EQ(table.Size(), 4000u);
}

}  // namespace
