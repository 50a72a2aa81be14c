// The live-view configuration files and the host list file against fixtures written by hand
// from their listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "abi/lumbox/LumboxConfig.h"
#include "abi/lumbox/LumboxHostList.h"
#include "devicetree/HostTreeModel.h"
#include "liveview/LumboxHostSource.h"

using namespace lumbox;

namespace {

// Gives a test a folder of its own and removes it with its contents at the end, so the fixed file
// names of different tests cannot meet. The path ends in a slash because file names are appended
// to it directly.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kyl-liveview-XXXXXX";
        m_path = std::string(::mkdtemp(tmpl)) + "/";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Binary mode keeps every byte for the exact comparisons. A file that cannot be opened reads as an
// empty string, not as an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the code under test
// sees the full text. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not expanded again. from must not be empty: it would match everywhere and the loop would not
// end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Lumbox-0.ini as the main window writes it; @D@ is the data folder, @S@ the style folder.
const char* const kInstance0Ini = R"([name]
APName=KylMgrAssistant

[WndPos]
left=0
top=0
right=100
bottom=100

[WndProp]
bChildOfCallerWnd=1

[Skin]
path=@S@/Lumbox/

[Host]
file=@D@LumboxHost.rec

[Layout]
file=@D@0-Layout.dat
mode=0

[QView]
bUseQView=0
left=0
top=0
right=0
bottom=0

[Live]
bAudio=1
bWaveOutOnZoom=0
bDirectDraw=1
bUseGPU=1
VideoQualityVMS=0
SanpshotDir=@D@

[Bookmark]
bUseBookmark=0

[InstantPlay]
bInstantPlay=0

[StoryLine]
bStoryLine=1

[RecKeepRatio]
bKeepRatio=0

[RecordRes]
nRecRes=0

[FaceEnroll]
FaceEnroll=0

[Log]
bReportLog=1

[Misc]
bReportCamInfoOfChannel=0
bSaveCamInfoToLayout=0
bDragChannelToOtherLumbox=1

[UI_Channel]
bInstantPlay=1
bSnapshot=1
bAudioIn=1
bAudioOut=1
bMonitor=1
bWideAngle=1
bFaceEnroll=1
bStoryLine=1
bBookmark=1
bPTZCtrl=1
bCamPosition=0
bLayoutAttr=1
bClose=1
bDynamicMarking=0
bAdvVideoAtrr=1
)";

}  // namespace

TEST(LumboxConfig, InstanceFileMatchesTheListingByteForByte) {
    TempDir dir;
    const LUMBOX_CONFIG c = BuildInstanceConfig(0, "/opt/style/", dir.Path());
    ASSERT_TRUE(WriteConfig(c));
    // The style folder already ends in a slash, so the skin line is expected as
    // path=/opt/style//Lumbox/, doubled slash included.
    const std::string expected =
        Replace(Replace(kInstance0Ini, "@D@", dir.Path()), "@S@", "/opt/style/");
    EXPECT_EQ(ReadFile(dir.Path() + "Lumbox-0.ini"), expected);

    // Index 1 names its own files; the user file carries the folder.
    const LUMBOX_CONFIG c1 = BuildInstanceConfig(1, "/s/", dir.Path());
    // The layout file carries the instance's index, while the host file has the same name for
    // instances 0 and 1.
    EXPECT_EQ(*c1.layoutFile, dir.Path() + "1-Layout.dat");
    EXPECT_EQ(*c1.hostFile, dir.Path() + "LumboxHost.rec");
    ASSERT_TRUE(WriteConfig(c1));
    EXPECT_EQ(access((dir.Path() + "Lumbox-1.ini").c_str(), F_OK), 0);
    // The first argument is the folder the file is written to, the second the value of its dir
    // key; here they are the same.
    ASSERT_TRUE(WriteUserFile(dir.Path(), dir.Path()));
    EXPECT_EQ(ReadFile(dir.Path() + "LumboxUser.ini"), "[usr]\nid=0\ndir=" + dir.Path() + "\n");

    DeleteConfig(dir.Path(), 1);
    EXPECT_NE(access((dir.Path() + "Lumbox-1.ini").c_str(), F_OK), 0);
    DeleteConfig(dir.Path(), 1);  // a second delete is harmless
}

