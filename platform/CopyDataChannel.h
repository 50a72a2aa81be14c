#pragma once
// The copy-data channel: how a window of this program and a peer process (the caller, the
// live-view children) hand each other small records, as WM_COPYDATA does between windows.
// Every window that receives records owns a Unix-domain socket named by its 32-bit handle
// ("wnd-XXXXXXXX") in the channel folder. A send connects, writes one frame
// {u32 0x4A, u32 wParam, u32 dwData, u32 cbData, cbData bytes} and waits for the
// receiver's 64-bit result; the receiver accepts only peers of its own user and records of
// the size their tag calls for.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kyl {

// One record as the receiver's handler sees it; the bytes belong to the call.
struct COPYDATARECORD {
    uint32_t wParam = 0;  // the message parameter (the sender's handle for caller records)
    uint32_t dwData = 0;  // the tag
    std::vector<uint8_t> data;
    int peerPid = 0;
};

// $KYLMA_IPC_DIR when set, else $XDG_RUNTIME_DIR/kylma, else /tmp/kylma-<uid>; ends in "/".
std::string CopyDataFolder();
// The folder + "wnd-" + 8 lower-case hex digits of the handle.
std::string CopyDataEndpointPath(uint32_t hwnd);

enum class CopyDataSend { none, ok, noEndpoint, timeout, failed };

// Sends one record to the window hwnd and waits at most timeoutMs for its answer (a hung or
// vanished receiver costs no more). result receives the receiver's value when ok.
CopyDataSend SendCopyData(uint32_t hwnd, uint32_t wParam, uint32_t dwData, const void* data, uint32_t size,
                          int64_t* result = nullptr, int timeoutMs = 1000);

// IsWindow(h): the endpoint of h accepts a connection.
bool IsCopyDataWindow(uint32_t hwnd);

// The receiving side of one window: a thread ("CopyData") that accepts one connection at a
// time, checks the peer's user and the record's size, runs the handler and answers.
class CCopyDataEndpoint {
public:
    // Runs on the "CopyData" thread; its value is the sender's result. It must not wait for
    // the window thread: a window queues the record to itself and answers at once.
    using Handler = std::function<int64_t(const COPYDATARECORD&)>;
    // The record size a tag requires; a record of another size is refused (answered 0, the
    // handler not called). A negative value accepts any size up to kMaxRecordBytes.
    using SizeOf = std::function<int64_t(uint32_t dwData)>;

    static constexpr uint32_t kMaxRecordBytes = 64 * 1024;
    static constexpr int kReadTimeoutMs = 1000;

    CCopyDataEndpoint() = default;
    ~CCopyDataEndpoint();
    CCopyDataEndpoint(const CCopyDataEndpoint&) = delete;
    CCopyDataEndpoint& operator=(const CCopyDataEndpoint&) = delete;

    // Binds the endpoint of hwnd (a stale socket file of an earlier run is replaced) and
    // starts the thread. False when the folder or the socket cannot be made.
    bool Open(uint32_t hwnd, Handler handler, SizeOf sizeOf);
    // Stops the thread and removes the socket file. Safe to repeat.
    void Close();
    bool IsOpen() const { return m_listenFd >= 0; }
    // Records refused so far (wrong user, size or frame), for tests and diagnostics.
    uint64_t RefusedCount() const { return m_refused.load(); }

private:
    void Run();
    void Serve(int fd);

    Handler m_handler;           // written before the thread starts
    SizeOf m_sizeOf;             // same
    std::string m_path;          // owner thread only
    int m_listenFd = -1;         // owner thread; the thread reads it while it runs
    int m_wakeFd[2] = {-1, -1};  // a pipe: Close writes to end the thread's poll
    std::thread m_thread;        // owner thread only
    std::atomic<uint64_t> m_refused{0};
};

// What a frame says before its record is read, from its bytes alone: the endpoint reads a
// record only after this said ok, so a header that claims gigabytes never costs more than
// its 16 bytes.
enum class CopyDataFrame { ok, incomplete, badMagic, tooLarge, wrongSize };
const char* CopyDataFrameText(CopyDataFrame verdict);
// header: at least the frame's first 16 bytes (fewer: incomplete). Fills wParam and dwData
// of record and the record size the header claims.
CopyDataFrame CheckCopyDataHeader(const uint8_t* header, size_t size, const CCopyDataEndpoint::SizeOf& sizeOf,
                                  COPYDATARECORD& record, uint32_t& cbData);
// A whole frame in memory (tests, fuzzers): the header's verdict, then incomplete when the
// record's bytes are not all there; ok fills record with them.
CopyDataFrame ParseCopyDataFrame(const uint8_t* data, size_t size, const CCopyDataEndpoint::SizeOf& sizeOf,
                                 COPYDATARECORD& record);

}  // namespace kyl
