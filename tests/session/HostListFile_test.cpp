#include "session/HostListFile.h"
#include "session/HostListCipher.h"
#include "session/Rijndael.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This GUID has no letters, so its text is the same in upper and lower case and tests using it
// don't depend on case.
constexpr const char* kGuidA = "11111111-2222-3333-4444-555555555555";
constexpr const char* kGuidB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
// Has letters in lower case, so its text differs from the upper-case form that GuidToString
// produces.
constexpr const char* kGuidLower = "abcdef01-2345-6789-abcd-ef0123456789";

class HostListFileTest : public ::testing::Test {
protected:
    // Builds the paths and options that Load uses. The options keep their default key, which
    // matches the default key of WriteHostList, so a file written without naming a key is
    // readable.
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so tmpl holds the real directory name
        // after the call.
        std::string tmpl = (fs::temp_directory_path() / "hostlist_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl + "/";
        m_options.monitorStatePath = m_dir + "Monitor-Desk1.ini";
        m_options.getText = [](const std::string& key) {
            return key == "IDS_ERROR_LOADDATA" ? std::string("Load error %d") : std::string();
        };
        // Records the message instead of showing it, so a test can check both that a failure was
        // reported and that a quiet case stayed quiet.
        m_options.showMessage = [this](const std::string& text, unsigned flags) {
            m_messages.emplace_back(text, flags);
        };
        m_path = m_dir + "KylMgrAssistant.rec";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteText(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the bytes are on file
        // before the next load opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    void WriteBytes(const std::vector<uint8_t>& bytes) {
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Encrypts with the given key and replaces the host list file. Passing another key produces a
    // well-formed file that the options of the fixture can't read.
    void WriteHostList(const std::string& json, const KYLHOSTLISTKEY& key = HostListKey_Default()) {
        std::vector<uint8_t> cipher;
        ASSERT_TRUE(HostListFile_Encrypt(json, key, cipher));
        WriteBytes(cipher);
    }
    // Hosts as (GUID, Enable) pairs in sections 0..n-1.
    void WriteMonitor(const std::vector<std::pair<std::string, int>>& hosts) {
        // Num is the number of hosts and the sections count from 0, so two hosts give Num=2 with
        // [0] and [1].
        std::string ini = "[Monitor]\nNum=" + std::to_string(hosts.size()) + "\nName=Desk 1\n";
        for (size_t i = 0; i < hosts.size(); ++i)
            ini += "[" + std::to_string(i) + "]\nGUID=" + hosts[i].first +
                   "\nEnable=" + std::to_string(hosts[i].second) + "\n";
        WriteText(m_options.monitorStatePath, ini);
    }
    // Loads with the options of the fixture; tests for other keys call GetHostListFromFile with
    // options of their own.
    bool Load(KYLHOSTINFOLIST& list) { return GetHostListFromFile(list, m_path, m_options); }

    std::string m_dir;
    std::string m_path;
    HOSTLISTLOADOPTIONS m_options;
    // Text and flags of each message in the order shown. It grows over a whole test, so a test
    // that provokes several failures clears it before counting.
    std::vector<std::pair<std::string, unsigned>> m_messages;
};

TEST_F(HostListFileTest, ReadsEveryFieldOfAListedHost) {
    WriteMonitor({{kGuidA, 1}});
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA +
                  R"(","HostName":"Main gate","Address":"127.0.0.5","LoginID":"op","LoginPW":"pw1",)"
                  R"("wVideoPort":5611,"wDataPort":5612,"wVLogPort":5552,"wWebPort":8080,"Extra":true}]})");
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.size(), 1u);
    const KYLHOSTINFO& h = *list[0];
    EXPECT_EQ(h.byHostKind, KYLHOST_KIND_FILE);
    EXPECT_EQ(h.wMark, 1);
    EXPECT_EQ(h.HostGUID, kGuidA);
    EXPECT_EQ(kyl::GuidToString(h.guid), kGuidA);
    EXPECT_EQ(h.HostName, "Main gate");
    EXPECT_EQ(h.Address, "127.0.0.5");
    EXPECT_EQ(h.LoginID, "op");
    EXPECT_EQ(h.LoginPW, "pw1");
    EXPECT_EQ(h.SpareText, "");
    EXPECT_EQ(h.wVideoPort, 5611);
    EXPECT_EQ(h.wDataPort, 5612);
    EXPECT_EQ(h.wVLogPort, 5552);
    EXPECT_EQ(h.wWebPort, 8080);
    EXPECT_EQ(h.wExtraPort, 56000);
    EXPECT_EQ(h.hTreeItem, nullptr);
    EXPECT_TRUE(h.Controllers.empty() && h.DeviceList.ctrls.empty());
    EXPECT_TRUE(m_messages.empty());
}

