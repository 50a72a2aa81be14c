// The status rules: what a device's status words show in the tree.
#include "devicetree/DeviceStatus.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Words = std::vector<std::string>;

// The map is moved into the returned function, which then owns its texts. A key missing from the
// map gives an empty string, and that empty answer is what makes the built-in English wording
// appear in the cases below.
KYLTEXTFN Texts(std::map<std::string, std::string> texts) {
    return [texts = std::move(texts)](const std::string& key) {
        auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    };
}

TEST(DoorStatus, FlagsBadgesAndTooltip) {
    const DOORFLAGS openAlarm = DoorFlagsFromWords({"OPEN", "ALARM"});
    EXPECT_TRUE(openAlarm.open);
    EXPECT_TRUE(openAlarm.alarm);
    EXPECT_TRUE(DoorInAlarm(openAlarm));
    // OPEN sets its flag but adds neither a badge nor a tooltip line, so the one badge here comes
    // from ALARM.
    EXPECT_EQ(DoorBadges(openAlarm), std::vector<int>{1});
    EXPECT_EQ(DoorTooltip(openAlarm, Texts({{"DOOR_ALARM", "Alarme"}})), "--> Alarme");

    // Access denied, open, enable and disable are no alarms; unknown and mis-cased words count for nothing.
    const DOORFLAGS quiet = DoorFlagsFromWords({"ACCESS_DENIED", "DISABLE", "ENABLE", "alarm", "ALARM "});
    EXPECT_TRUE(quiet.accessDenied);
    // "alarm" and "ALARM " with its trailing blank are both in the list, so a comparison that
    // folded case or trimmed blanks would turn this true.
    EXPECT_FALSE(DoorInAlarm(quiet));
    EXPECT_TRUE(DoorBadges(quiet).empty());
    EXPECT_EQ(DoorTooltip(quiet, Texts({})), "");

    // Every alarm in flag order, with fallbacks where the language has no text.
    const DOORFLAGS all = DoorFlagsFromWords(
        {"URGENT_CODE", "TAILGATING", "HELD_OPEN", "FIRE", "DEPREDATION", "DURESS", "FORCED_OPEN", "ALARM"});
    // The words were given in exactly the reverse of this order, so a list built in input order
    // would start with 15 and fail.
    EXPECT_EQ(DoorBadges(all), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15}));
    // DEPREDATION takes its text from the key TAMPER, hence "Sabotage"; the other seven fall back
    // to English. Lines are joined by \r\n, with none after the last.
    EXPECT_EQ(DoorTooltip(all, Texts({{"TAMPER", "Sabotage"}})),
              "--> Door Alarm\r\n--> Forced Open\r\n--> Duress\r\n--> Sabotage\r\n--> Fire Alarm\r\n"
              "--> Held Open\r\n--> Tailgating\r\n--> Urgent Code");
}

