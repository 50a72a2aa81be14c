// The live-view child's words on a private Xvfb server, in English and in Japanese: it reads
// the language file of its data folder in the language the environment names, as the program
// does, and a tile without a picture says why in that language (a refused log-in, a recorder
// nobody answers for, a camera that sends nothing), never in the stream reader's words.
// KYL_LIVEVIEW_WORDS_SHOTS names a folder for screenshots of the empty view's hint and of the
// three tiles.
#include <json/json.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxHostList.h"
#include "abi/lumbox/LumboxMsg.h"
#include "language/Language.h"
#include "platform/CopyDataChannel.h"
#include "tests/support/EndToEndTest.h"
#include "tools/kylweb-sim/VideoStream.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kyltest::Eventually;
using kyltest::RunShell;

namespace {

// A loopback port nobody listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

class LiveViewWordsEndToEnd : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.videoPort = 0;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xdotool", "import"}; }

    // Runs a child in `language` with three failing cameras; the texts it showed, as its debug
    // lines name them, are compared with the language file's.
    void ShowsWhyIn(const std::string& language, const std::string& shotName);
};

void LiveViewWordsEndToEnd::ShowsWhyIn(const std::string& language, const std::string& shotName) {
    const std::string data = m_dir + "data-" + language + "/";
    fs::create_directories(data);
    const std::string xml =
        (fs::path(KYL_LUMBOX_EXE).parent_path() / "KylMgrAssistant" / "KylMgrAssistant.xml").string();
    fs::copy_file(xml, data + "KylMgrAssistant.xml", fs::copy_options::overwrite_existing);

    // One recorder three ways: with a wrong password, at a port nobody answers on, and with its
    // log-in for a camera whose stream is stopped.
    Json::Value root;
    Json::Reader().parse(m_sim->DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    lumbox::LUMBOXHOST good;
    good.guid = kyl::NewGuid();
    good.name = d["name"].asString();
    good.loginId = d["username"].asString();
    good.loginPassword = d["password"].asString();
    good.addresses = {d["address"].asString()};
    good.videoPort = uint32_t(d["port"].asInt());
    for (const auto& c : d["camera"]) {
        lumbox::LUMBOXCAMERA cam;
        cam.name = c.asString();
        good.cameras.push_back(cam);
    }
    lumbox::LUMBOXHOST refused = good, gone = good;
    refused.guid = kyl::NewGuid();
    refused.loginPassword = "wrong";
    gone.guid = kyl::NewGuid();
    gone.videoPort = uint32_t(ClosedPort());
    ASSERT_TRUE(lumbox::LumboxHostList_Save(data + "LumboxHost.rec", {good, refused, gone}));
    m_sim->Video()->SetFault(2, kylsim::VideoFault::stop);

    const uint32_t owner = 0x75000000u | (uint32_t(::getpid()) & 0xFFFFFF);
    std::mutex lock;
    uint32_t childWnd = 0;
    kyl::CCopyDataEndpoint endpoint;
    ASSERT_TRUE(endpoint.Open(
        owner,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            const auto h = lumbox::ReadHeader(r.data.data(), r.data.size());
            std::lock_guard<std::mutex> g(lock);
            if (h && h->type == lumbox::LUMBOX_MSG_APP_READY) childWnd = h->window;
            return 1;
        },
        [](uint32_t) -> int64_t { return -1; }));
    // The child takes its language from the environment it is started with.
    ::setenv("LANGUAGE", language.c_str(), 1);
    ::setenv("KYLMA_SYSTEM_DIR", m_dir.c_str(), 1);  // no brand file
    CChildProcess child;
    const std::string log = m_dir + "lumbox-" + language + ".log";
    ASSERT_TRUE(child.Start(lumbox::ChildArguments(0, owner, 0, data, KYL_LUMBOX_EXE), log));
    ::unsetenv("LANGUAGE");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        return childWnd != 0;
    })) << kyltest::ReadText(log);
    const std::string hex = kyltest::Hex(childWnd);
    X("xdotool windowsize " + hex + " 640 400");
    std::this_thread::sleep_for(500ms);
    const char* shots = std::getenv("KYL_LIVEVIEW_WORDS_SHOTS");
    if (shots) X("import -window " + hex + " " + std::string(shots) + "/liveview-hint-" + shotName + ".png");

    struct OPEN {
        const lumbox::LUMBOXHOST* host;
        int camera;
        const char* key;
    } opens[] = {{&refused, 0, "IDS_LVIDEO_LOGIN_REFUSED"},
                 {&gone, 0, "IDS_LVIDEO_UNREACHABLE"},
                 {&good, 2, "IDS_LVIDEO_NO_VIDEO"}};
    for (const OPEN& o : opens) {
        lumbox::LUMBOXDROP drop;
        drop.x = drop.y = -10000;  // off the window: a tile of its own
        drop.owner = o.host->guid;
        drop.camera = o.camera;
        const auto rec = lumbox::BuildDropObj(0, owner, drop);
        ASSERT_EQ(kyl::SendCopyData(childWnd, owner, lumbox::kTag, rec.data(), uint32_t(rec.size())),
                  kyl::CopyDataSend::ok);
    }
    // The same language file in the same language, read here.
    ::setenv("LANGUAGE", language.c_str(), 1);
    CLanguage words;
    ::unsetenv("LANGUAGE");
    ASSERT_TRUE(words.Load(data + "KylMgrAssistant.xml"));
    for (const OPEN& o : opens) {
        const std::string text = words.GetString(o.key);
        ASSERT_FALSE(text.empty()) << o.key;
        EXPECT_TRUE(Eventually(
            [&] { return kyltest::ReadText(log).find("(shown: " + text + ")") != std::string::npos; }, 15s))
            << o.key << " as " << text << "\n"
            << kyltest::ReadText(log);
    }
    std::this_thread::sleep_for(500ms);
    if (shots)
        X("import -window " + hex + " " + std::string(shots) + "/liveview-nosignal-" + shotName + ".png");
    m_sim->Video()->SetFault(-1, kylsim::VideoFault::none);
    const auto exitRec = lumbox::BuildExit(0, owner, {});
    kyl::SendCopyData(childWnd, owner, lumbox::kTag, exitRec.data(), uint32_t(exitRec.size()));
    EXPECT_EQ(child.Wait(10000), 0);
}

}  // namespace

TEST_F(LiveViewWordsEndToEnd, ATileSaysWhyItHasNoPictureInEnglish) { ShowsWhyIn("en", "en"); }

TEST_F(LiveViewWordsEndToEnd, ATileSaysWhyItHasNoPictureInJapanese) { ShowsWhyIn("ja", "ja"); }
