// The adapter and the system log against a recording stand-in of the module: the loader's
// checks, the records each entry point sends and in which order, the module's callbacks
// reaching the owner on "RemoteLog_Input", and the order of the teardown.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/HandleTable.h"
#include "remotelog/DataBaseLog.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"
#include "tests/support/CaptureStderr.h"

using namespace remotelog;

namespace {

struct CALL {
    int handle;
    std::vector<uint8_t> bytes;
};

struct Fake {
    void* lib = nullptr;
    void (*reset)(int) = nullptr;
    std::vector<CALL>* (*calls)() = nullptr;
    std::vector<int>* (*uninits)() = nullptr;
    int (*callback)(int, const uint8_t*) = nullptr;
    void (*refuseAbove)(int) = nullptr;

    bool Open() {
        // RTLD_NOLOAD finds the library only if it is already loaded, so this must come after
        // RemoteLogDll_Load. It yields the very instance the adapter talks to; a second copy would
        // have empty records of its own.
        lib = ::dlopen(KYL_FAKE_DIR "fake/RemoteLogDll.so", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) return false;
        reset = reinterpret_cast<void (*)(int)>(::dlsym(lib, "Fake_Reset"));
        calls = reinterpret_cast<std::vector<CALL>* (*)()>(::dlsym(lib, "Fake_Calls"));
        uninits = reinterpret_cast<std::vector<int>* (*)()>(::dlsym(lib, "Fake_Uninits"));
        callback = reinterpret_cast<int (*)(int, const uint8_t*)>(::dlsym(lib, "Fake_Callback"));
        refuseAbove = reinterpret_cast<void (*)(int)>(::dlsym(lib, "Fake_RefuseAbove"));
        // One missing export fails the set-up here, before a test can call through a null pointer.
        return reset && calls && uninits && callback && refuseAbove;
    }
    // The command ids of the recorded calls in the order they arrived, read from the 16-bit field
    // at offset 4 of each record.
    std::vector<uint16_t> Ids() const {
        std::vector<uint16_t> ids;
        for (const auto& c : *calls()) ids.push_back(GetU16(c.bytes.data(), 4));
        return ids;
    }
};

// Stands in for the program's side of the callbacks. The overrides funnel into Add, which notes
// what came and on which thread; tests flush first and then read the lists under lock.
class Owner : public RemoteLogCallback {
public:
    struct Seen {
        // Tells which callback ran: 0 playback, 1 snapshot, 2 cameras, 3 export, 10 device
        // selection.
        int slot;
        kyl::GUID host;
        std::string text;
        // The category index of a camera callback; the others store -1.
        int index;
        KYLLOGLIST logs;
        std::string thread;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Seen> seen;

    void OnRemoteLog_ClickPlayback(kyl::GUID host, std::string ref) override { Add({0, host, ref, -1, {}, {}}); }
    void OnRemoteLog_ClickSnapshot(kyl::GUID host, std::string ref) override { Add({1, host, ref, -1, {}, {}}); }
    void OnRemoteLog_ClickExport(kyl::GUID host, std::string ref) override { Add({3, host, ref, -1, {}, {}}); }
    void OnRemoteLog_LogCameras(kyl::GUID host, int index, KYLLOGLIST logs) override {
        Add({2, host, {}, index, std::move(logs), {}});
    }
    void OnRemoteLog_SelectDevice(SELECTDEVICE device) override {
        selected.push_back(device);
        Add({10, device.host, {}, -1, {}, {}});
    }
    std::vector<SELECTDEVICE> selected;  // guarded by lock once Add ran
    // The thread name is read on the calling thread before the lock is taken, since it is the
    // evidence that the callback came from the input thread. Linux keeps at most 15 characters of
    // a thread name, and "RemoteLog_Input" is exactly 15, so it can be compared whole.
    void Add(Seen s) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        s.thread = name;
        std::lock_guard<std::mutex> l(lock);
        seen.push_back(std::move(s));
        cv.notify_all();
    }
};

// Built in a lambda because GuidFromString fills an out parameter, while the constant has to be
// complete when it is initialised.
const kyl::GUID kHost = [] {
    kyl::GUID g;
    kyl::GuidFromString("11111111-2222-3333-4444-555555555555", g);
    return g;
}();

class RemoteLogTest : public ::testing::Test {
protected:
    // The order matters: the module is loaded first, then its control exports are looked up in the
    // loaded instance, then its records are reset, and last the server is set so that a later
    // RemoteLog_Create can send it.
    void SetUp() override {
        ASSERT_TRUE(RemoteLogDll_Load(KYL_FAKE_DIR "fake/"));
        ASSERT_TRUE(fake.Open());
        // -1 leaves the module handing out working handles; tests pass 0 to make opening one fail.
        fake.reset(-1);
        CONNECTDATA server;
        server.account = "Quorvane";
        RemoteLog_SetLogServer(server);
    }
    // Both handles are closed before the library goes, because closing them calls into it. This
    // also runs after tests that never opened one or have already destroyed the adapter, so both
    // calls must put up with that.
    void TearDown() override {
        RemoteLog_Destroy();
        SystemLog_Close();
        RemoteLogDll_Unload();
    }
    Fake fake;
};

}  // namespace

