// The caller link: what each received record asks for, which records are ignored, and what a
// send to the caller costs when the caller is gone.
#include "app/KylMgrAssistant.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

using namespace kylma;

namespace {

constexpr uint32_t kCaller = 0x40001234;

// wParam is given apart from the sender inside msg, so a test can make the two disagree. A record
// counts only if both name the caller.
kyl::COPYDATARECORD Record(const KYLMA_HIMSG& msg, uint32_t wParam = kCaller) {
    kyl::COPYDATARECORD r;
    r.wParam = wParam;
    r.dwData = kCallerTag;
    r.data = EncodeHiMsg(msg);
    return r;
}

KYLMA_HIMSG FromCaller(uint32_t type) { return MakeHiMsg(type, "Desk1", kCaller); }

// Points KYLMA_IPC_DIR at a fresh folder before an endpoint is opened, so that a run does not meet
// endpoints of other processes.
class CallerLink : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kylcallerXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        ::setenv("KYLMA_IPC_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KYLMA_IPC_DIR");
        std::system(("rm -rf " + m_dir).c_str());
    }
    std::string m_dir;
};

}  // namespace

TEST_F(CallerLink, RecordsAskForTheirActions) {
    CKylMgrAssistant link("Desk1", kCaller);
    struct Case {
        const char* what;
        kyl::COPYDATARECORD record;
        CallerAction want;
    };
    // The high 16 bits of a type are its class and the low 16 its sub-type: 0x00080002 is class 8,
    // sub-type 2. Class 0 closes whatever the sub-type, while class 2 insists on its own.
    KYLMA_HIMSG exitSub5 = FromCaller(0x00000005);
    KYLMA_HIMSG show = MakeShowMsg(true, "Desk1", kCaller);
    KYLMA_HIMSG hide = MakeShowMsg(false, "Desk1", kCaller);
    KYLMA_HIMSG showSub1 = MakeShowMsg(true, "Desk1", kCaller);
    showSub1.subType = 1;
    KYLMA_HIMSG version2 = FromCaller(KYLMA_HIMSG_APP_EXIT);
    version2.version = 2;
    KYLMA_HIMSG sizeField = FromCaller(KYLMA_HIMSG_APP_EXIT);
    // Only the sender inside the message is foreign here; Record still puts kCaller into the
    // frame, so this isolates the check of the inner field.
    KYLMA_HIMSG stranger = MakeHiMsg(KYLMA_HIMSG_APP_EXIT, "Desk1", 0x40009999);
    kyl::COPYDATARECORD badSizeField = Record(sizeField);
    // Changes the low byte of the little-endian size field: 308 is 0x134, and 0x24 in place of
    // 0x34 makes it 0x124, or 292. The record keeps its 308 bytes, so only the field is wrong.
    badSizeField.data[268] = 0x24;  // 292 in a 308-byte record
    kyl::COPYDATARECORD otherTag = Record(FromCaller(KYLMA_HIMSG_APP_EXIT));
    otherTag.dwData = 0x4C4D4258;
    kyl::COPYDATARECORD shortRecord = Record(FromCaller(KYLMA_HIMSG_APP_EXIT));
    // The opposite case: the size field is intact but the data is 8 bytes short.
    shortRecord.data.resize(300);

    const Case cases[] = {
        {"exit", Record(FromCaller(KYLMA_HIMSG_APP_EXIT)), CallerAction::close},
        {"class 0 with sub-type 5 still closes", Record(exitSub5), CallerAction::close},
        {"show", Record(show), CallerAction::show},
        {"hide", Record(hide), CallerAction::hide},
        {"class 2 with another sub-type", Record(showSub1), CallerAction::none},
        {"reload", Record(FromCaller(KYLMA_HIMSG_RELOAD_HOSTLIST)), CallerAction::reloadHostList},
        {"update title", Record(FromCaller(KYLMA_HIMSG_UPDATE_TITLE)), CallerAction::updateTitle},
        {"class 8 sub-type 2 is ignored", Record(FromCaller(0x00080002)), CallerAction::none},
        {"an unknown class", Record(FromCaller(0x00050000)), CallerAction::none},
        {"version 2", Record(version2), CallerAction::none},
        {"size field of another type", badSizeField, CallerAction::none},
        {"record of the wrong length", shortRecord, CallerAction::none},
        {"sender is not the caller", Record(stranger), CallerAction::none},
        {"frame parameter is not the caller", Record(FromCaller(KYLMA_HIMSG_APP_EXIT), 0x40009999),
         CallerAction::none},
        {"another tag", otherTag, CallerAction::none},
    };
    for (const Case& c : cases) EXPECT_EQ(link.CallerWnd_RecvMsg(c.record), c.want) << c.what;
}

TEST_F(CallerLink, SendsReachTheCallerAndAGoneCallerCostsNothing) {
    // The handler may run on another thread than the test. The values it stores are read only
    // after a send has returned the handler's 7, thus after it has run.
    std::atomic<int> got{0};
    KYLMA_HIMSG last;
    uint32_t lastWParam = 0;
    kyl::CCopyDataEndpoint caller;
    ASSERT_TRUE(caller.Open(
        kCaller,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            EXPECT_TRUE(DecodeHiMsg(r.data.data(), r.data.size(), last));
            lastWParam = r.wParam;
            ++got;
            // An arbitrary value that must come back as the result of the send, which proves that
            // the sender waits for the answer.
            return 7;
        },
        nullptr));

    CKylMgrAssistant link("Desk1", kCaller);
    // The window set here must show up twice, as the sender in the message and as wParam of the
    // frame.
    link.SetOwnWnd(0x60000042);
    EXPECT_EQ(link.SendAppReady(), 7);
    EXPECT_EQ(last.Type(), KYLMA_HIMSG_APP_READY);
    EXPECT_EQ(last.senderWnd, 0x60000042u);
    EXPECT_EQ(lastWParam, 0x60000042u);
    EXPECT_EQ(last.instanceName, "Desk1");
    kyl::GUID device;
    ASSERT_TRUE(kyl::GuidFromString("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", device));
    EXPECT_EQ(link.SendDeviceGuid(device), 7);
    // The record with a device GUID has a size of its own, and the receiver has to accept that one
    // as well.
    EXPECT_EQ(last.size, kHiMsgDeviceSize);
    EXPECT_EQ(HiMsgDeviceGuid(last), device);
    EXPECT_EQ(link.SendAppExit(), 7);
    EXPECT_EQ(got.load(), 3);

    caller.Close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.SendAppExit(), -1);
    // A caller that has gone must be noticed at once, not after waiting out a time-out; otherwise
    // closing the program would hang on it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // A caller window of 0 means there is no caller, and a send fails the same way.
    EXPECT_EQ(CKylMgrAssistant("Desk1", 0).SendAppReady(), -1);
}