// Missing or mistyped members read as absent: a file record gets 0, not the code defaults.
TEST_F(HostListFileTest, AbsentAndMistypedMembers) {
    WriteMonitor({{kGuidA, 1}, {kGuidB, 1}});
    // The first element has nothing but its GUID, and the second has a wrong type or range in each
    // other member. Both must still become records, since a bad member doesn't reject its element.
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("},)" + R"({"HostGUID":")" +
                  kGuidB +
                  R"(","HostName":7,"Address":["x"],"wVideoPort":"5611","wDataPort":-1,)"
                  R"("wVLogPort":70000,"wWebPort":443.0}]})");
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.size(), 2u);
    const KYLHOSTINFO& a = *list[0];
    EXPECT_EQ(a.HostName, "");
    EXPECT_EQ(a.LoginPW, "");
    EXPECT_EQ(a.wVideoPort, 0);
    EXPECT_EQ(a.wVLogPort, 0);
    EXPECT_EQ(a.wWebPort, 0);
    const KYLHOSTINFO& b = *list[1];
    EXPECT_EQ(b.HostName, "");
    EXPECT_EQ(b.Address, "");
    EXPECT_EQ(b.wVideoPort, 0);              // text where a port belongs
    EXPECT_EQ(b.wDataPort, 0);               // negative
    // 70000 - 65536 leaves 4464, so an oversized port is wrapped, while a negative one becomes 0.
    EXPECT_EQ(b.wVLogPort, 70000 & 0xFFFF);  // cut to 16 bits
    // Written as 443.0 in the file: a number with a fraction part of zero still counts as a port.
    EXPECT_EQ(b.wWebPort, 443);
}

// Which elements become records, in file order.
TEST_F(HostListFileTest, ElementsOutsideTheMonitorStateOrNotGuidsAreSkipped) {
    // The braced text and "not-a-guid" are listed here on purpose: they pass the match with the
    // monitor state, so their absence from the result comes from the GUID check alone.
    WriteMonitor(
        {{kGuidB, 0}, {kGuidLower, 1}, {kGuidA, 1}, {std::string("{") + kGuidA + "}", 1}, {"not-a-guid", 1}});
    const std::string lowerA = "11111111-2222-3333-4444-55555555555a";  // a GUID, but not listed
    // Each of these elements uses its GUID text as its name, so the list of names at the end tells
    // which elements got through.
    std::string json = R"({"HostList":[)";
    for (const std::string& g : {std::string("{") + kGuidA + "}",  // braces: not a GUID text
                                 std::string("not-a-guid"), std::string(kGuidB) /* Enable 0 */, lowerA,
                                 std::string(kGuidLower), std::string("")})
        json += R"({"HostGUID":")" + g + R"(","HostName":")" + g + R"("},)";
    // Elements that aren't objects, and objects without a GUID text, are passed over without
    // failing the load, as the hosts after them must still arrive.
    json += R"(42,"text",{"HostName":"no guid"},{"HostGUID":5},)";
    json += R"({"HostGUID":")" + std::string(kGuidA) + R"(","HostName":"first"},)";
    json += R"({"HostGUID":")" + std::string(kGuidA) + R"(","HostName":"repeat"}]})";
    WriteHostList(json);

    KYLHOSTINFOLIST list;
    ASSERT_TRUE(Load(list));
    std::vector<std::string> names;
    for (const auto& h : list) names.push_back(h->HostName);
    // Enable 0 doesn't keep a host out; being listed is enough. Of the two elements with the same
    // GUID the first one wins.
    EXPECT_EQ(names, (std::vector<std::string>{kGuidB, kGuidLower, "first"}));
    // A lower-case text loads as written; look-ups by the upper-case form will not find it.
    EXPECT_EQ(list[1]->HostGUID, kGuidLower);
    EXPECT_EQ(kyl::GuidToString(list[1]->guid), "ABCDEF01-2345-6789-ABCD-EF0123456789");
}