TEST(LumboxConfig, KeysNotWrittenKeepTheirValuesAndChannelBitsMapToKeys) {
    TempDir dir;
    // A key the writer does not know stands in a section it does write: it must survive, with
    // APName added after it in the same section.
    WriteFile(dir.Path() + "Lumbox-0.ini", "[name]\nAPTitle=Earlier\n");
    LUMBOX_CONFIG c = BuildInstanceConfig(0, "/s/", dir.Path());
    // 0x5B is 1011011 in binary. Read from the lowest bit up it gives 1, 1, 0, 1, 1, 0, 1, the
    // values expected from bBookmark to bAdvVideoAtrr.
    c.channelButtons2 = 0x5B;
    ASSERT_TRUE(WriteConfig(c));
    const std::string text = ReadFile(dir.Path() + "Lumbox-0.ini");
    EXPECT_NE(text.find("[name]\nAPTitle=Earlier\nAPName=KylMgrAssistant\n"), std::string::npos);
    EXPECT_NE(text.find("bBookmark=1\nbPTZCtrl=1\nbCamPosition=0\nbLayoutAttr=1\nbClose=1\n"
                        "bDynamicMarking=0\nbAdvVideoAtrr=1\n"),
              std::string::npos);
}

TEST(LumboxConfig, MissingRequiredFieldsTouchNothingAndFailedWritesLeaveNoFile) {
    TempDir dir;
    const LUMBOX_CONFIG good = BuildInstanceConfig(0, "/s/", dir.Path());
    // Each copy breaks one requirement of an otherwise valid configuration, so each refusal has a
    // single cause.
    LUMBOX_CONFIG noName = good, noSkin = good, noFolder = good, negative = good;
    noName.apName.reset();
    noSkin.skinPath.reset();
    noFolder.configFolder.reset();
    negative.index = -1;
    for (const LUMBOX_CONFIG* c : {&noName, &noSkin, &noFolder, &negative}) EXPECT_FALSE(WriteConfig(*c));
    // One check after all four refusals is enough: had any of them written the file of index 0, it
    // would be here.
    EXPECT_NE(access((dir.Path() + "Lumbox-0.ini").c_str(), F_OK), 0);

    LUMBOX_CONFIG unwritable = good;
    unwritable.configFolder = dir.Path() + "missing/";
    EXPECT_FALSE(WriteConfig(unwritable));
    EXPECT_FALSE(WriteUserFile(dir.Path() + "missing/", dir.Path()));
}

namespace {

// The cameras differ on purpose: only the second has a fisheye value and only the third has PTZ,
// so a swapped camera or flag shows up in the file comparison.
LUMBOXHOST ThreeCameraHost() {
    LUMBOXHOST h;
    kyl::GuidFromString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", h.guid);
    h.type = 2;
    h.name = "Lobby DVR";
    h.loginId = "viewer";
    h.loginPassword = "s3cret";
    h.addresses = {"127.0.0.5"};
    h.videoPort = 8081;
    h.dataPort = 8082;
    h.logViewPort = 8083;
    for (const char* name : {"Door", "Hall", "Gate"}) {
        LUMBOXCAMERA cam;
        cam.name = name;
        h.cameras.push_back(cam);
    }
    h.cameras[1].fisheye = 2;
    h.cameras[2].ptz = true;
    return h;
}

// %P and %F are plain markers for Replace, not printf formats.
const char* const kCameraTail = R"("strCameraIP":"","bPTZ":%P,"bFisheye":%F,"bPPTZ":0,"bVR":0,"bFace":0,"bGrpCam":0,"bActive":1,"bPermit":1,"bDynamicMarking":0,"bThermal":0,"nStream":-1,"bOneWay":0,"bMic":0})";

std::string Camera(const char* name, int ptz, int fisheye) {
    return std::string("{\"strCameraName\":\"") + name + "\"," +
           Replace(Replace(kCameraTail, "%P", std::to_string(ptz)), "%F", std::to_string(fisheye));
}

// The JSON with the whitespace between tokens removed (no text here holds a blank).
std::string Compact(const std::string& json) {
    // Quotes are not tracked, so blanks inside a text are dropped as well: "Lobby DVR" comes out
    // as LobbyDVR, which is how the expected JSON spells it.
    std::string out;
    for (char c : json)
        if (c != '\t' && c != '\n' && c != ' ') out += c;
    return out;
}

}  // namespace

