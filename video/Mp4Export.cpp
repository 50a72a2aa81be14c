#include "video/Mp4Export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/DebugLog.h"
#include "video/MjpegPartReader.h"
#include "video/Sha256.h"

namespace kylvideo {

namespace {

using Status = MP4EXPORTRESULT::Status;

// A recording that ends more than this before the range's end was cut off by the recorder.
constexpr int64_t kCutSlackMs = 1500;
// A recorder that sends past the end of the range is cut this far after it.
constexpr int64_t kOverrunMs = 1000;
// Pictures without a time of their own (the first, or a stream that repeats one) are this far apart.
constexpr int64_t kDefaultFrameMs = 100;

std::string ErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

void InitOnce() {
    static std::once_flag once;
    // Library messages (the encoder's summary among them) would go to standard error unasked.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

MP4EXPORTRESULT Failed(const std::string& why) {
    MP4EXPORTRESULT r;
    r.status = Status::failed;
    r.failure = ExportFailureOfError(why);
    r.error = why;
    return r;
}

// The file or its manifest could not be written (a full disk, a folder taken away, a limit).
MP4EXPORTRESULT WriteFailed(const std::string& why) {
    MP4EXPORTRESULT r = Failed(why);
    r.failure = MP4EXPORTRESULT::Failure::write;
    return r;
}

MP4EXPORTRESULT CancelledResult() {
    MP4EXPORTRESULT r;
    r.status = Status::cancelled;
    return r;
}

// The MP4 being written: its muxer and file; removed unless Close succeeds.
class COutput {
public:
    explicit COutput(std::string path) : m_path(std::move(path)) {}
    ~COutput() { Abandon(); }

    bool Open(std::string* error) {
        int rc = avformat_alloc_output_context2(&m_format, nullptr, "mp4", m_path.c_str());
        if (rc < 0 || !m_format) return Fail(rc, error);
        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream) return Fail(AVERROR(ENOMEM), error);
        return true;
    }
    bool GlobalHeader() const { return (m_format->oformat->flags & AVFMT_GLOBALHEADER) != 0; }
    AVStream* Stream() { return m_stream; }

    bool Begin(std::string* error) {
        int rc = avio_open(&m_format->pb, m_path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) return Fail(rc, error);
        m_opened = true;
        AVDictionary* opts = nullptr;
        // The index goes before the pictures: the file plays while it is still being copied.
        av_dict_set(&opts, "movflags", "+faststart", 0);
        rc = avformat_write_header(m_format, &opts);
        av_dict_free(&opts);
        if (rc < 0) return Fail(rc, error);
        m_started = true;
        return true;
    }
    bool Write(AVPacket* packet, std::string* error) {
        packet->stream_index = m_stream->index;
        const int rc = av_interleaved_write_frame(m_format, packet);
        return rc < 0 ? Fail(rc, error) : true;
    }
    bool Close(std::string* error) {
        int rc = av_write_trailer(m_format);
        const int closed = avio_closep(&m_format->pb);
        if (rc >= 0) rc = closed;
        if (rc < 0) return Fail(rc, error);
        avformat_free_context(m_format);
        m_format = nullptr;
        m_opened = false;
        m_kept = true;
        return true;
    }
    void Abandon() {
        if (m_format) {
            if (m_opened) avio_closep(&m_format->pb);
            avformat_free_context(m_format);
            m_format = nullptr;
        }
        if (!m_kept && m_opened) ::unlink(m_path.c_str());
        m_opened = false;
    }
    bool Started() const { return m_started; }

private:
    bool Fail(int rc, std::string* error) {
        if (error) *error = ErrorText(rc);
        return false;
    }
    std::string m_path;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    bool m_opened = false;
    bool m_started = false;
    bool m_kept = false;
};

constexpr int kIdrNalUnit = 5;

int NalUnitType(const uint8_t* data, size_t size) {
    const size_t header = data[2] == 1 ? 3 : 4;
    return size > header ? data[header] & 0x1F : -1;
}

// A recorder whose session description names no picture size: the first key picture gives it.
bool PictureSize(AVCodecParameters* par, const AVPacket* picture) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder) return false;
    bool ok = avcodec_parameters_to_context(decoder, par) >= 0;
    decoder->thread_count = 1;
    decoder->max_pixels = kMaxFramePixels;
    ok = ok && avcodec_open2(decoder, codec, nullptr) >= 0;
    // The size is known once the picture's first slice is read, whether or not a picture comes out.
    if (ok) (void)avcodec_send_packet(decoder, picture);
    ok = ok && decoder->width > 0 && decoder->height > 0;
    if (ok) {
        par->width = decoder->width;
        par->height = decoder->height;
    }
    avcodec_free_context(&decoder);
    return ok;
}