// The monitor state has the upper-case form and the file the lower-case form of one GUID. They
// don't match, yet the load succeeds with no records, so an empty result is no error.
TEST_F(HostListFileTest, MonitorStateMatchIsExactText) {
    WriteMonitor({{"ABCDEF01-2345-6789-ABCD-EF0123456789", 1}});
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidLower + R"("}]})");
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(Load(list));
    EXPECT_TRUE(list.empty());
}

TEST_F(HostListFileTest, AppendsToTheCallersListAndLeavesItAloneOnFailure) {
    WriteMonitor({{kGuidA, 1}});
    KYLHOSTINFOLIST list;
    // A record made by the caller, with the code defaults, to show that neither load touches it.
    list.push_back(std::make_unique<KYLHOSTINFO>());
    // An array as the root is refused after decryption, so this failure comes late in the load and
    // the list must still have its one entry.
    WriteHostList("[]");
    EXPECT_FALSE(Load(list));
    ASSERT_EQ(list.size(), 1u);
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})");
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->byHostKind, KYLHOST_KIND_NEW);
    // The default port of a new record is 80, whereas a file record without that member gets 0.
    EXPECT_EQ(list[0]->wWebPort, 80);
}

// How a case gets its file: no file at all, encrypted JSON, bytes written as they are, a directory
// in its place, or a file grown to a size without writing data.
enum class Content { none, json, raw, directory, sparse };

struct FileCase {
    const char* name;
    Content kind;
    std::string data;  // JSON text, or raw file bytes
    bool ok;
    int messageCode;  // -1: no message
};

TEST_F(HostListFileTest, WholeFileCases) {
    // 100000 nested arrays have to end as an ordinary parse failure; a parser that recursed
    // without a limit could exhaust the stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The 15 characters of JSON and 17 spaces fill one block, so no padding marks the end of the
    // text and the reader has to stop at the length.
    const std::string exact32 = R"({"HostList":[]}                 )";  // 32 bytes, no zero byte
    ASSERT_EQ(exact32.size(), 32u);
    // The codes follow the stage that failed: 0 when the path can't be read as a file, 1 when the
    // size is zero, not a multiple of 32 or above the limit, 2 when the decrypted text isn't an
    // object whose HostList is an array, null or absent.
    const FileCase cases[] = {
        {"empty object in one block", Content::json, "{}", true, -1},
        {"empty array", Content::json, R"({"HostList":[]})", true, -1},
        {"null host list", Content::json, R"({"HostList":null})", true, -1},
        {"trailing white space", Content::json, "{\"HostList\":[]}\r\n\t  ", true, -1},
        {"whole blocks without padding", Content::json, exact32, true, -1},
        {"missing file", Content::none, "", false, 0},
        {"a directory", Content::directory, "", false, 0},
        {"empty file", Content::raw, "", false, 1},
        {"33 bytes", Content::raw, std::string(33, 'x'), false, 1},
        {"31 bytes", Content::raw, std::string(31, 'x'), false, 1},
        {"too big", Content::sparse, "", false, 1},
        {"garbage blocks", Content::raw, std::string(64, '\x5a'), false, 2},
        {"not JSON", Content::json, "HostList=1", false, 2},
        {"empty text", Content::json, "", false, 2},
        {"array root", Content::json, "[{\"HostList\":[]}]", false, 2},
        {"number root", Content::json, "17", false, 2},
        {"host list is an object", Content::json, R"({"HostList":{"0":{}}})", false, 2},
        {"host list is text", Content::json, R"({"HostList":"x"})", false, 2},
        {"cut JSON", Content::json, R"({"HostList":[{"HostGUID":"11111111-2222)", false, 2},
        {"deep nesting", Content::json, "{\"HostList\":" + deep + "}", false, 2},
    };
    WriteMonitor({{kGuidA, 1}});
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a directory as well as a file; one left by the directory case would keep the
        // next case from creating its file.
        fs::remove_all(m_path);
        m_messages.clear();
        switch (c.kind) {
            case Content::none: break;
            case Content::json: WriteHostList(c.data); break;
            case Content::raw: WriteText(m_path, c.data); break;
            case Content::directory: fs::create_directory(m_path); break;
            case Content::sparse:
                WriteText(m_path, "");
                // Setting the size avoids building a buffer larger than the limit in memory.
                fs::resize_file(m_path, kHostListMaxFileSize + kHostListBlockSize);
                break;
        }
        KYLHOSTINFOLIST list;
        EXPECT_EQ(Load(list), c.ok);
        // Holds for the successful cases too, because none of them lists a host.
        EXPECT_TRUE(list.empty());
        if (c.messageCode < 0) {
            EXPECT_TRUE(m_messages.empty());
        } else {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].first, "Load error " + std::to_string(c.messageCode));
            EXPECT_EQ(m_messages[0].second, KYL_MB_ICONSTOP);
        }
    }
}

