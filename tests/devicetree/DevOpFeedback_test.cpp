// What the operator reads about a door, lane or output command: the server's reason for a
// refusal, the confirmation of one carried out, and which commands ask first.
#include "devicetree/DevOpFeedback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// The two GUIDs differ, so an audit record carrying the host in place of the user would not
// compare equal.
const kyl::GUID kHost = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const kyl::GUID kUser = {0xAABBCCDD, 0x1, 0x2, {9, 9, 9, 9, 9, 9, 9, 9}};

// No language texts: every line reads in its English fallback.
std::string English(const std::string&) { return {}; }

using Kind = KYLDEVOPRESULT::Kind;

// A server refusal fills the code and the message and leaves the transport result at 0.
KYLDEVOPRESULT Refused(int code, std::string message = {}) {
    return {Kind::refused, code, std::move(message), 0};
}
// The number goes into the last field, not the code, so Transport(2) reads as a timeout while
// Refused(2) reads as an unknown command.
KYLDEVOPRESULT Transport(int result) { return {Kind::transport, 0, {}, result}; }
// For outcomes described by their kind alone, with no code, words or transport result.
KYLDEVOPRESULT Of(Kind kind) { return {kind, 0, {}, 0}; }

}  // namespace

TEST(DevOpReasonText, NamesTheServersReasonOrWhatWentWrong) {
    // Codes with a text of their own ignore the server's words: 21 with "Operation refused" gives
    // the fixed sentence. Codes 2 and 20 share one text, as do 10 and 11. The timeout and
    // unreadable-answer texts warn that the command may still have been carried out, because the
    // server could have acted on it.
    const struct {
        const char* name;
        KYLDEVOPRESULT result;
        std::string reason;
    } cases[] = {
        {"refused", Refused(21, "Operation refused"), "the server refused the command"},
        {"unknown device", Refused(20, "Unknown device or operation"),
         "the server does not know this device or command"},
        {"unknown action", Refused(2), "the server does not know this device or command"},
        {"token gone", Refused(10, "Invalid token"),
         "the server ended this desk's session; logging in again"},
        {"client gone", Refused(11), "the server ended this desk's session; logging in again"},
        // A code of its own: the number, and the server's words when it gave some.
        {"unknown code", Refused(57), "error 57"},
        {"unknown code with words", Refused(-4, "Door controller busy"), "error -4: Door controller busy"},
        // No code (a reply without one reads as 1): the words, or that there were none.
        {"no reason", Refused(1), "the server gave no reason"},
        {"words only", Refused(1, "Schedule forbids"), "Schedule forbids"},
        {"zero code", Refused(0), "the server gave no reason"},
        {"timeout", Transport(2),
         "no answer from the server in time; the command may still have been carried out"},
        {"transport failure", Transport(6), "the server could not be reached"},
        {"no connection", Transport(0), "the server could not be reached"},
        {"not a reply", Of(Kind::badReply),
         "the server's answer could not be read; the command may still have been carried out"},
        {"not logged in", Of(Kind::notSent), "not connected to the server"},
        {"no session", Of(Kind::notQueued), "not connected to the server"},
        {"accepted", Of(Kind::accepted), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DevOpReasonText(c.result, &English), c.reason) << c.name;

    // The operator's language where it has a text; the number still goes into its place.
    const std::map<std::string, std::string> ja = {{"IDS_KYLMGR_OPERR_REFUSED", "サーバーが拒否しました"},
                                                   {"IDS_KYLMGR_OPERR_CODE", "エラー %d"}};
    // An empty result means the key has no text, and the caller then falls back to English.
    const KYLTEXTFN japanese = [&ja](const std::string& key) {
        auto it = ja.find(key);
        return it == ja.end() ? std::string() : it->second;
    };
    EXPECT_EQ(DevOpReasonText(Refused(21, "Operation refused"), japanese), "サーバーが拒否しました");
    // The translated text holds %d, so code 99 gives the Japanese word followed by 99.
    EXPECT_EQ(DevOpReasonText(Refused(99), japanese), "エラー 99");
}

TEST(DevOpReasonText, TheServersWordsAreOneShortLine) {
    // Line breaks and control characters would break the notice or hide what follows them.
    EXPECT_EQ(DevOpReasonText(Refused(1, "line one\r\nline\ttwo\x1b[31m"), &English),
              "line one line two [31m");
    // Far over the cap. The shown text must stay under 200 bytes, including the mark for the cut.
    const std::string flood(5000, 'x');
    const std::string shown = DevOpReasonText(Refused(1, flood), &English);
    EXPECT_LT(shown.size(), 200u);
    // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    // A cut never splits a character: one ASCII letter, then two-byte letters past the cap.
    std::string cyrillic = "a";
    // The leading ASCII letter makes each two-byte letter start at an odd offset. A plain cut
    // after an even number of bytes would therefore split a letter, which is the case this text
    // provokes.
    for (int i = 0; i < 120; ++i) cyrillic += "\xD0\x96";
    const std::string cut = DevOpReasonText(Refused(1, cyrillic), &English);
    // Takes off one byte for the "a" and three for the ellipsis; what remains must be whole
    // two-byte letters, so an even count.
    EXPECT_EQ((cut.size() - 1 - 3) % 2, 0u) << cut;
    // The byte just before the ellipsis must be the second half of a letter, not a lone first
    // half.
    EXPECT_EQ(static_cast<unsigned char>(cut[cut.size() - 4]), 0x96u);
}

TEST(DevOpConfirmation, OnlyCommandsThatOpenAskAndOnlyWithTheSetting) {
    // The first number selects the target: 6 for doors and controllers, 7 for lanes, 8 for
    // outputs. The next two are device and sub-device, with -1 for all of them, and the fourth is
    // the operation. Operation numbers depend on the target: 1 opens a lane but only stops an
    // alarm on a door.
    const struct {
        const char* name;
        DEVOPREQUEST request;
        bool opens;
    } cases[] = {
        {"door unlock", {6, 1, 2, 10, 0, kHost}, true},
        {"door force unlock", {6, 1, 2, 12, 0, kHost}, true},
        {"controller's doors unlock", {6, 1, -1, 10, 0, kHost}, true},
        {"every door unlock", {6, -1, -1, 10, 0, kHost}, true},
        {"every door force unlock", {6, -1, -1, 12, 0, kHost}, true},
        {"lane unlock", {7, 3, 1, 1, 0, kHost}, true},
        {"lock down", {6, 1, 2, 11, 0, kHost}, false},
        {"force lock", {6, 1, 2, 13, 0, kHost}, false},
        {"back to normal", {6, 1, 2, 14, 0, kHost}, false},
        {"stop alarm", {6, 1, 2, 1, 0, kHost}, false},
        {"controller reconnect", {6, 1, -1, 15, 0, kHost}, false},
        {"lane recognition", {7, 3, 1, 2, 0, kHost}, false},
        {"LPR sync", {7, -1, -1, 4, 0, kHost}, false},
        {"output trigger", {8, 4, 9, 1, 1, kHost}, false},
        {"output on", {8, 4, 9, 1, 2, kHost}, false},
    };
    for (const auto& c : cases) {
        // With the setting on, a question is needed exactly when the command opens something; with
        // it off, no command asks.
        EXPECT_EQ(DevOpOpensDoor(c.request), c.opens) << c.name;
        EXPECT_EQ(DevOpNeedsConfirmation(c.request, true), c.opens) << c.name;
        EXPECT_FALSE(DevOpNeedsConfirmation(c.request, false)) << c.name;
    }
}

TEST(DevOpConfirmation, TheSettingComesFromTheOperationsSection) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kyldevopconfirm";
    // The directory name is fixed, and this call accepts one that already exists.
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "KylMgrAssistant.ini").string();
    // Section and key match without regard to case, and spaces around "=" are allowed. A missing
    // key means off, and the same key under another section does not count.
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"[Operations]\nConfirmOpen=1\n", true},  {"[operations]\nconfirmopen = 1\n", true},
        {"[Operations]\nConfirmOpen=0\n", false}, {"[Operations]\n", false},
        {"[Other]\nConfirmOpen=1\n", false},
    };
    for (const auto& c : cases) {
        // Truncates the file and closes it at the end of the statement, so the read below sees
        // only this case's text.
        std::ofstream(ini, std::ios::trunc) << c.text;
        EXPECT_EQ(ReadConfirmOpenSetting(ini), c.on) << c.text;
    }
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(ReadConfirmOpenSetting(ini));  // no file: off
}