// Renames a complete file into place without replacing one the operator already has.
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (error) *error = std::strerror(errno);
    return false;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fflush(f) == 0) && ok && ::fsync(fileno(f)) == 0;
    const int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        if (error) *error = std::strerror(err);
        ::unlink(part.c_str());
        return false;
    }
    if (!MoveIntoPlace(part, path, error)) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

MP4EXPORTRESULT::Failure ExportFailureOfError(const std::string& e) {
    using Failure = MP4EXPORTRESULT::Failure;
    auto has = [&e](const char* text) { return e.find(text) != std::string::npos; };
    if (e.empty()) return Failure::none;
    // Our own texts first: their numbers are seconds, not statuses.
    if (has("the recording ended after")) return Failure::cutOff;
    if (has("holds no pictures") || has("no video stream")) return Failure::notFound;
    if (has("401") || has("403")) return Failure::refused;
    if (has("404")) return Failure::notFound;
    // The time-out (the interrupt's exit or the socket's), or no picture in time.
    if (has("Immediate exit requested") || has("timed out") || has("time-out")) return Failure::timedOut;
    if (has("Connection refused") || has("No route to host") || has("Network is unreachable") ||
        has("Name or service not known") || has("Cannot assign requested address"))
        return Failure::unreachable;
    return Failure::other;
}

void CMp4Export::Cancel() {
    m_cancel = true;
    std::lock_guard<std::mutex> lock(m_readerLock);
    if (m_reader) m_reader->Abort();
}

int CMp4Export::Interrupt(void* p) {
    auto* self = static_cast<CMp4Export*>(p);
    if (self->m_cancel) return 1;
    const int64_t deadline = self->m_deadlineUs.load();
    return deadline != 0 && av_gettime_relative() > deadline ? 1 : 0;
}

MP4EXPORTRESULT CMp4Export::Run(MP4EXPORTJOB job, const PROGRESS& progress) {
    const std::string part = job.path + ".part";
    MP4EXPORTRESULT r = RunStream(std::move(job), progress);
    // Whatever ended the export before it was complete (the recorder, a cancel), the name the
    // caller may have reserved goes with it.
    if (r.status != Status::done) ::unlink(part.c_str());
    return r;
}