TEST(LumboxHostList, FileIsTheListedJsonInMemberOrderWithNibblesSwapped) {
    TempDir dir;
    const std::string path = dir.Path() + "LumboxHost.rec";
    ASSERT_TRUE(LumboxHostList_Save(path, {ThreeCameraHost()}));
    std::string bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    // An opening brace is 0x7B; with its two nibbles exchanged it is 0xB7.
    EXPECT_EQ(uint8_t(bytes[0]), 0xB7);  // "{"
    // The file ends with the JSON's last character; no terminating zero is written.
    EXPECT_NE(bytes.back(), '\0');
    // Exchanging the nibbles twice restores a byte, so the same call that encodes the text also
    // decodes it, in place.
    NibbleSwap(bytes);
    const std::string expected =
        std::string(R"({"Params":{"HostList":[{"HostGUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",)") +
        R"("InitGUID":"00000000-0000-0000-0000-000000000000","bHostType":2,"strHostName":"LobbyDVR",)" +
        R"("strLoginID":"viewer","strLoginPW":"s3cret","strAddress":"127.0.0.5","strCamIP":["127.0.0.5"],)" +
        R"("bPPTZ":0,"bGrpCam":0,"strMac":"","wVideoPort":8081,"wDataPort":8082,"wVLogPort":8083,)" +
        R"("nCurStream":0,"nUseAuth":0,"bSaveAccount":0,"dwOptionMask":0,"wIPCamIndex":0,"strIPCamGUID":"",)" +
        R"("strRtspCommand":"","CamCount":3,"CamInfo0":)" + Camera("Door", 0, 0) + ",\"CamInfo1\":" +
        Camera("Hall", 0, 2) + ",\"CamInfo2\":" + Camera("Gate", 1, 0) + "}]}}";
    EXPECT_EQ(Compact(bytes), expected);
    EXPECT_NE(bytes.find("\n\t"), std::string::npos);  // a formatted print, tab-indented

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the nine permission bits. 0600 gives group and others no access to a file
    // that holds the login password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<LUMBOXHOST> back;
    ASSERT_TRUE(LumboxHostList_Load(path, back));
    ASSERT_EQ(back.size(), 1u);
    // The round trip compares the names with their blanks, which the compacted text above cannot
    // show.
    EXPECT_EQ(back[0], ThreeCameraHost());
}

TEST(LumboxHostList, EmptyListOptionFlagsAndKindsFollowTheRules) {
    EXPECT_EQ(Compact(HostListJson({})), R"({"Params":{"HostList":[]}})");

    // One host goes through all cases, so each call must also clear what the previous one set:
    // pptz is 1 after 0x0050 and must be 0 after 0x0040.
    LUMBOXHOST h;
    const std::vector<std::string> list = {"127.0.0.1", "127.0.0.2"};
    struct {
        uint16_t flags;
        uint8_t pptz, groupCam;
        size_t addresses;
    } cases[] = {{0x0050, 1, 0, 2}, {0x0040, 0, 1, 2}, {0x0010, 1, 0, 2}, {0, 0, 0, 1}};
    for (const auto& c : cases) {
        SetOptionFlags(h, c.flags, list, "127.0.0.9");
        EXPECT_EQ(h.pptz, c.pptz) << c.flags;
        EXPECT_EQ(h.groupCam, c.groupCam) << c.flags;
        EXPECT_EQ(h.addresses.size(), c.addresses) << c.flags;
    }
    // With a flag set, an empty list stays empty: the single address does not step in.
    SetOptionFlags(h, 0x50, {}, "127.0.0.9");
    EXPECT_NE(Compact(HostListJson({h})).find(R"("strAddress":"","strCamIP":[])"), std::string::npos);

    const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Kinds 4, 7 and 10 have no type and give -1. The others are numbered without gaps, so kind 5
    // is type 4 and kind 8 is type 6.
    const int types[] = {0, 1, 2, 3, -1, 4, 5, -1, 6, 7, -1};
    for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(HostTypeOfKind(kinds[i]), types[i]) << kinds[i];

    // From the tree's records: kinds not written are skipped, ports in order, cameras in order.
    VIDEODEVICECOPY dvr;
    dvr.guid = kyl::NewGuid();
    dvr.kind = 2;
    dvr.name = "Yard";
    dvr.address = "127.0.0.7";
    dvr.user = "u";
    dvr.password = "p";
    // Three different values reveal a mix-up: ports[0] must arrive as videoPort and ports[2] as
    // logViewPort.
    dvr.ports[0] = 1;
    dvr.ports[1] = 2;
    dvr.ports[2] = 3;
    dvr.cameras = {{dvr.guid, 0, "A", ""}, {dvr.guid, 1, "B", ""}};
    VIDEODEVICECOPY skipped = dvr;
    // Kind 7 maps to -1 in the table above. Placed first, it also shows that a skipped record does
    // not end the conversion.
    skipped.kind = 7;
    const auto hosts = HostsFromVideoDevices({skipped, dvr});
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].guid, dvr.guid);
    EXPECT_EQ(hosts[0].addresses, std::vector<std::string>{"127.0.0.7"});
    EXPECT_EQ(hosts[0].videoPort, 1u);
    EXPECT_EQ(hosts[0].logViewPort, 3u);
    ASSERT_EQ(hosts[0].cameras.size(), 2u);
    EXPECT_EQ(hosts[0].cameras[1].name, "B");
    EXPECT_EQ(hosts[0].rtspCommand, "");
}