TEST_F(HostListFileTest, WrongKeyOrChainBlockFailsToParse) {
    WriteMonitor({{kGuidA, 1}});
    KYLHOSTLISTKEY other = HostListKey_Default();
    // One changed key bit alters the decryption of every block, so the text is no longer JSON and
    // the failure is reported like any other parse error.
    other.key[0] ^= 1;
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})", other);
    KYLHOSTINFOLIST list;
    EXPECT_FALSE(Load(list));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, "Load error 2");

    // A different chain block only garbles the first block, which holds the document's start.
    other = HostListKey_Default();
    // The chain block is XORed into block 0, so flipping the lowest bit of its first byte turns
    // the opening brace, 0x7B, into 0x7A, the letter z.
    other.iv[0] ^= 1;
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})", other);
    EXPECT_FALSE(Load(list));
}

// The layout is pinned by the cipher itself, not only by our own round trip: a 32-byte
// block, the shipped key and chain block, plaintext block 0 = D(c0) ^ chain.
TEST_F(HostListFileTest, FileLayoutIsCbcOverThirtyTwoByteBlocks) {
    WriteMonitor({{kGuidA, 1}});
    // The pair is spelled out instead of taken from HostListKey_Default, so a changed default
    // makes this test fail rather than pass unnoticed.
    const std::string key = "*Vrq7Lmx2Jdk9Tb*";
    const std::string iv = "Qm4!Tz8#Rw2$Yk6%Hp3^Nd7&Fs5*Lb9(";
    std::string text = std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"(","HostName":"H"}]})";
    // Rounds up to whole blocks and pads with zero bytes: the 81 characters become (81 + 31) / 32
    // * 32 = 96.
    text.resize((text.size() + 31) / 32 * 32, '\0');
    CRijndael r;
    ASSERT_TRUE(r.MakeKey(reinterpret_cast<const uint8_t*>(key.data()),
                          reinterpret_cast<const uint8_t*>(iv.data()), 16, 32));
    // Rijndael takes the larger of key and block length in 32-bit words plus 6: max(4, 8) + 6 =
    // 14. With the 16-byte block of AES the same key would give 10.
    EXPECT_EQ(r.GetRounds(), 14);
    std::vector<uint8_t> cipher(text.size());
    ASSERT_TRUE(r.Encrypt(reinterpret_cast<const uint8_t*>(text.data()), cipher.data(), text.size()));
    WriteBytes(cipher);
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(Load(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->HostName, "H");
}