MP4EXPORTRESULT CMp4Export::RunStream(MP4EXPORTJOB job, const PROGRESS& progress) {
    InitOnce();
    if (m_cancel) return CancelledResult();
    STREAMOPTIONS o = job.stream;
    const int timeoutMs = o.timeoutMs > 0 ? o.timeoutMs : 5000;
    if (o.url.rfind("rtsp://", 0) == 0) {
        AVFormatContext* input = avformat_alloc_context();
        if (!input) return Failed("out of memory");
        input->interrupt_callback = {&CMp4Export::Interrupt, this};
        STREAMOPTIONS recorded = o;
        recorded.lowDelay = false;
        AVDictionary* opts = nullptr;
        // Packet by packet, as playback reads: FFmpeg's parser would hold a picture that never
        // ends without a bound; the pictures are gathered below, within the cap.
        for (const auto& [name, value] : RtspOpenOptions(recorded, true))
            av_dict_set(&opts, name.c_str(), value.c_str(), 0);
        m_deadlineUs = av_gettime_relative() + int64_t(timeoutMs) * 1000;
        int rc = 0;
        {
            // As the reader does: the log-in is part of a URL only for FFmpeg, and only here.
            std::string withLogin = RtspUrlWithLogin(o.url, o.user, o.password);
            rc = avformat_open_input(&input, withLogin.c_str(), nullptr, &opts);
            std::fill(withLogin.begin(), withLogin.end(), '\0');
        }
        av_dict_free(&opts);
        m_deadlineUs = 0;
        if (m_cancel) return CancelledResult();
        if (rc < 0) {
            // Freed by the failed open. An HTTP recorder answers the RTSP request as a bad one
            // (or with nothing it can make sense of): it is asked over HTTP. A recorder that
            // answered about the log-in or the camera speaks RTSP, and one that did not answer
            // in time or refused the connection would not answer over HTTP either (an RTSP
            // recorder takes an HTTP GET for a tunnel and holds it).
            const bool answeredInRtsp = rc == AVERROR_HTTP_UNAUTHORIZED || rc == AVERROR_HTTP_FORBIDDEN ||
                                        rc == AVERROR_HTTP_NOT_FOUND;
            if (answeredInRtsp || rc == AVERROR_EXIT || rc == AVERROR(ECONNREFUSED) ||
                job.fallbackUrl.empty())
                return Failed(ErrorText(rc));
            o.url = job.fallbackUrl;
        } else {
            // No analysis, as playback reads: the session description names the codec and
            // carries its parameter sets, and the first key picture gives the size.
            const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (stream >= 0 && input->streams[stream]->codecpar->codec_id == AV_CODEC_ID_H264) {
                MP4EXPORTRESULT r = CopyH264(job, input, stream, progress);
                avformat_close_input(&input);
                m_deadlineUs = 0;
                return Finish(std::move(job), std::move(r));
            }
            avformat_close_input(&input);
            m_deadlineUs = 0;
            if (m_cancel) return CancelledResult();
            if (stream < 0) return Failed("no video stream");
            // Another codec: decoded and encoded as an MJPEG recording is.
        }
    }
    CVideoStreamReader reader;
    {
        std::lock_guard<std::mutex> lock(m_readerLock);
        m_reader = &reader;
    }
    struct Unregister {
        CMp4Export* self;
        ~Unregister() {
            std::lock_guard<std::mutex> lock(self->m_readerLock);
            self->m_reader = nullptr;
        }
    } unregister{this};
    if (m_cancel) return CancelledResult();
    STREAMOPTIONS recorded = o;
    recorded.lowDelay = false;
    std::string error;
    if (!reader.Open(recorded, &error)) return m_cancel ? CancelledResult() : Failed(error);
    // A recorder sends its MJPEG recordings in real time, without times of their own: each
    // picture is placed at its arrival.
    std::chrono::steady_clock::time_point first{};
    bool haveFirst = false;
    const PICTURES pictures = [&](VIDEOFRAME& f, int64_t& timeUs, std::string* why) {
        const CVideoStreamReader::Read got = reader.ReadFrame(f, why);
        if (got != CVideoStreamReader::Read::frame) return got;
        const auto now = std::chrono::steady_clock::now();
        if (!haveFirst) first = now, haveFirst = true;
        timeUs = std::chrono::duration_cast<std::chrono::microseconds>(now - first).count();
        return got;
    };
    MP4EXPORTRESULT r = Encode(job, pictures, progress);
    reader.Close();
    return Finish(std::move(job), std::move(r));
}

MP4EXPORTRESULT CMp4Export::RunPictures(MP4EXPORTJOB job, const PICTURES& pictures,
                                        const PROGRESS& progress) {
    InitOnce();
    if (m_cancel) {
        ::unlink((job.path + ".part").c_str());
        return CancelledResult();
    }
    MP4EXPORTRESULT r = Encode(job, pictures, progress);
    return Finish(std::move(job), std::move(r));
}