TEST(DescribeDevOpResult, SuccessIsAShortLineAndFailureNamesServerDeviceOperationAndReason) {
    // Tree kinds are not the request's numbers: a door request 6 is looked up as kind 3, all
    // controllers as kind 2 and an output as kind 205. Anything else returns empty text, which
    // makes the notice fall back to a number.
    const auto tree = [](int kind, int dev, int sub) -> std::string {
        if (kind == 3 && dev == 1 && sub == 2) return "Door 2  [Card]";
        if (kind == 2 && dev == -1 && sub == -1) return "Controllers";
        if (kind == 205 && dev == 4 && sub == 9) return "Siren  [Off]";
        return {};
    };
    // Common door and lane operations have a short wording of their own. Others show the
    // operation's name and "accepted", and as English supplies no names here, the text key itself
    // appears. Where the tree has no entry, {6, 3, -1, ...} gives "Controller 3" and {7, 3, 1,
    // ...} gives "Lane 1".
    const struct {
        DEVOPREQUEST request;
        const char* done;
    } successes[] = {
        {{6, 1, 2, 10, 0, kHost}, "Door 2 of Site 12: opened"},
        {{6, 1, 2, 11, 0, kHost}, "Door 2 of Site 12: locked down"},
        {{6, 1, 2, 12, 0, kHost}, "Door 2 of Site 12: held open"},
        {{6, 1, 2, 14, 0, kHost}, "Door 2 of Site 12: back to normal"},
        {{6, 1, 2, 3, 0, kHost}, "Door 2 of Site 12: alarm cleared"},
        {{6, -1, -1, 16, 0, kHost}, "Controllers of Site 12: IDS_KYLMGR_CTRLOP_SYNC accepted"},
        {{6, 3, -1, 10, 0, kHost}, "Controller 3 of Site 12: opened"},
        {{7, 3, 1, 1, 0, kHost}, "Lane 1 of Site 12: opened"},
        {{8, 4, 9, 1, 2, kHost}, "Siren of Site 12: IDS_KYLMGR_IOBOXOP_TRIGGER_ON accepted"},
    };
    for (const auto& c : successes) {
        // An address is passed in, but a success notice leaves it out. The bracketed state in the
        // tree text is dropped too, so "Door 2  [Card]" becomes "Door 2".
        const DEVOPFEEDBACK f =
            DescribeDevOpResult("Site 12", "127.0.0.1", c.request, Of(Kind::accepted), tree, &English, kUser);
        EXPECT_TRUE(f.ok);
        EXPECT_EQ(f.notice, c.done);
        EXPECT_FALSE(f.record);  // the menu recorded the operator's action already
    }

    const DEVOPREQUEST unlock{6, 1, 2, 10, 0, kHost};
    // Supplies a name for the unlock command only, so the rest of the sentence still comes from
    // the English fallback.
    const KYLTEXTFN operations = [](const std::string& key) {
        return key == "IDS_KYLMGR_DOOROP_UNLOCK_DOOR" ? std::string("Unlock Door") : std::string();
    };
    const DEVOPFEEDBACK refused = DescribeDevOpResult(
        "North", "127.0.0.1", unlock, Refused(21, "Operation refused"), tree, operations, kUser);
    EXPECT_FALSE(refused.ok);
    // A failure notice adds what a success leaves out: the server's address, the operation's name
    // and, after the dash, the reason.
    EXPECT_EQ(refused.notice,
              "Door 2 of North (127.0.0.1): Unlock Door failed \xE2\x80\x94 the server refused the command");
    // Must be a fatal check, because the record is dereferenced straight after it.
    ASSERT_TRUE(refused.record);
    // The audit keeps its form: failure text, server, the device's tree text, the operation.
    EXPECT_EQ(*refused.record, (DEVOPRECORD{true, "Operation Fail!", "North", "127.0.0.1", "Door 2  [Card]",
                                            "Unlock Door", kUser}));
    // A device the tree no longer has: its number; an unknown action: its number too.
    const DEVOPFEEDBACK gone = DescribeDevOpResult("North", "127.0.0.1", {8, 4, -1, 0, 4, kHost},
                                                   Transport(6), tree, &English, kUser);
    // The tree has no entry for output device 4 with sub-device -1, so the device number stands
    // in. The notice writes it as "IOBox 4", the audit record as "IOBox_4".
    EXPECT_EQ(gone.notice,
              "IOBox 4 of North (127.0.0.1): IDS_KYLMGR_IOBOXOP_RECONNECT failed \xE2\x80\x94 "
              "the server could not be reached");
    EXPECT_EQ(gone.record->device1, "IOBox_4");
    // The first number, 9, is no known target. The device then reads "-" and the operation becomes
    // "#9", so the notice still forms a complete line.
    EXPECT_EQ(DescribeDevOpResult("North", "127.0.0.1", {9, 1, 1, 1, 0, kHost}, Of(Kind::notSent), tree,
                                  &English, kUser)
                  .notice,
              "- of North (127.0.0.1): #9 failed \xE2\x80\x94 not connected to the server");
    // A session already gone knows no server: no empty name, no empty brackets.
    EXPECT_EQ(DescribeDevOpResult("", "", unlock, Of(Kind::notQueued), tree, operations, kUser).notice,
              "Door 2: Unlock Door failed \xE2\x80\x94 not connected to the server");
}

TEST(DevOpConfirmQuestion, NamesTheCommandAndTheDoor) {
    // Answers for kind 3 alone, whatever the numbers, so the question gets its name only if the
    // door's own entry is looked up.
    const auto tree = [](int kind, int, int) -> std::string {
        return kind == 3 ? "Main entrance  [Card]" : "";
    };
    // The question names the server without an address and, like the notices, cuts the bracketed
    // state from the door's text.
    EXPECT_EQ(DevOpConfirmQuestion("Head office", {6, 1, 2, 10, 0, kHost}, tree,
                                   [](const std::string& key) {
                                       // Only this key has a text, so the quoted name shows that
                                       // target 6 with operation 10 is looked up as the door
                                       // unlock command.
                                       return key == "IDS_KYLMGR_DOOROP_UNLOCK_DOOR"
                                                  ? std::string("Unlock Door")
                                                  : std::string();
                                   }),
              "Send \"Unlock Door\" to Main entrance of Head office?");
}
