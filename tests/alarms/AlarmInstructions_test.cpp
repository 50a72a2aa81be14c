#include "alarms/AlarmInstructions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/alarms/AlarmTestFiles.h"

using namespace kylalarm;

namespace {

ALARMKIND Log(int32_t category, int32_t code, std::string message = "") {
    ALARMKIND k;
    k.category = category;
    k.code = code;
    k.message = std::move(message);
    return k;
}

ALARMKIND Door(int32_t bit) {
    ALARMKIND k;
    k.source = AlarmSource::door;
    k.bit = bit;
    return k;
}

}  // namespace

TEST(AlarmInstructionsTest, LookupOrder) {
    kyltest::CScratchFolder dir;
    dir.Write("log.1.2002.ja.md", "ja exact");
    dir.Write("log.1.2002.md", "exact");
    dir.Write("log.1.md", "category");
    dir.Write("log.en.md", "all logs, en");
    dir.Write("door.md", "any door");
    dir.Write("door.forcedOpen.md",
              "\xEF\xBB\xBF"
              "Forced open: call the patrol");

    struct CASE {
        ALARMKIND kind;
        const char* language;
        const char* expected;
    } cases[] = {
        {Log(1, 2002), "ja", "ja exact"},
        {Log(1, 2002), "en", "exact"},
        {Log(1, 2002), "", "exact"},
        {Log(1, 2003), "ja", "category"},
        {Log(2, 5), "en", "all logs, en"},
        {Log(2, 5), "ja", ""},
        {Log(2, -1), "en", "all logs, en"},
        {Door(1), "en", "Forced open: call the patrol"},  // the byte-order mark is dropped
        {Door(5), "en", "any door"},
        {Door(5), "../x", "any door"},  // a language code that is no name is not used
    };
    for (const CASE& c : cases)
        EXPECT_EQ(InstructionsFor(dir.Path(), c.kind, c.language), c.expected)
            << AlarmKindName(c.kind) << " " << c.language;
    // The folder given with a trailing slash works the same.
    EXPECT_EQ(InstructionsFor(dir.Path() + "/", Log(1, 2002), "ja"), "ja exact");
}

TEST(AlarmInstructionsTest, RefusedFilesAndMissingFolder) {
    kyltest::CScratchFolder dir;
    EXPECT_EQ(InstructionsFor(dir.Path() + "/missing", Door(1), "en"), "");
    EXPECT_EQ(InstructionsFor("", Door(1), "en"), "");

    dir.Write("door.md", "general");
    // At the cap it is read; one byte over, it is skipped for the more general file.
    dir.Write("door.heldOpen.md", std::string(kInstructionsMaxBytes, 'a'));
    EXPECT_EQ(InstructionsFor(dir.Path(), Door(5), "en").size(), static_cast<size_t>(kInstructionsMaxBytes));
    dir.Write("door.forcedOpen.md", std::string(kInstructionsMaxBytes + 1, 'a'));
    EXPECT_EQ(InstructionsFor(dir.Path(), Door(1), "en"), "general");
    // A folder or a FIFO in a file's place is no instructions (and the FIFO does not hang).
    ASSERT_EQ(::mkdir((dir.Path() + "/door.duress.md").c_str(), 0700), 0);
    EXPECT_EQ(InstructionsFor(dir.Path(), Door(2), "en"), "general");
    ASSERT_EQ(::mkfifo((dir.Path() + "/door.tamper.md").c_str(), 0600), 0);
    EXPECT_EQ(InstructionsFor(dir.Path(), Door(3), "en"), "general");
}