MP4EXPORTRESULT CMp4Export::CopyH264(const MP4EXPORTJOB& job, AVFormatContext* input, int streamIndex,
                                     const PROGRESS& progress) {
    AVStream* in = input->streams[streamIndex];
    COutput out(job.path + ".part");
    std::string error;
    if (!out.Open(&error)) return WriteFailed(error);
    if (avcodec_parameters_copy(out.Stream()->codecpar, in->codecpar) < 0) return Failed("out of memory");
    out.Stream()->codecpar->codec_tag = 0;
    out.Stream()->time_base = in->time_base;
    struct PACKETS {
        AVPacket* read = av_packet_alloc();
        AVPacket* picture = av_packet_alloc();
        ~PACKETS() {
            av_packet_free(&read);
            av_packet_free(&picture);
        }
    } p;
    if (!p.read || !p.picture) return Failed("out of memory");
    const int timeoutMs = job.stream.timeoutMs > 0 ? job.stream.timeoutMs : 5000;
    int64_t origin = AV_NOPTS_VALUE;  // the input's time of the file's time 0, in the input's base
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t lastPts = 0;
    int64_t interval = av_rescale_q(kDefaultFrameMs, {1, 1000}, in->time_base);
    MP4EXPORTRESULT r;
    r.copied = true;

    // One whole picture to the file; false when the export ends here (the range is done, or
    // the failure is in r).
    auto writePicture = [&](AVPacket* packet, bool& failed) -> bool {
        if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
        // The file starts at a key picture: what comes before it cannot be decoded.
        if (!out.Started()) {
            if (!(packet->flags & AV_PKT_FLAG_KEY)) return true;
            AVCodecParameters* par = out.Stream()->codecpar;
            if ((par->width <= 0 || par->height <= 0) && !PictureSize(par, packet)) {
                r = Failed("the recording's first picture does not decode");
                return !(failed = true);
            }
            if (!out.Begin(&error)) {
                r = WriteFailed(error);
                return !(failed = true);
            }
        }
        // Pictures before the recorder's first sender report come without a time: they are
        // placed one interval apart, and the first time that comes fixes the origin after them.
        if (packet->dts != AV_NOPTS_VALUE) {
            if (origin == AV_NOPTS_VALUE)
                origin = packet->dts - (lastDts == AV_NOPTS_VALUE ? 0 : lastDts + interval);
            packet->pts -= origin;
            packet->dts -= origin;
        } else {
            packet->dts = packet->pts = lastDts == AV_NOPTS_VALUE ? 0 : lastDts + interval;
        }
        // The spacing of the pictures as they came (before any mend): the last one's duration.
        if (lastDts != AV_NOPTS_VALUE && packet->dts > lastDts) interval = packet->dts - lastDts;
        if (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts) packet->dts = lastDts + 1;
        if (packet->pts < packet->dts) packet->pts = packet->dts;
        if (packet->duration <= 0) packet->duration = interval;
        const int64_t doneMs = av_rescale_q(packet->pts, in->time_base, {1, 1000});
        if (doneMs > job.spanMs + kOverrunMs) return false;
        lastDts = packet->dts;
        lastPts = std::max(lastPts, packet->pts + packet->duration);
        av_packet_rescale_ts(packet, in->time_base, out.Stream()->time_base);
        if (!out.Write(packet, &error)) {
            r = WriteFailed(error);
            return !(failed = true);
        }
        ++r.frames;
        if (progress) progress(std::min(doneMs, job.spanMs), job.spanMs);
        return true;
    };

    // The recorder's NAL units come one by one, a large one in pieces (FU-A) that are joined
    // here; the units of one time make a picture, complete when a unit of the next time begins.
    std::vector<uint8_t> picture;
    int64_t picturePts = AV_NOPTS_VALUE;
    bool pictureKey = false;
    for (;;) {
        m_deadlineUs = av_gettime_relative() + int64_t(timeoutMs) * 1000;
        const int rc = av_read_frame(input, p.read);
        if (m_cancel) return CancelledResult();
        if (rc < 0 && rc != AVERROR_EOF)
            return Failed(rc == AVERROR_EXIT ? "no data within the time-out" : ErrorText(rc));
        const bool end = rc == AVERROR_EOF;
        if (!end && p.read->stream_index != streamIndex) {
            av_packet_unref(p.read);
            continue;
        }
        const bool starts = !end && StartsNalUnit(p.read->data, size_t(p.read->size));
        if (!picture.empty() && (end || (starts && p.read->pts != picturePts))) {
            if (av_new_packet(p.picture, static_cast<int>(picture.size())) < 0)
                return Failed("out of memory");
            std::memcpy(p.picture->data, picture.data(), picture.size());
            p.picture->pts = picturePts;
            if (pictureKey) p.picture->flags |= AV_PKT_FLAG_KEY;
            picture.clear();
            pictureKey = false;
            bool failed = false;
            const bool more = writePicture(p.picture, failed);
            av_packet_unref(p.picture);
            if (failed) return r;
            if (!more) {
                av_packet_unref(p.read);
                break;
            }
        }
        if (end) break;
        // A piece whose unit began before the stream did cannot be decoded.
        if (!starts && picture.empty()) {
            av_packet_unref(p.read);
            continue;
        }
        if (picture.size() + size_t(p.read->size) > kMaxBufferedBytes) {
            const std::string why = "a picture larger than " + std::to_string(kMaxBufferedBytes) + " bytes";
            KYL_ERR("Export of %s stopped: %s", UrlForLog(job.stream.url).c_str(), why.c_str());
            return Failed(why);
        }
        if (picture.empty()) picturePts = p.read->pts;
        if (starts && NalUnitType(p.read->data, size_t(p.read->size)) == kIdrNalUnit) pictureKey = true;
        picture.insert(picture.end(), p.read->data, p.read->data + p.read->size);
        av_packet_unref(p.read);
    }
    if (!out.Started()) return Failed("the recording holds no pictures");
    if (!out.Close(&error)) return WriteFailed(error);
    r.status = Status::done;
    r.durationMs = av_rescale_q(lastPts, in->time_base, {1, 1000});
    return r;
}

