/*
 * Checks how an alarm kind is named, how its priority is looked up and how the settings behind
 * that lookup are read from an ini file. Most of the work sits in case tables: ini text goes into
 * a scratch folder, ReadAlarmSettings turns it into ALARMSETTINGS, and PriorityOf is asked with
 * either those or default-constructed settings. Comparing the two shows which answers are built in
 * and which come from the site's file.
 */
#include "alarms/AlarmPriority.h"

#include <gtest/gtest.h>

#include "alarms/AlarmSettings.h"
#include "tests/alarms/AlarmTestFiles.h"

using namespace kylalarm;

namespace {

// A code of -1 stands for a log alarm without a code; AlarmKindName then stops after the category.
ALARMKIND Log(int32_t category, int32_t code, std::string message) {
    ALARMKIND k;
    k.source = AlarmSource::log;
    k.category = category;
    k.code = code;
    k.message = std::move(message);
    return k;
}

// The same bit number means different things per source: bit 0 is "notAnswering" for a host but
// "lost" for a stream, so source and bit are set together.
ALARMKIND Bit(AlarmSource source, int32_t bit) {
    ALARMKIND k;
    k.source = source;
    k.bit = bit;
    return k;
}

}  // namespace

TEST(AlarmKindTest, NamesAndPriorityTexts) {
    EXPECT_EQ(AlarmKindName(Log(1, 2002, "")), "log.1.2002");
    EXPECT_EQ(AlarmKindName(Log(1, -1, "")), "log.1");
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::door, 1)), "door.forcedOpen");
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::door, 7)), "door.urgentCode");
    // A bit without a name of its own keeps its number in the name, so it can still be told apart
    // from other bits.
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::door, 9)), "door.bit9");
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::host, 0)), "host.notAnswering");
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::host, 2)), "host.refused");
    EXPECT_EQ(AlarmKindName(Bit(AlarmSource::stream, 0)), "stream.lost");

    AlarmPriority p = AlarmPriority::low;
    EXPECT_TRUE(ParsePriority("CRITICAL", p));
    EXPECT_EQ(p, AlarmPriority::critical);
    EXPECT_TRUE(ParsePriority("Medium", p));
    EXPECT_EQ(p, AlarmPriority::medium);
    EXPECT_FALSE(ParsePriority("urgent", p));
    EXPECT_FALSE(ParsePriority("", p));
    // A refused text leaves the output alone: p still holds medium from the last good parse, so a
    // caller can preset a default and ignore the failure.
    EXPECT_EQ(p, AlarmPriority::medium);
    EXPECT_STREQ(PriorityName(AlarmPriority::high), "high");
}

TEST(AlarmPriorityTest, LookupOrderTable) {
    kyltest::CScratchFolder dir;
    // The keys are written in mixed case and one value is followed by a comment after a semicolon;
    // both must be accepted. The two sections feed different steps of the lookup, by kind and by
    // words in the message.
    const std::string ini = dir.Write("KylMgrAssistant.ini",
                                      "[AlarmPriority]\n"
                                      "Door.ForcedOpen=medium\n"
                                      "log.1.2001=critical ; held open on the vault\n"
                                      "log.2=high\n"
                                      "host.lost=HIGH\n"
                                      "door.duress=severe\n"  // bad: the default stays
                                      "[AlarmPriorityWords]\n"
                                      "intruder=critical\n"
                                      "held open=low\n");
    const ALARMSETTINGS fromFile = ReadAlarmSettings(ini);
    const ALARMSETTINGS defaults;
    // Five lines stand in the section and four survive: "severe" is no priority name, so
    // door.duress gets no entry and its built-in critical shows through.
    ASSERT_EQ(fromFile.byKind.size(), 4u);  // the bad line is left out

    // The rows pin the order exact kind, then words in the message, then category, then low. With
    // the file, log 1.2001 "Door Held Open" is critical by its exact key although the word "held
    // open" says low. Log 2.100 "Something" has no exact key and no matching word, so log.2 makes
    // it high. Once the file has words, the built-in ones no longer count: "Door Forced Open"
    // drops from critical to low.
    struct CASE {
        const char* name;
        const ALARMSETTINGS* settings;
        ALARMKIND kind;
        AlarmPriority expected;
    } cases[] = {
        {"door defaults", &defaults, Bit(AlarmSource::door, 1), AlarmPriority::critical},
        {"door duress", &defaults, Bit(AlarmSource::door, 2), AlarmPriority::critical},
        {"door fire", &defaults, Bit(AlarmSource::door, 4), AlarmPriority::critical},
        {"door tamper", &defaults, Bit(AlarmSource::door, 3), AlarmPriority::high},
        {"door urgent code", &defaults, Bit(AlarmSource::door, 7), AlarmPriority::high},
        {"door held open", &defaults, Bit(AlarmSource::door, 5), AlarmPriority::medium},
        {"door tailgating", &defaults, Bit(AlarmSource::door, 6), AlarmPriority::medium},
        {"door alarm", &defaults, Bit(AlarmSource::door, 0), AlarmPriority::low},
        {"unknown door bit", &defaults, Bit(AlarmSource::door, 12), AlarmPriority::low},
        {"host", &defaults, Bit(AlarmSource::host, 1), AlarmPriority::low},
        {"stream", &defaults, Bit(AlarmSource::stream, 0), AlarmPriority::low},
        {"built-in word, any case", &defaults, Log(1, 2000, "Door Forced Open"), AlarmPriority::critical},
        {"built-in word prefix", &defaults, Log(1, 2005, "TAILGATING at lane 2"), AlarmPriority::medium},
        {"built-in two words", &defaults, Log(1, 2001, "Door Held Open"), AlarmPriority::medium},
        {"no word", &defaults, Log(1, 2999, "Battery low"), AlarmPriority::low},
        {"override beats default (case-insensitive key)", &fromFile, Bit(AlarmSource::door, 1),
         AlarmPriority::medium},
        {"bad value keeps default", &fromFile, Bit(AlarmSource::door, 2), AlarmPriority::critical},
        {"override host", &fromFile, Bit(AlarmSource::host, 1), AlarmPriority::high},
        {"exact kind beats words", &fromFile, Log(1, 2001, "Door Held Open"), AlarmPriority::critical},
        {"site words replace built-in", &fromFile, Log(1, 2000, "Door Forced Open"), AlarmPriority::low},
        {"site word", &fromFile, Log(1, 2010, "Intruder in hall"), AlarmPriority::critical},
        {"site word low", &fromFile, Log(1, 2010, "door HELD OPEN"), AlarmPriority::low},
        {"category after words", &fromFile, Log(2, 100, "Something"), AlarmPriority::high},
        {"category without code", &fromFile, Log(2, -1, "Something"), AlarmPriority::high},
    };
    for (const CASE& c : cases) EXPECT_EQ(PriorityOf(*c.settings, c.kind), c.expected) << c.name;
}

