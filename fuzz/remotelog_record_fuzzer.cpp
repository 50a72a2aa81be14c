// Arbitrary command records into the log-list module's RemoteLogDll_Execute, up to eight per
// input ([u32 length][record]...), after a real connect record started the module's store (in
// memory, a few thousand rows kept) on a client of the adapter kind. A record gets zeros up to
// the size its header states (the caller's part of the contract: the module has only the
// pointer); records that state more than the largest record are left out. The list windows a
// create record makes are closed after each input, and the window thread's queue runs.
//
// Checks: nothing crashes or reads past the stated size (AddressSanitizer); a record is taken
// only with the magic, a known command and, for every command but the forwarded message, that
// command's exact size; every callback the module makes carries the magic and a size of at
// least the header.
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "abi/remotelog/QnCmd.h"
#include "abi/remotelog/RemoteLogRecords.h"

using namespace remotelog;

namespace {

class CSink final : public QN_CMD_CALLBACK {
public:
    int OnQnCmdCallback(const uint8_t* cmd) override {
        if (!cmd || RecordSizeOf(cmd) < kHeaderSize) std::abort();
        ++calls;
        return 1;
    }
    std::atomic<uint64_t> calls{0};
};

CSink g_sink;
int g_handle = 0;

size_t ExactSize(int id) {
    switch (id) {
        case REMOTELOGDLL_CMD_SQLSVR_IOCP_CONNECT_DATA: return kConnectSize;
        case REMOTELOGDLL_CMD_TOWER_LOG_DATA: return kTowerLogSize;
        case REMOTELOGDLL_CMD_KYLMGR_CREATE_DATA: return kCreateSize;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_ACCESS_DATA: return kAccessSize;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_ALARM_DATA: return kAlarmSize;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_EVENT_DATA: return kEventSize;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_IOBOX_DATA: return kIoBoxSize;
        case REMOTELOGDLL_CMD_KYLMGR_LOG_LPR_DATA: return kLprSize;
        default: return 0;
    }
}

void RunWindowThread() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace

// Fontconfig keeps caches for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    static QApplication* app = new QApplication(qtArgc, qtArgv);  // lives until the process ends
    (void)app;
    RemoteLogDll_SetOption("RetentionRows", "2000");
    g_handle = RemoteLogDll_Init(&g_sink);
    if (g_handle == 0) std::abort();
    // As the program does before it ends: the module's threads are joined by the last Uninit.
    std::atexit([] { RemoteLogDll_Uninit(g_handle); });
    CONNECTDATA server;
    server.clientKind = kClientAdapter;
    RECORD connect = BuildConnect(server);
    if (RemoteLogDll_Execute(g_handle, connect.data()) != 1) std::abort();
    RunWindowThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int n = 0; n < 8 && at + 4 <= size; ++n) {
        const size_t stated = size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16 |
                              size_t(data[at + 3]) << 24;
        const size_t len = std::min<size_t>(stated, size - at - 4);
        at += 4;
        std::vector<uint8_t> rec(data + at, data + at + len);
        at += len;
        if (rec.size() < kHeaderSize) rec.resize(kHeaderSize, 0);
        const uint32_t declared = uint32_t(GetI32(rec.data(), kOffSize));
        if (declared > kLprSize) continue;
        if (declared > rec.size()) rec.resize(declared, 0);
        const bool magic = GetU16(rec.data(), kOffMagic) == kMagic;
        const int id = GetU16(rec.data(), kOffCommandId);
        const int ok = RemoteLogDll_Execute(g_handle, rec.data());
        if (ok) {
            if (!magic || declared < kHeaderSize) std::abort();
            if (id != REMOTELOGDLL_CMD_UI_PRETRANSMSG_DATA && ExactSize(id) != declared) std::abort();
        }
    }
    RunWindowThread();
    for (QWidget* w : QApplication::topLevelWidgets()) delete w;
    RunWindowThread();
    return 0;
}