// An unusable monitor state makes the load return false, but without a message, unlike a bad host
// list file. Two of the ini texts do have a section [0], so it is the count that rules it out.
TEST_F(HostListFileTest, MissingOrEmptyMonitorStateLoadsNothingAndShowsNothing) {
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})");
    KYLHOSTINFOLIST list;
    EXPECT_FALSE(Load(list));  // no monitor file yet
    for (const char* ini :
         {"[Monitor]\nNum=0\n[0]\nGUID=x\n", "[Monitor]\nNum=-2\n[0]\nGUID=x\n", "[Monitor]\n"}) {
        WriteText(m_options.monitorStatePath, ini);
        // The old entry must be gone even though the load fails, so a caller can't go on with
        // hosts from an earlier file.
        std::map<std::string, int> map{{"stale", 1}};
        EXPECT_FALSE(HostMonitorStateConfig_Load(map, m_options.monitorStatePath)) << ini;
        EXPECT_TRUE(map.empty());
        EXPECT_FALSE(Load(list)) << ini;
    }
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(HostListFileTest, MonitorStateSections) {
    // The indexes have gaps and [5] comes after [7], so neither a missing section nor the order in
    // the file may end the scan. Values other than 0 and 1 are kept, as with the 5 of G7.
    WriteText(m_options.monitorStatePath,
              "[Monitor]\nNum=2147483647\n"
              "[0]\nGUID=G0\nEnable=1\n"
              "[1]\nGUID=\nEnable=1\n"     // empty GUID: skipped
              "[2]\nGUID=G0\nEnable=0\n"   // repeat: the first value stays
              "[03]\nGUID=G3\nEnable=1\n"  // not how an index is written
              "[7]\nEnable=5\nGUID=G7\n"
              "[x]\nGUID=GX\n"
              "[5]\nGUID=G5\n");  // no Enable: 0
    std::map<std::string, int> map;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(HostMonitorStateConfig_Load(map, m_options.monitorStatePath));
    // A huge count must not mean a huge loop (generous bound; a loop to Num takes hours).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(map, (std::map<std::string, int>{{"G0", 1}, {"G5", 0}, {"G7", 5}}));

    // The map still holds the result of the first load. G5 and G7 must vanish, G0 must change from
    // 1 to 0, and [2] lies outside the range 0 to Num - 1.
    WriteText(m_options.monitorStatePath, "[Monitor]\nNum=2\n[0]\nGUID=G0\n[1]\nGUID=G1\n[2]\nGUID=G2\n");
    ASSERT_TRUE(HostMonitorStateConfig_Load(map, m_options.monitorStatePath));
    EXPECT_EQ(map, (std::map<std::string, int>{{"G0", 0}, {"G1", 0}}));
}

// The text comes from a language file, so it can't be handed to printf: a stray %s would read an
// argument that isn't there and %n would write to memory. The first %d is replaced, %% becomes one
// percent sign, and an empty text gives way to a fixed one.
TEST(HostListLoadErrorText, LanguageTextIsFilledSafely) {
    const struct {
        const char* format;
        const char* expect;
    } cases[] = {
        {"", "Unable to load configuration file"},
        {"Cannot load data (%d)", "Cannot load data (2)"},
        {"%d%%", "2%"},
        {"%s at %d: %n %x", "%s at 2: %n %x"},  // only the integer is filled in
        {"%d and %d", "2 and %d"},
        {"no code", "no code"},
        {"ends with %", "ends with %"},
    };
    for (const auto& c : cases) {
        const std::string format = c.format;
        EXPECT_EQ(HostListLoadErrorText(2, [&](const std::string&) { return format; }), c.expect) << c.format;
    }
}

// Adds nothing to the fixture; it groups the key tests under a suite name of their own.
class HostListKeyTest : public HostListFileTest {};

TEST_F(HostListKeyTest, SettingsReplaceTheShippedPair) {
    const std::string settings = m_dir + "KylMgrAssistant.ini";
    KYLHOSTLISTKEY key;
    // No settings file: the shipped pair.
    ASSERT_TRUE(HostListKey_Load(settings, key));
    EXPECT_EQ(std::string(key.key.begin(), key.key.end()), "*Vrq7Lmx2Jdk9Tb*");
    EXPECT_EQ(std::string(key.iv.begin(), key.iv.end()), "Qm4!Tz8#Rw2$Yk6%Hp3^Nd7&Fs5*Lb9(");

    const std::string key32(64, 'a');
    // 62 zeros and "Ff" make 31 zero bytes and a final 0xFF, which also shows that hex digits may
    // mix cases.
    const std::string iv32 = std::string(62, '0') + "Ff";
    WriteText(settings, "[WndPos]\nleft=1\n[HostList]\nKey=" + key32 + "\nIV=" + iv32 + "\n");
    ASSERT_TRUE(HostListKey_Load(settings, key));
    EXPECT_EQ(key.key, std::vector<uint8_t>(32, 0xAA));
    EXPECT_EQ(key.iv.back(), 0xFF);

    // A key may have 16, 24 or 32 bytes, but the chain block must fill a whole 32-byte block, so
    // 32 hex digits are too few for it.
    const struct {
        const char* ini;
        bool ok;
    } cases[] = {
        {"[HostList]\nKey=\n", true},                                                  // empty: shipped key
        {"[HostList]\nKey=00112233445566778899aabbccddeeff0011223344556677\n", true},  // 24 bytes
        {"[HostList]\nKey=0011\n", false},                                             // too short
        {"[HostList]\nKey=zz112233445566778899aabbccddeeff\n", false},                 // not hex
        {"[HostList]\nKey=00112233445566778899aabbccddeef\n", false},                  // odd length
        {"[HostList]\nIV=00112233445566778899aabbccddeeff\n", false},                  // one 16-byte block
    };
    for (const auto& c : cases) {
        WriteText(settings, c.ini);
        std::string error;
        EXPECT_EQ(HostListKey_Load(settings, key, &error), c.ok) << c.ini;
        // The same key object goes through all the cases, so a failed load has to make it invalid
        // rather than leave the pair of the previous case in it.
        EXPECT_EQ(key.IsValid(), c.ok) << c.ini;
        if (!c.ok) {
            EXPECT_NE(error.find("[HostList]"), std::string::npos);
            // Bad values in this table begin with 0011, so finding those digits would mean that
            // key material had been copied into the error text.
            EXPECT_EQ(error.find("0011"), std::string::npos) << "the value must not be echoed";
        }
    }
}