TEST(AlarmSettingsTest, ValuesDefaultsAndBadValues) {
    kyltest::CScratchFolder dir;
    // A file that does not exist is no error; it yields the defaults, which the next lines check.
    const ALARMSETTINGS missing = ReadAlarmSettings(dir.Path() + "/none.ini");
    EXPECT_TRUE(missing.byKind.empty());
    EXPECT_EQ(missing.escalateMs[0], 60000);
    // Shift ends are minutes after local midnight: 360 is 06:00, 840 is 14:00 and 1320 is 22:00.
    EXPECT_EQ(missing.shiftEndsMinutes, (std::vector<int>{360, 840, 1320}));

    const ALARMSETTINGS s = ReadAlarmSettings(dir.Write("a.ini",
                                                        "[Alarms]\n"
                                                        "ShelveCritical=1\n"
                                                        "EscalateCritical=30\n"
                                                        "EscalateHigh=0\n"
                                                        "EscalateMedium=600\n"
                                                        "EscalateSteps=5     ; at most five\n"
                                                        "ShiftEnds=22:00, 6:30 ,14:00\n"
                                                        "FloodCount=20\n"
                                                        "FloodMinutes=5\n"
                                                        "ChatterCount=4\n"
                                                        "ChatterSeconds=120\n"
                                                        "StandingHours=12\n"));
    EXPECT_TRUE(s.shelveCritical);
    // The array is indexed by priority, critical first. The file gives seconds and the settings
    // hold milliseconds, so 30 becomes 30000.
    EXPECT_EQ(s.escalateMs[0], 30000);
    // Zero is a valid value here and must not be mistaken for a missing one, which would give
    // 300000.
    EXPECT_EQ(s.escalateMs[1], 0);
    EXPECT_EQ(s.escalateMs[2], 600000);
    EXPECT_EQ(s.escalateMs[3], 0);
    EXPECT_EQ(s.escalateSteps, 5);
    // The list is sorted whatever the order in the file, blanks around the commas are dropped and
    // a one-digit hour is accepted: 6:30 is 6 * 60 + 30 = 390.
    EXPECT_EQ(s.shiftEndsMinutes, (std::vector<int>{390, 840, 1320}));
    EXPECT_EQ(s.floodCount, 20);
    EXPECT_EQ(s.floodWindowMs, 300000);
    EXPECT_EQ(s.chatterCount, 4);
    EXPECT_EQ(s.chatterWindowMs, 120000);
    EXPECT_EQ(s.standingMs, 12 * 3600000LL);

    // Each bad value falls back to its own default; the others still apply.
    const ALARMSETTINGS bad = ReadAlarmSettings(dir.Write("b.ini",
                                                          "[Alarms]\n"
                                                          "ShelveCritical=yes\n"
                                                          "EscalateCritical=-5\n"
                                                          "EscalateHigh=60s\n"
                                                          "EscalateSteps=99999\n"
                                                          "ShiftEnds=06:00,25:00\n"
                                                          "FloodCount=0\n"
                                                          "FloodMinutes=\n"
                                                          "ChatterCount=2\n"
                                                          "ChatterSeconds=99999999999999\n"));
    EXPECT_FALSE(bad.shelveCritical);
    EXPECT_EQ(bad.escalateMs[0], 60000);
    // "60s" is refused as a whole rather than read as 60 up to the first letter, which would have
    // given 60000.
    EXPECT_EQ(bad.escalateMs[1], 300000);
    // A number out of range gives the default, not the nearest allowed value; clamping would have
    // given the upper limit instead of 3.
    EXPECT_EQ(bad.escalateSteps, 3);
    // One bad time rejects the whole list. Keeping only 06:00 would leave a single shift end per
    // day and stretch every shift to 24 hours.
    EXPECT_EQ(bad.shiftEndsMinutes, (std::vector<int>{360, 840, 1320}));
    EXPECT_EQ(bad.floodCount, 10);
    EXPECT_EQ(bad.floodWindowMs, 600000);
    EXPECT_EQ(bad.chatterCount, 2);
    // The number does not fit in 32 bits; it must end in the default of 60 s, not in a wrapped or
    // cut value.
    EXPECT_EQ(bad.chatterWindowMs, 60000);
}
