#pragma once
// Opens a network video stream (HTTP MJPEG as recorders serve it, RTSP through the same code),
// decodes it and converts each picture to 32-bit BGRA with FFmpeg. One reader is used by one
// thread at a time; Abort may be called from any thread to end a blocked open or read.
// An HTTP stream is split into its parts by CMjpegPartReader, so what a recorder sends is held
// within kMaxBufferedBytes, and each picture's header size is checked before it is decoded.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct SwsContext;
struct AVFrame;
struct AVPacket;

namespace kylvideo {

class CMjpegPartReader;

struct VIDEOFRAME {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bgra;  // height * stride bytes
    int64_t pts = 0;
};

struct STREAMOPTIONS {
    std::string url;  // never holds a log-in: the user and password go in their own fields
    // HTTP: sent as a Basic authorisation header. RTSP: the reader puts them into the URL it
    // hands FFmpeg (which answers the recorder's digest challenge with them), and only there.
    std::string user;
    std::string password;
    int timeoutMs = 5000;  // for the open and for each read
    // Live view: nothing held beyond the picture being decoded. Playback turns it off and gets
    // FFmpeg's ordinary buffering and stream analysis.
    bool lowDelay = true;
    // RTSP over UDP instead of interleaved in the RTSP connection (TCP, the default).
    bool rtspUdp = false;
};

// A credential-free form of a URL for logs: user information removed.
std::string UrlForLog(const std::string& url);
// An rtsp:// URL with the log-in as its user information, percent-encoded, for FFmpeg only:
// never logged, shown or kept.
std::string RtspUrlWithLogin(const std::string& url, const std::string& user, const std::string& password);
// The RTSP open options of a stream, as FFmpeg takes them (name, value), without the log-in.
// packets: live only, each packet goes to the decoder as it comes, without FFmpeg's parser
// (the decoder must then take pictures in pieces, AV_CODEC_FLAG2_CHUNKS).
std::vector<std::pair<std::string, std::string>> RtspOpenOptions(const STREAMOPTIONS& options,
                                                                 bool packets = false);

// Whether an RTSP H.264 packet begins a NAL unit: every unit FFmpeg's RTP depacketiser hands
// on starts with a start code, the second and later pieces of a fragmented one (FU-A) do not.
bool StartsNalUnit(const uint8_t* data, size_t size);

class CVideoStreamReader {
public:
    enum class Read { frame, end, error };

    CVideoStreamReader();
    ~CVideoStreamReader();
    CVideoStreamReader(const CVideoStreamReader&) = delete;
    CVideoStreamReader& operator=(const CVideoStreamReader&) = delete;

    // False with a reason the operator can read ("Connection refused", "401 Unauthorized",
    // "no video stream", ...).
    bool Open(const STREAMOPTIONS& options, std::string* error);
    // The next decoded picture; end when the stream ended, error (with the reason) on a
    // failure or a read that took longer than the time-out.
    Read ReadFrame(VIDEOFRAME& out, std::string* error);
    void Close();
    // Any thread: a blocked Open or ReadFrame returns soon after.
    void Abort() { m_abort = true; }
    bool IsOpen() const { return m_format != nullptr || m_io != nullptr; }
    // The most stream bytes held at once since the reader was made (HTTP streams), for tests
    // and benchmarks: never above kMaxBufferedBytes.
    size_t PeakBufferedBytes() const { return m_peakBuffered.load(); }

private:
    static int Interrupt(void* self);
    bool Convert(VIDEOFRAME& out);
    bool OpenMjpeg(const STREAMOPTIONS& options, void* dictionary, std::string* error);
    // An RTSP video packet, read without FFmpeg's parser, to the decoder: at once while NAL
    // units come whole, else joined from their pieces first. False, with the reason, when a
    // NAL unit grows past the cap.
    bool TakeRtspPacket(std::string* error);
    bool SendJoinedNal();
    Read ReadMjpeg(VIDEOFRAME& out, std::string* error);
    // A stream dropped for what it sent: one line naming the recorder and the reason.
    Read Refuse(const std::string& why, std::string* error);

    AVFormatContext* m_format = nullptr;  // RTSP
    AVIOContext* m_io = nullptr;          // HTTP MJPEG
    std::unique_ptr<CMjpegPartReader> m_parts;
    std::vector<uint8_t> m_chunk;
    std::vector<uint8_t> m_part;
    int m_badParts = 0;  // undecodable parts in a row
    int64_t m_partIndex = 0;
    std::string m_where;  // the stream's URL for logs
    std::atomic<size_t> m_peakBuffered{0};
    AVCodecContext* m_decoder = nullptr;
    SwsContext* m_sws = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_stream = -1;
    // RTSP is read packet by packet: FFmpeg's parser would end a picture only when the next
    // one begins, a whole frame period late, and holds what it joins without a bound. A camera
    // that fragments its NAL units (FU-A) has them joined here, within kMaxBufferedBytes; the
    // join then waits for the next unit to begin, as the parser would.
    bool m_joinNals = false;
    std::vector<uint8_t> m_nal;  // the NAL unit being joined
    int64_t m_nalPts = 0;
    AVPacket* m_joined = nullptr;
    int m_timeoutMs = 5000;
    std::atomic<bool> m_abort{false};
    std::atomic<int64_t> m_deadlineUs{0};  // monotonic; 0 none
};

}  // namespace kylvideo