TEST(RemoteLogModule, LoadingNeedsTheLibraryAndAllThreeExports) {
    std::string error;
    EXPECT_FALSE(RemoteLogDll_Load("/nonexistent/", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(RemoteLogDll_Api().Complete());
    // This library opens but does not supply the full set of exports, so the error has to speak of
    // an export, not of a file that cannot be loaded.
    EXPECT_FALSE(RemoteLogDll_Load(KYL_FAKE_DIR "fake_noexec/", &error));
    EXPECT_NE(error.find("export"), std::string::npos);
    // A failed load leaves no half-filled table behind: even an export that could have been found
    // is null again.
    EXPECT_EQ(RemoteLogDll_Api().Init, nullptr);
    ASSERT_TRUE(RemoteLogDll_Load(KYL_FAKE_DIR "fake/"));
    EXPECT_TRUE(RemoteLogDll_Api().Complete());
    RemoteLogDll_Unload();
    EXPECT_EQ(RemoteLogDll_Api().Execute, nullptr);
    // Without a module the adapter exists without a handle and says so.
    const std::string err = kyltest::CaptureStderr([] { EXPECT_FALSE(RemoteLog_Create()); });
    EXPECT_NE(err.find("RemoteLog_Create() Fail!"), std::string::npos);
    EXPECT_FALSE(RemoteLog_IsOpen());
    // With no adapter, updating and destroying must simply do nothing.
    RemoteLog_UpdateLogs(kHost, "h", "a", KYLLOGLIST{});
    RemoteLog_Destroy();
}

TEST_F(RemoteLogTest, CreateSendsTheConnectRecordAndAZeroHandleIsAFailure) {
    ASSERT_TRUE(RemoteLog_Create());
    // No flush is needed here: the connect record has reached the module by the time
    // RemoteLog_Create returns.
    ASSERT_EQ(fake.calls()->size(), 1u);
    CONNECTDATA c;
    ASSERT_TRUE(ReadConnect(fake.calls()->at(0).bytes.data(), 240, c));
    // Client kind 1 marks the adapter's connection; the system log opens its own with 6.
    EXPECT_EQ(c.clientKind, 1);
    EXPECT_EQ(c.port, 8591);
    EXPECT_EQ(c.address, "127.0.0.1");
    EXPECT_EQ(c.account, "Quorvane");
    EXPECT_TRUE(RemoteLog_Create());  // an adapter that exists stays
    EXPECT_EQ(fake.calls()->size(), 1u);
    RemoteLog_Destroy();
    // Closed once, and with the handle that the connect record was sent under.
    EXPECT_EQ(*fake.uninits(), std::vector<int>{fake.calls()->at(0).handle});

    // A zero handle from the module is a failure. Nothing may be sent under it, so the list that
    // this reset emptied must still be empty after the attempt.
    fake.reset(0);
    const std::string err = kyltest::CaptureStderr([] { EXPECT_FALSE(RemoteLog_Create()); });
    EXPECT_NE(err.find("RemoteLog_Create() Fail!"), std::string::npos);
    EXPECT_TRUE(fake.calls()->empty());
}

TEST_F(RemoteLogTest, LogsGoOutByCategoryInListOrderAndSystemLogsStayBehind) {
    ASSERT_TRUE(RemoteLog_Create());
    // Drops the connect record, so that positions in the list count log records alone.
    fake.calls()->clear();
    KYLLOGLIST logs;
    logs.lpr.resize(1);
    logs.access.resize(2);
    logs.access[0].log_id = 1;
    logs.access[1].log_id = 2;
    logs.system.resize(1);
    // The LPR log was put in first but goes out last, as 205, after both access logs as 201. The
    // system log yields no record at all, which is why three ids come out of four logs.
    RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", logs);
    // Updates are queued and sent later, so the recorded calls can be read only after the queue
    // has drained.
    RemoteLog_Flush();
    EXPECT_EQ(fake.Ids(), (std::vector<uint16_t>{201, 201, 205}));
    // Offset 88 holds the 64-bit log id; finding 2 in the second record shows that the access logs
    // kept their list order.
    EXPECT_EQ(GetI64(fake.calls()->at(1).bytes.data(), 88), 2);

    fake.calls()->clear();
    // One log in each category but system, assigned with LPR first and access last, still goes out
    // by rising command id.
    KYLLOGLIST all;
    all.lpr.resize(1);
    all.iobox.resize(1);
    all.event.resize(1);
    all.alarm.resize(1);
    all.access.resize(1);
    RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", all);
    RemoteLog_Flush();
    EXPECT_EQ(fake.Ids(), (std::vector<uint16_t>{201, 202, 203, 204, 205}));
}

TEST_F(RemoteLogTest, PhotoAndPlateUpdatesCarryTheirDataAndThePlateBytesAreCopied) {
    ASSERT_TRUE(RemoteLog_Create());
    fake.calls()->clear();
    // A photo update travels as an access record (201) and a plate update as an LPR record (205),
    // so they share their ids with ordinary logs of those categories.
    RemoteLog_UpdateUsrPhoto(kHost, "Gate", "127.0.0.2", "p.jpg", 9, "/ph/p.jpg");
    std::vector<uint8_t> jpeg{0xFF, 0xD8, 0x10, 0xFF, 0xD9};
    RemoteLog_UpdateLPRCarPlate(kHost, "Gate", "127.0.0.2", 5, "20240101000000", "s.jpg", jpeg.data(),
                                uint32_t(jpeg.size()));
    // The image thread reuses its buffer as soon as the call returns.
    std::fill(jpeg.begin(), jpeg.end(), 0);
    RemoteLog_Flush();
    ASSERT_EQ(fake.Ids(), (std::vector<uint16_t>{201, 205}));
    LOGRECORD photo, plate;
    ASSERT_TRUE(ReadLogRecord(fake.calls()->at(0).bytes.data(), 21920, photo));
    // The id is that of an ordinary access log, so this flag is what sets the photo update apart.
    EXPECT_TRUE(photo.update);
    EXPECT_EQ(std::get<KYLACCESSLOG>(photo.log).ch_photo, "/ph/p.jpg");
    ASSERT_TRUE(ReadLogRecord(fake.calls()->at(1).bytes.data(), 157408, plate));
    // Compared with a literal because jpeg has been zeroed by now; a record that had kept the
    // pointer would show zeros.
    EXPECT_EQ(plate.plateImage, (std::vector<uint8_t>{0xFF, 0xD8, 0x10, 0xFF, 0xD9}));
    EXPECT_EQ(plate.host.guid, kHost);
}

TEST_F(RemoteLogTest, ModuleCallbacksReachTheOwnerOnTheInputThread) {
    ASSERT_TRUE(RemoteLog_Create());
    Owner owner;
    RemoteLog_SetCallback(&owner);
    const int h = fake.calls()->at(0).handle;

    // A record with a damaged header byte is answered with 0 and not delivered.
    auto wrong = BuildClick(2001, kHost, "abc");
    wrong[6] = 0x7F;
    EXPECT_EQ(fake.callback(h, wrong.data()), 0);
    EXPECT_EQ(fake.callback(h, BuildClick(2001, kHost, "abc").data()), 1);
    EXPECT_EQ(fake.callback(h, BuildClick(2002, kHost, "def").data()), 1);
    // An unknown command is answered with 1 like a handled one but does not reach the owner, so
    // the return value does not tell whether something was delivered.
    EXPECT_EQ(fake.callback(h, BuildClick(2999, kHost, "x").data()), 1);
    EXPECT_EQ(fake.callback(h, BuildCameras(2003, 0).data()), 1);  // no row: nothing
    struct Case {
        uint16_t id;
        int index;
    };
    // The index given to the owner follows from the command: 2003 to 2006 give 0 to 3, and 2007
    // gives 5. The row's log id is 70 plus that index, so a row delivered under the wrong command
    // would show.
    for (const Case& c : {Case{2003, 0}, Case{2004, 1}, Case{2005, 2}, Case{2006, 3}, Case{2007, 5}}) {
        std::vector<uint8_t> row = BuildCameraRow(c.id, CAMERAROW{kHost, 70 + c.index, 8, 9});
        // The key and the row's bytes die at the end of each pass, before the flush, so the
        // callback has to read the row before it returns; the input thread would come too late.
        kyl::CScopedHandle key(kyl::HandleKind::logRow, row.data(), row.size());
        EXPECT_EQ(fake.callback(h, BuildCameras(c.id, key.Key()).data()), 1);
    }
    // A row's export, laid out as a playback click; a record cut short of its reference is refused.
    EXPECT_EQ(fake.callback(h, BuildClick(2011, kHost, "ghi").data()), 1);
    // A valid export click whose size is then cut to kClickRefOffset, low byte first, so no room
    // is left for the reference text.
    auto cut = BuildClick(2011, kHost, "jkl");
    cut[8] = uint8_t(kClickRefOffset);  // the size field: the record ends where the text begins
    cut[9] = uint8_t(kClickRefOffset >> 8);
    EXPECT_EQ(fake.callback(h, cut.data()), 1);
    RemoteLog_Flush();
    std::lock_guard<std::mutex> l(owner.lock);
    // Playback, snapshot, five camera rows and one export make eight. The damaged, unknown,
    // rowless and cut records add nothing.
    ASSERT_EQ(owner.seen.size(), 8u);
    EXPECT_EQ(owner.seen[7].slot, 3);
    EXPECT_EQ(owner.seen[7].text, "ghi");
    EXPECT_EQ(owner.seen[7].host, kHost);
    EXPECT_EQ(owner.seen[0].slot, 0);
    EXPECT_EQ(owner.seen[0].text, "abc");
    EXPECT_EQ(owner.seen[0].host, kHost);
    EXPECT_EQ(owner.seen[1].slot, 1);
    EXPECT_EQ(owner.seen[1].text, "def");
    for (const auto& s : owner.seen) EXPECT_EQ(s.thread, "RemoteLog_Input");
    EXPECT_EQ(owner.seen[2].index, 0);
    ASSERT_EQ(owner.seen[2].logs.access.size(), 1u);
    EXPECT_EQ(owner.seen[2].logs.access[0].log_id, 70);
    EXPECT_EQ(owner.seen[2].logs.access[0].log_controller_id, 8);
    EXPECT_EQ(owner.seen[2].logs.access[0].log_door_id, 9);
    EXPECT_EQ(owner.seen[3].logs.alarm.size(), 1u);
    EXPECT_EQ(owner.seen[4].logs.event.size(), 1u);
    ASSERT_EQ(owner.seen[5].logs.lpr.size(), 1u);
    // The row's last two values are read by category: for LPR they are the LPR id and the lane,
    // for access the controller and the door.
    EXPECT_EQ(owner.seen[5].logs.lpr[0].log_lpr_id, 8);
    EXPECT_EQ(owner.seen[5].logs.lpr[0].log_lane_id, 9);
    EXPECT_EQ(owner.seen[5].index, 3);
    ASSERT_EQ(owner.seen[6].logs.iobox.size(), 1u);
    // An I/O box row takes its I/O id from the last value.
    EXPECT_EQ(owner.seen[6].logs.iobox[0].log_io_id, 9);
    EXPECT_EQ(owner.seen[6].index, 5);
}

// A camera callback's row key comes from the module: whatever it names that is not a whole
// row of the command's layout is refused with one line and not read.
TEST_F(RemoteLogTest, CameraCallbacksReadOnlyAWholeRowTheirKeyNames) {
    ASSERT_TRUE(RemoteLog_Create());
    Owner owner;
    RemoteLog_SetCallback(&owner);
    const int h = fake.calls()->at(0).handle;
    std::vector<uint8_t> access = BuildCameraRow(2003, CAMERAROW{kHost, 70, 8, 9});
    std::vector<uint8_t> alarm = BuildCameraRow(2004, CAMERAROW{kHost, 71, 8, 9});
    int other = 0;

    uint32_t released;
    {
        kyl::CScopedHandle gone(kyl::HandleKind::logRow, access.data(), access.size());
        // The key outlives its handle, which is closed at the end of this block, so it names
        // nothing from then on.
        released = gone.Key();
    }
    kyl::CScopedHandle reused(kyl::HandleKind::logRow, access.data(), access.size());  // same bytes, new key
    // The bytes are a perfectly good access row, so the kind of the handle alone must get this key
    // refused.
    kyl::CScopedHandle foreign(kyl::HandleKind::playerContext, access.data(), access.size());
    kyl::CScopedHandle window(kyl::HandleKind::window, &other);
    // A smaller row (an alarm row's 6,104 bytes) under an access command's 21,984-byte read.
    kyl::CScopedHandle shortRow(kyl::HandleKind::logRow, alarm.data(), alarm.size());
    struct Case {
        const char* name;
        uint32_t key;
        const char* line;
    };
    // The forged key is one past a live key and must name nothing, although three more handles are
    // created right after that one; keys may therefore not simply count up by one. The expected
    // text ends in a newline for the released and forged keys, as there is no kind to report for
    // them.
    for (const Case& c : {Case{"released", released, "is not a log row\n"},
                          Case{"forged", reused.Key() + 1, "is not a log row\n"},
                          Case{"foreign", foreign.Key(), "is not a log row (it names a player context)"},
                          Case{"window", window.Key(), "is not a log row (it names a window)"},
                          Case{"short", shortRow.Key(), "is not a log row of 21984 bytes (it has 6104)"}}) {
        SCOPED_TRACE(c.name);
        const std::string err = kyltest::CaptureStderr([&] {
            // A refused row is still answered with 1; the refusal shows in the log line and in the
            // owner seeing nothing.
            EXPECT_EQ(fake.callback(h, BuildCameras(2003, c.key).data()), 1);
            // Flushed inside the capture, so that a line written later by the input thread would
            // be counted too.
            RemoteLog_Flush();
        });
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    {
        std::lock_guard<std::mutex> l(owner.lock);
        EXPECT_TRUE(owner.seen.empty());
    }
    // The same bytes under their current key still work.
    EXPECT_EQ(fake.callback(h, BuildCameras(2003, reused.Key()).data()), 1);
    RemoteLog_Flush();
    std::lock_guard<std::mutex> l(owner.lock);
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].logs.access.at(0).log_id, 70);
}

TEST_F(RemoteLogTest, DestroyDeliversWhatWasQueuedBeforeItClosesTheHandle) {
    ASSERT_TRUE(RemoteLog_Create());
    const int h = fake.calls()->at(0).handle;
    KYLLOGLIST logs;
    // Fifty empty logs are enough to test the queue: with the connect record they make 51 calls.
    logs.access.resize(50);
    RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", logs);
    // Deliberately no flush before this: destroying the adapter must itself drain the queue, then
    // close the handle.
    RemoteLog_Destroy();
    EXPECT_EQ(fake.calls()->size(), 51u);
    EXPECT_EQ(*fake.uninits(), std::vector<int>{h});
    // Nothing after the adapter is gone.
    RemoteLog_UpdateLogs(kHost, "Gate", "127.0.0.2", logs);
    EXPECT_EQ(fake.calls()->size(), 51u);
}

TEST_F(RemoteLogTest, SystemLogOpensItsOwnHandleAndWritesItsRecords) {
    ASSERT_TRUE(SystemLog_Initialize());
    const int first = SystemLog_Handle();
    ASSERT_NE(first, 0);
    CONNECTDATA c;
    ASSERT_TRUE(ReadConnect(fake.calls()->back().bytes.data(), 240, c));
    EXPECT_EQ(c.clientKind, 6);
    // Initialising again closes the old handle first.
    ASSERT_TRUE(SystemLog_Initialize());
    // Only the first handle has been closed, so the second initialisation left its own one open.
    EXPECT_EQ(*fake.uninits(), std::vector<int>{first});
    fake.calls()->clear();

    kyl::GUID user;
    kyl::GuidFromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", user);
    // The system log's records are read below without a flush, so each write must have reached the
    // module when it returns.
    SystemLog_WriteAction("Open", "Host", "127.0.0.2", "", user);
    SystemLog_WriteActionEx("Lock", "Host", "127.0.0.2", "Ctl", "Door 1", user);
    // The two live view calls differ only in their last text, to show both the empty and the
    // filled field.
    SystemLog_WriteLiveViewEx("t1", "t2", "t3", "t4", "", user);
    SystemLog_WriteLiveViewEx("t1", "t2", "t3", "t4", "t5", user);
    SystemLog_WriteText("Quit", user);
    ASSERT_EQ(fake.calls()->size(), 5u);
    std::vector<TOWERLOG> logs(5);
    for (size_t i = 0; i < 5; ++i)
        ASSERT_TRUE(ReadTowerLog(fake.calls()->at(i).bytes.data(), 2852, logs[i]));
    // The separator stays even when the part after it is empty, so the target ends in a comma and
    // a space.
    EXPECT_EQ(logs[0].target, "Host (127.0.0.2), ");
    EXPECT_EQ(logs[0].eventCode, 110);
    EXPECT_EQ(logs[0].user, user);
    EXPECT_EQ(logs[1].target, "Host (127.0.0.2), Ctl, Door 1");
    EXPECT_EQ(logs[2].eventCode, 50);
    EXPECT_EQ(logs[2].target, "t2");
    EXPECT_EQ(logs[2].text3, "t3");
    EXPECT_EQ(logs[2].text4, "t4");
    // With an empty fifth text, the 512 bytes from 600 to 1111 must be zero and not hold
    // leftovers.
    for (size_t i = 600; i < 1112; ++i) ASSERT_EQ(fake.calls()->at(2).bytes[i], 0);
    EXPECT_EQ(logs[3].text5, "t5");
    EXPECT_EQ(logs[4].message, "Quit");
    // The time is now, in UTC seconds, and the stamp is those seconds and three digits.
    EXPECT_NEAR(double(logs[4].seconds), double(::time(nullptr)), 5.0);
    EXPECT_EQ(logs[4].stamp.substr(0, logs[4].stamp.size() - 3), std::to_string(logs[4].seconds));

    // Status callbacks only make a debug line.
    CDataBaseLog cb;
    // Both callbacks return 0, but the record with the changed id must leave no status line, so
    // the id is checked before the status is printed.
    const std::string err = kyltest::CaptureStderr([&] {
        EXPECT_EQ(cb.OnQnCmdCallback(BuildStatus(3).data()), 0);
        auto other = BuildStatus(4);
        other[4] = 0x01;  // id 1001
        EXPECT_EQ(cb.OnQnCmdCallback(other.data()), 0);
    });
    EXPECT_NE(err.find("nSQLSvrStatus 3"), std::string::npos);
    EXPECT_EQ(err.find("nSQLSvrStatus 4"), std::string::npos);
}

TEST_F(RemoteLogTest, AFailedSystemLogKeepsHandleZeroAndWritesStillReachTheModule) {
    fake.reset(0);
    EXPECT_FALSE(SystemLog_Initialize());
    EXPECT_EQ(SystemLog_Handle(), 0);
    // Unlike the adapter, the system log still passes its writes on after a failed start, under
    // handle 0. The single call is this write: no connect record was sent.
    SystemLog_WriteText("Quit", kyl::GUID{});
    ASSERT_EQ(fake.calls()->size(), 1u);
    EXPECT_EQ(fake.calls()->at(0).handle, 0);
}

TEST(RemoteLogSettings, AccountAndPasswordComeFromTheSettingsFileWhichIsKeptOwnerOnly) {
    char dir[] = "/tmp/kylrlsetXXXXXX";
    // mkdtemp writes the generated name over the X characters, so this must be a writable array.
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string path = std::string(dir) + "/KylMgrAssistant.ini";
    // The file does not exist yet, so these are the defaults: a built-in account and an empty
    // password.
    CONNECTDATA d = ReadLogServerSettings(path);
    EXPECT_EQ(d.account, "Quorvane");
    EXPECT_EQ(d.password, "");
    // The unnamed stream is flushed and closed at the end of the statement, so the next read sees
    // the whole text.
    std::ofstream(path) << "[RemoteLog]\nAccount=ops\nPassword=s3cret\n";
    ::chmod(path.c_str(), 0644);
    d = ReadLogServerSettings(path);
    EXPECT_EQ(d.account, "ops");
    EXPECT_EQ(d.password, "s3cret");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file was given 0644 above; reading the settings narrowed it to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::remove(path.c_str());
    ::rmdir(dir);
}

TEST(LogServerSettings, TheLogServerSectionChoosesTheEngineAndNamesTheServer) {
    char dir[] = "/tmp/kylrlsetXXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string path = std::string(dir) + "/KylMgrAssistant.ini";
    // Nothing configured: the module's own file and the connect record's usual server.
    LOGSERVERSETTINGS o = ReadLogServerOptions(path);
    EXPECT_EQ(o.engine, "sqlite");
    CONNECTDATA d = ReadLogServerSettings(path);
    EXPECT_EQ(d.address, "127.0.0.1");
    EXPECT_EQ(d.port, 8591);
    // Both sections name an account and a password, and the [LogServer] pair must win over the
    // [RemoteLog] one.
    std::ofstream(path) << "[LogServer]\nEngine=PostgreSQL\nAddress=127.0.0.9\nDatabase=site1\nAccount=desk\n"
                           "Password=pg-secret\n[RemoteLog]\nAccount=old\nPassword=old-secret\n";
    ::chmod(path.c_str(), 0640);
    o = ReadLogServerOptions(path);
    // The engine name is compared without regard to case and reported in lower case.
    EXPECT_EQ(o.engine, "postgresql");
    EXPECT_EQ(o.database, "site1");
    d = ReadLogServerSettings(path);
    EXPECT_EQ(d.address, "127.0.0.9");
    EXPECT_EQ(d.port, 5432);  // PostgreSQL's own port when none is given
    EXPECT_EQ(d.account, "desk");
    EXPECT_EQ(d.password, "pg-secret");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An engine this program does not know is the default, not a failure.
    std::ofstream(path) << "[LogServer]\nEngine=oracle\nPort=6000\n";
    EXPECT_EQ(ReadLogServerOptions(path).engine, "sqlite");
    // The port is still taken from the file when the engine is not recognised; only the engine
    // falls back.
    EXPECT_EQ(ReadLogServerSettings(path).port, 6000);
    std::remove(path.c_str());
    ::rmdir(dir);
}

namespace {

// A door alarm on a fixed host and device. The text at index 1 belongs to bit 1, so a mask of 0x02
// means "Forced Open", and a mask of 0 has no bit set.
STATUSALARM DoorAlarm(int door, uint32_t mask) {
    STATUSALARM a;
    a.kind = StatusAlarmKind::door;
    a.host = kHost;
    a.deviceId = 3;
    a.pointId = door;
    a.mask = mask;
    a.server = "North";
    a.point = "Door " + std::to_string(door);
    a.bitText[1] = "Forced Open";
    return a;
}

// Picks the status alarms out of the recorded calls: ReadStatusAlarm rejects other records, so
// connect and log records do not count.
std::vector<STATUSALARM> StatusAlarmsSent(const Fake& fake) {
    std::vector<STATUSALARM> out;
    for (const CALL& c : *fake.calls()) {
        STATUSALARM a;
        if (ReadStatusAlarm(c.bytes.data(), c.bytes.size(), a)) out.push_back(a);
    }
    return out;
}

}  // namespace

TEST_F(RemoteLogTest, StatusAlarmsReachTheModuleInOrderAndTheTeardownDeliversThemFirst) {
    RemoteLog_SendStatusAlarms({DoorAlarm(1, 2)});  // no adapter yet: dropped
    ASSERT_TRUE(RemoteLog_Create());
    const int h = fake.calls()->at(0).handle;
    fake.calls()->clear();
    // The second alarm has mask 0 and must be sent as well: an alarm without a set bit is not
    // skipped.
    RemoteLog_SendStatusAlarms({DoorAlarm(1, 0x02), DoorAlarm(2, 0)});
    RemoteLog_Flush();
    std::vector<STATUSALARM> sent = StatusAlarmsSent(fake);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(fake.calls()->at(0).handle, h);
    EXPECT_EQ(sent[0].host, kHost);
    EXPECT_EQ(sent[0].pointId, 1);
    EXPECT_EQ(sent[0].mask, 0x02u);
    EXPECT_EQ(sent[0].point, "Door 1");
    EXPECT_EQ(sent[0].bitText[1], "Forced Open");
    EXPECT_EQ(sent[1].pointId, 2);
    EXPECT_EQ(sent[1].mask, 0u);

    // Queued from several threads, as the tree's and the live view's threads do; every
    // record reaches the module before its handle closes.
    fake.calls()->clear();
    // Four threads send 25 alarms each, 100 in all, with point ids 0 to 24, 100 to 124 and so on.
    // Their order across threads is open, so the total is what gets checked.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) RemoteLog_SendStatusAlarms({DoorAlarm(t * 100 + i, 1)});
        });
    for (auto& t : threads) t.join();
    // No flush here either; the teardown has to deliver what the threads queued.
    RemoteLog_Destroy();
    EXPECT_EQ(StatusAlarmsSent(fake).size(), 100u);
    EXPECT_EQ(*fake.uninits(), std::vector<int>{h});
    RemoteLog_SendStatusAlarms({DoorAlarm(1, 0)});  // gone: dropped
    EXPECT_EQ(StatusAlarmsSent(fake).size(), 100u);
}