TEST_F(HostListKeyTest, FileWrittenWithSiteKeyNeedsThatKey) {
    WriteMonitor({{kGuidA, 1}});
    WriteText(m_dir + "KylMgrAssistant.ini",
              "[HostList]\nKey=000102030405060708090A0B0C0D0E0F\nIV=" + std::string(64, '7') + "\n");
    HOSTLISTLOADOPTIONS site;
    // The settings file has to exist before this call, which takes the key from it and builds the
    // monitor state path from the directory and the desk name.
    ASSERT_TRUE(HostListLoadOptions_Init(site, m_dir, "Desk1"));
    EXPECT_EQ(site.monitorStatePath, m_options.monitorStatePath);
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})", site.key);

    KYLHOSTINFOLIST list;
    EXPECT_FALSE(Load(list));  // the shipped key cannot read it
    site.showMessage = m_options.showMessage;
    site.getText = m_options.getText;
    ASSERT_TRUE(GetHostListFromFile(list, m_path, site));
    EXPECT_EQ(list.size(), 1u);

    // A malformed setting must fail every read instead of falling back to the shipped key.
    WriteText(m_dir + "KylMgrAssistant.ini", "[HostList]\nKey=nope\n");
    HOSTLISTLOADOPTIONS broken;
    EXPECT_FALSE(HostListLoadOptions_Init(broken, m_dir, "Desk1"));
    broken.showMessage = m_options.showMessage;
    broken.getText = m_options.getText;
    // Written with the shipped key on purpose: a fallback to that key would read this file
    // successfully, so the failure proves that there is none.
    WriteHostList(std::string(R"({"HostList":[{"HostGUID":")") + kGuidA + R"("}]})");
    // Drops the message left by the earlier attempt with the shipped key.
    m_messages.clear();
    EXPECT_FALSE(GetHostListFromFile(list, m_path, broken));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].first, "Load error 2");
}

TEST(HostListCipher, RefusesTextWithZeroBytesAndPadsToBlocks) {
    std::vector<uint8_t> cipher;
    std::string error;
    // The explicit length keeps the zero byte in the string. Padding is made of zero bytes, so
    // text containing one couldn't be told from padded text when read back.
    EXPECT_FALSE(HostListFile_Encrypt(std::string("{}\0{}", 5), HostListKey_Default(), cipher, &error));
    EXPECT_FALSE(error.empty());
    // Lengths on both sides of a block boundary: 31 and 32 give 32 bytes, 33 gives 64. Empty text
    // still takes one block, since an empty file is refused by the reader.
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 64u}) {
        const std::string text(n, 'j');
        ASSERT_TRUE(HostListFile_Encrypt(text, HostListKey_Default(), cipher));
        EXPECT_EQ(cipher.size(), n == 0 ? 32u : (n + 31) / 32 * 32) << n;
        std::string back;
        ASSERT_TRUE(HostListFile_Decrypt(cipher, HostListKey_Default(), back));
        EXPECT_EQ(back, text);
    }
    // 40 bytes are one block and a quarter, which must be refused as a whole instead of decrypting
    // the first block.
    cipher.resize(40);
    std::string back;
    EXPECT_FALSE(HostListFile_Decrypt(cipher, HostListKey_Default(), back, &error));
    EXPECT_EQ(error, "Data not multiple of Block Size");
}

}  // namespace