TEST(DeviceStatus, BracketWordPerDeviceKind) {
    struct Case {
        const char* name;
        std::string (*scan)(const Words&);
        Words words;
        std::string word;
    };
    // The second and third rows together rule out simpler scans: taking the last word would turn
    // SYNCING, LOW_BATTERY into LOW_BATTERY, and taking the first would hide HARDWARE_ERROR behind
    // LOW_BATTERY.
    const Case cases[] = {
        {"controller low battery goes on", ControllerStatusWord, {"LOW_BATTERY", "CONNECTED"}, "LOW_BATTERY"},
        {"controller syncing ends the scan", ControllerStatusWord, {"SYNCING", "LOW_BATTERY"}, "SYNCING"},
        {"controller later ending word wins",
         ControllerStatusWord,
         {"LOW_BATTERY", "HARDWARE_ERROR"},
         "HARDWARE_ERROR"},
        {"controller nothing listed", ControllerStatusWord, {"CONNECTED", "OPEN"}, ""},
        {"lpr connecting goes on", LprStatusWord, {"CONNECTING", "SYNCING"}, "SYNCING"},
        {"lpr has no hardware error", LprStatusWord, {"HARDWARE_ERROR"}, ""},
        {"iobox correct spelling ignored", IoBoxStatusWord, {"DUPLICATE_CONNECTION"}, ""},
        {"iobox misspelling shown", IoBoxStatusWord, {"DUPPLICATE_CONNECTION"}, "DUPPLICATE_CONNECTION"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.scan(c.words), c.word) << c.name;

    // The status word and the language key differ in spelling: StatusTextKey must turn
    // DUPPLICATE_CONNECTION into DUPLICATE_CONNECTION, or this map has no text for it.
    const KYLTEXTFN text = Texts({{"DUPLICATE_CONNECTION", "Duplicate"}});
    EXPECT_EQ(DeviceLabel("Box", StatusTextKey(IoBoxStatusWord({"DUPPLICATE_CONNECTION"})), text),
              "Box  [Duplicate]");
    EXPECT_EQ(DeviceLabel("Box", "", text), "Box");
}

// Drawn labels isolate the name and the status from each other; labels not in the label
// format are isolated whole.
TEST(DeviceStatus, DisplayLabelIsolatesNameAndStatus) {
    // U+2068 opens a Unicode isolate that takes its direction from its first strong character, and
    // U+2069 closes it. Every opened isolate needs its closing mark, even around an empty part.
    const std::string i = "\u2068", p = "\u2069";
    // The split falls at the last two-space bracket: "A  [x]  [y]" has the name "A  [x]" and the
    // status "y".
    const struct {
        std::string label, shown;
    } cases[] = {
        {"Box  [Duplicate]", i + "Box" + p + "  [" + i + "Duplicate" + p + "]"},
        {"باب (2)  [Verbinde]", i + "باب (2)" + p + "  [" + i + "Verbinde" + p + "]"},
        {"123 ABC", i + "123 ABC" + p},
        {"Gate [A]", i + "Gate [A]" + p},  // one space: part of the name
        {"A  [x]  [y]", i + "A  [x]" + p + "  [" + i + "y" + p + "]"},
        {"  []", i + p + "  [" + i + p + "]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayLabel(c.label), c.shown) << c.label;
}

TEST(DeviceStatus, ConnectionImages) {
    struct Case {
        const char* name;
        int (*scan)(const Words&, int);
        Words words;
        int current;
        int image;
    };
    // The same pair CONNECTED, DISCONNECTED gives 17 for a controller, where the first word
    // decides, and 24 for an LPR unit, where the last does. The number before the expected image
    // is the current one, which comes back when no word applies.
    const Case cases[] = {
        {"controller first word decides", ControllerConnImage, {"CONNECTED", "DISCONNECTED"}, 0, 17},
        {"controller login failure is down", ControllerConnImage, {"LOGIN_FAILED", "CONNECTED"}, 0, 18},
        {"controller keeps image without a word", ControllerConnImage, {"SYNCING"}, 17, 17},
        {"lpr last word shows", LprConnImage, {"CONNECTED", "DISCONNECTED"}, 0, 24},
        {"lpr login failure is no connection word", LprConnImage, {"LOGIN_FAILED"}, 23, 23},
        {"iobox last word shows", IoBoxConnImage, {"DISCONNECTED", "CONNECTED"}, 0, 8},
        {"point active ends the scan", IoPointImage, {"DISABLE", "ACTIVE", "ENABLE"}, 10, 15},
        {"point last of enable and disable", IoPointImage, {"ENABLE", "DISABLE"}, 10, 14},
        {"point keeps image", IoPointImage, {"OPEN"}, 13, 13},
    };
    for (const Case& c : cases) EXPECT_EQ(c.scan(c.words, c.current), c.image) << c.name;
}

TEST(DeviceStatus, LanguageFormatsNeverReachPrintf) {
    EXPECT_EQ(FormatTextInt("Controller %d", 257), "Controller 257");
    // The first %d takes the number, %% becomes one percent sign, and the rest is copied as it
    // stands. Handed to printf, %s and %n would read arguments that were not passed, and %n would
    // write through one.
    EXPECT_EQ(FormatTextInt("%s %n %d %d 100%%", 3), "%s %n 3 %d 100%");
    EXPECT_EQ(FormatTextInt("No number", 3), "No number");
    EXPECT_EQ(FormatTextString("Lost since %s (%d)", "10:11:12"), "Lost since 10:11:12 (%d)");
    EXPECT_EQ(FormatTextString("ends in %", "x"), "ends in %");
}

}  // namespace