MP4EXPORTRESULT CMp4Export::Encode(const MP4EXPORTJOB& job, const PICTURES& pictures,
                                   const PROGRESS& progress) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return Failed("no H.264 encoder");
    COutput out(job.path + ".part");
    std::string error;
    if (!out.Open(&error)) return WriteFailed(error);
    bool writeFailed = false;

    struct STATE {
        AVCodecContext* encoder = nullptr;
        SwsContext* sws = nullptr;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        ~STATE() {
            avcodec_free_context(&encoder);
            if (sws) sws_freeContext(sws);
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
    } s;
    s.packet = av_packet_alloc();
    if (!s.packet) return Failed("out of memory");
    int64_t intervalMs = kDefaultFrameMs;
    int64_t lastPtsMs = -1;
    MP4EXPORTRESULT r;

    // Every packet the encoder has ready goes to the file; the last one lasts as long as the
    // pictures before it did.
    auto drain = [&](bool flush) -> bool {
        if (flush && avcodec_send_frame(s.encoder, nullptr) < 0) return false;
        for (;;) {
            const int rc = avcodec_receive_packet(s.encoder, s.packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                error = ErrorText(rc);
                return false;
            }
            s.packet->duration = intervalMs;
            av_packet_rescale_ts(s.packet, s.encoder->time_base, out.Stream()->time_base);
            if (!out.Write(s.packet, &error)) return !(writeFailed = true);
        }
    };

    VIDEOFRAME picture;
    for (;;) {
        if (m_cancel) return CancelledResult();
        int64_t timeUs = 0;
        std::string why;
        const CVideoStreamReader::Read got = pictures(picture, timeUs, &why);
        if (m_cancel) return CancelledResult();
        if (got == CVideoStreamReader::Read::end) break;
        if (got == CVideoStreamReader::Read::error) return Failed(why);
        int64_t ptsMs = timeUs / 1000;
        if (ptsMs <= lastPtsMs) ptsMs = lastPtsMs + 1;
        if (ptsMs > job.spanMs + kOverrunMs) break;
        if (!s.encoder) {
            s.encoder = avcodec_alloc_context3(codec);
            s.frame = av_frame_alloc();
            if (!s.encoder || !s.frame) return Failed("out of memory");
            // Even sizes, as 4:2:0 needs; a recorder's odd column or row is dropped.
            s.encoder->width = picture.width & ~1;
            s.encoder->height = picture.height & ~1;
            if (s.encoder->width <= 0 || s.encoder->height <= 0) return Failed("empty picture");
            s.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            s.encoder->time_base = {1, 1000};
            s.encoder->framerate = {0, 1};
            s.encoder->gop_size = 20;
            // Packets leave in the order the pictures came, so each one's time is its picture's.
            s.encoder->max_b_frames = 0;
            s.encoder->thread_count = 4;
            if (out.GlobalHeader()) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            av_opt_set(s.encoder->priv_data, "preset", "veryfast", 0);
            av_opt_set(s.encoder->priv_data, "crf", "23", 0);
            int rc = avcodec_open2(s.encoder, codec, nullptr);
            if (rc < 0) return Failed(ErrorText(rc));
            if (avcodec_parameters_from_context(out.Stream()->codecpar, s.encoder) < 0)
                return Failed("out of memory");
            out.Stream()->time_base = s.encoder->time_base;
            if (!out.Begin(&error)) return WriteFailed(error);
            s.frame->format = s.encoder->pix_fmt;
            s.frame->width = s.encoder->width;
            s.frame->height = s.encoder->height;
            if (av_frame_get_buffer(s.frame, 0) < 0) return Failed("out of memory");
        }
        if (picture.width < s.encoder->width || picture.height < s.encoder->height)
            return Failed("the picture size changed");
        s.sws = sws_getCachedContext(s.sws, s.encoder->width, s.encoder->height, AV_PIX_FMT_BGRA,
                                     s.encoder->width, s.encoder->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
        if (!s.sws || av_frame_make_writable(s.frame) < 0) return Failed("cannot convert the picture");
        const uint8_t* src[4] = {picture.bgra.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {picture.stride, 0, 0, 0};
        sws_scale(s.sws, src, srcStride, 0, s.encoder->height, s.frame->data, s.frame->linesize);
        if (lastPtsMs >= 0) intervalMs = ptsMs - lastPtsMs;
        s.frame->pts = ptsMs;
        lastPtsMs = ptsMs;
        if (avcodec_send_frame(s.encoder, s.frame) < 0 || !drain(false))
            return writeFailed ? WriteFailed(error) : Failed(error.empty() ? "the encoder failed" : error);
        ++r.frames;
        if (progress) progress(std::min(ptsMs, job.spanMs), job.spanMs);
    }
    if (!s.encoder) return Failed("the recording holds no pictures");
    if (!drain(true))
        return writeFailed ? WriteFailed(error) : Failed(error.empty() ? "the encoder failed" : error);
    if (!out.Close(&error)) return WriteFailed(error);
    r.status = Status::done;
    r.durationMs = lastPtsMs + intervalMs;
    return r;
}

MP4EXPORTRESULT CMp4Export::Finish(MP4EXPORTJOB job, MP4EXPORTRESULT r) {
    const std::string part = job.path + ".part";
    if (r.status != Status::done) {
        // Nothing of an export that did not complete stays (the writer removed its file).
        ::unlink(part.c_str());
        return r;
    }
    if (m_cancel) {
        ::unlink(part.c_str());
        return CancelledResult();
    }
    if (r.durationMs + kCutSlackMs < job.spanMs) {
        ::unlink(part.c_str());
        return Failed("the recording ended after " + std::to_string(r.durationMs / 1000) + " s of " +
                      std::to_string(job.spanMs / 1000) + " s");
    }
    std::string error;
    if (!CSha256::OfFile(part, r.sha256, &error)) {
        ::unlink(part.c_str());
        return WriteFailed(error);
    }
    if (!MoveIntoPlace(part, job.path, &error)) {
        ::unlink(part.c_str());
        return WriteFailed(job.path + ": " + error);
    }
    MP4MANIFEST& m = job.manifest;
    const size_t slash = job.path.rfind('/');
    m.file = slash == std::string::npos ? job.path : job.path.substr(slash + 1);
    m.durationMs = r.durationMs;
    m.frames = r.frames;
    m.sha256 = r.sha256;
    if (!WriteWholeFile(job.path + ".txt", ManifestText(m), &error)) {
        // Evidence without its manifest is not an export: the operator is told and tries again.
        ::unlink(job.path.c_str());
        return WriteFailed(job.path + ".txt: " + error);
    }
    KYL_LOG("Exported %s (%lld ms, %lld frames, %s)", m.file.c_str(), static_cast<long long>(r.durationMs),
            static_cast<long long>(r.frames), r.copied ? "copied" : "encoded");
    return r;
}

}  // namespace kylvideo