TEST(LumboxHostList, AnRtspRecorderKeepsItsCommandAndPortThroughTheFile) {
    VIDEODEVICECOPY dvr;
    dvr.guid = kyl::NewGuid();
    dvr.kind = 0;
    dvr.address = "127.0.0.7";
    dvr.ports[0] = 8081;
    dvr.rtspPort = 8554;
    // The %d must come back unchanged: the command is carried as text and not formatted.
    dvr.rtspCommand = "live/%d";
    dvr.cameras = {{dvr.guid, 0, "A", ""}};
    const auto hosts = HostsFromVideoDevices({dvr});
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].rtspCommand, "live/%d");
    EXPECT_EQ(hosts[0].rtspPort, 8554u);
    // The port follows the command, and only a recorder with one carries it.
    const std::string json = Compact(HostListJson(hosts));
    // CamCount is part of the searched text to pin the port's place between the command and the
    // cameras.
    EXPECT_NE(json.find(R"("strRtspCommand":"live/%d","wRtspPort":8554,"CamCount":1)"), std::string::npos)
        << json;
    TempDir dir;
    const std::string path = dir.Path() + "LumboxHost.rec";
    ASSERT_TRUE(LumboxHostList_Save(path, hosts));
    std::vector<LUMBOXHOST> back;
    ASSERT_TRUE(LumboxHostList_Load(path, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], hosts[0]);
}

TEST(LumboxHostList, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.Path() + "LumboxHost.rec";
    ASSERT_TRUE(LumboxHostList_Save(path, {ThreeCameraHost()}));
    const std::string before = ReadFile(path);
    // A folder the temporary file cannot be created in: the write fails, the old file stays.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);
    // The outcome is only stored here, so that the folder is writable again before any check;
    // otherwise its removal at the end of the test would fail.
    const bool wrote = LumboxHostList_Save(path, {});
    ::chmod(dir.Path().c_str(), 0700);
    // Root is not bound by the folder's permission bits, so for root the write may succeed and
    // nothing is checked.
    if (::geteuid() != 0) {
        EXPECT_FALSE(wrote);
        EXPECT_EQ(ReadFile(path), before);
    }
    // A path whose folder is missing fails without leaving anything behind.
    EXPECT_FALSE(LumboxHostList_Save(dir.Path() + "none/LumboxHost.rec", {}));
    std::string error;
    std::vector<LUMBOXHOST> hosts;
    EXPECT_FALSE(LumboxHostList_Load(dir.Path() + "none/LumboxHost.rec", hosts, &error));
    // Valid JSON without a HostList member is refused too, unlike the empty list the writer
    // produces for no hosts, which still has the member.
    EXPECT_FALSE(LumboxHostList_Parse("{\"Params\":{}}", hosts, &error));
}