TEST_F(RemoteLogTest, AModuleThatRefusesStatusAlarmsIsToldOnceAndLogsStillFlow) {
    // The LPR command, 205, is the highest of the log commands, so this module takes the logs 201
    // to 205 and refuses the status alarm, 206.
    fake.refuseAbove(REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA);
    ASSERT_TRUE(RemoteLog_Create());
    fake.calls()->clear();
    const std::string err = kyltest::CaptureStderr([] {
        for (int i = 0; i < 3; ++i) {
            RemoteLog_SendStatusAlarms({DoorAlarm(1, uint32_t(i))});
            // Flushing inside the loop makes each refusal happen before the next alarm is queued,
            // and while the error output is still captured.
            RemoteLog_Flush();
        }
        KYLLOGLIST logs;
        logs.access.resize(1);
        RemoteLog_UpdateLogs(kHost, "North", "127.0.0.1", logs);
        RemoteLog_Flush();
    });
    // A refusal does not stop later alarms from being sent: the three still go out as 206, and the
    // access log follows as 201. Only the message about it is limited to one.
    EXPECT_EQ(fake.Ids(), (std::vector<uint16_t>{206, 206, 206, 201}));
    size_t lines = 0;
    for (size_t at = err.find("(206)"); at != std::string::npos; at = err.find("(206)", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

TEST_F(RemoteLogTest, SelectDeviceReachesTheOwnerWithItsValues) {
    ASSERT_TRUE(RemoteLog_Create());
    Owner owner;
    RemoteLog_SetCallback(&owner);
    const int h = fake.calls()->at(0).handle;
    SELECTDEVICE s;
    s.host = kHost;
    s.category = 7;
    s.statusKind = int32_t(StatusAlarmKind::stream);
    s.deviceId = 2;
    // A negative id checks that the field keeps its sign on the way through the record.
    s.pointId = -1;
    kyl::GuidFromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", s.deviceGuid);
    RECORD rec = BuildSelectDevice(s);
    EXPECT_EQ(fake.callback(h, rec.data()), 1);
    // A short record (a module of another layout) is not read.
    RECORD shortRec = rec;
    // The size at offset 8 is set four bytes short of a full record. The callback still answers 1,
    // but the owner must see one selection, not two.
    PutI32(shortRec.data(), 8, int32_t(kSelectDeviceSize - 4));
    EXPECT_EQ(fake.callback(h, shortRec.data()), 1);
    RemoteLog_Flush();
    // The flush has already delivered the selection, so the lists are filled when the lock is
    // taken.
    std::lock_guard<std::mutex> l(owner.lock);
    ASSERT_EQ(owner.selected.size(), 1u);
    EXPECT_EQ(owner.seen[0].thread, "RemoteLog_Input");
    const SELECTDEVICE& got = owner.selected[0];
    EXPECT_EQ(got.host, kHost);
    EXPECT_EQ(got.category, 7);
    EXPECT_EQ(got.statusKind, 3);
    EXPECT_EQ(got.deviceId, 2);
    EXPECT_EQ(got.pointId, -1);
    EXPECT_EQ(got.deviceGuid, s.deviceGuid);
}
