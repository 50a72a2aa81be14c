#include "video/VideoStreamReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/DebugLog.h"
#include "video/MjpegPartReader.h"

namespace kylvideo {

namespace {

constexpr size_t kReadChunkBytes = 64 * 1024;
// A recorder that sends parts none of which decodes is not sending video.
constexpr int kMaxBadPartsInRow = 25;

std::string ErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Library messages would go to standard error unasked, and may name the stream.
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
    });
}

std::string BasicAuthHeader(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::vector<char> out(AV_BASE64_SIZE(plain.size()));
    av_base64_encode(out.data(), int(out.size()), reinterpret_cast<const uint8_t*>(plain.data()),
                     int(plain.size()));
    return std::string("Authorization: Basic ") + out.data() + "\r\n";
}

}  // namespace

std::string UrlForLog(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t hostStart = scheme + 3;
    // The authority ends at the path, the query or the fragment; an '@' there ends the user
    // information (an '@' further on belongs to the path).
    const size_t authorityEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

std::string RtspUrlWithLogin(const std::string& url, const std::string& user, const std::string& password) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || (user.empty() && password.empty())) return url;
    // Everything but the unreserved characters is escaped, so no ':', '@' or '/' of a password
    // can end the user information early or move the host.
    auto encode = [](const std::string& text) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    const std::string plain = UrlForLog(url);
    return plain.substr(0, scheme + 3) + encode(user) + ":" + encode(password) + "@" +
           plain.substr(scheme + 3);
}

std::vector<std::pair<std::string, std::string>> RtspOpenOptions(const STREAMOPTIONS& o, bool packets) {
    const int timeoutMs = o.timeoutMs > 0 ? o.timeoutMs : 5000;
    std::vector<std::pair<std::string, std::string>> opts = {
        {"rtsp_transport", o.rtspUdp ? "udp" : "tcp"},
        // The socket time-out, in microseconds; the interrupt deadline covers the rest.
        {"timeout", std::to_string(int64_t(timeoutMs) * 1000)},
    };
    if (o.lowDelay) {
        // Live: a picture goes to the decoder as soon as it is whole, nothing is held for
        // analysis, and reordering waits at most 50 ms (UDP). The decoder's side of it
        // (low_delay) is set on the decoder itself. FFmpeg's H.264 parser ends a picture only
        // when the next one begins, a frame period late; with packets the decoder gets each
        // NAL unit as it comes and ends a picture at its last macroblock.
        opts.insert(opts.end(), {{"fflags", packets ? "nobuffer+nofillin+noparse" : "nobuffer"},
                                 {"max_delay", "50000"},
                                 {"probesize", "32768"},
                                 {"analyzeduration", "100000"}});
    } else {
        // Playback: reordering may wait half a second (UDP) and nothing is dropped for speed.
        // The analysis stays short all the same: the recorder sends in real time, so every
        // second analysed is a second before the first picture, then shown in a rush.
        opts.insert(opts.end(),
                    {{"max_delay", "500000"}, {"probesize", "262144"}, {"analyzeduration", "200000"}});
        // Without the parser, which would hold a picture that never ends without a bound.
        if (packets) opts.push_back({"fflags", "nofillin+noparse"});
    }
    return opts;
}

CVideoStreamReader::CVideoStreamReader() { InitOnce(); }

CVideoStreamReader::~CVideoStreamReader() { Close(); }

int CVideoStreamReader::Interrupt(void* p) {
    auto* self = static_cast<CVideoStreamReader*>(p);
    if (self->m_abort) return 1;
    const int64_t deadline = self->m_deadlineUs.load();
    return deadline != 0 && av_gettime_relative() > deadline ? 1 : 0;
}

bool CVideoStreamReader::Open(const STREAMOPTIONS& o, std::string* error) {
    Close();
    m_timeoutMs = o.timeoutMs > 0 ? o.timeoutMs : 5000;
    m_where = UrlForLog(o.url);

    AVDictionary* opts = nullptr;
    const std::string timeoutUs = std::to_string(int64_t(m_timeoutMs) * 1000);
    av_dict_set(&opts, "rw_timeout", timeoutUs.c_str(), 0);
    av_dict_set(&opts, "timeout", timeoutUs.c_str(), 0);
    const bool http = o.url.rfind("http://", 0) == 0 || o.url.rfind("https://", 0) == 0;
    if (http) return OpenMjpeg(o, &opts, error);
    av_dict_free(&opts);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        Close();
        return false;
    };
    m_format = avformat_alloc_context();
    if (!m_format) {
        av_dict_free(&opts);
        return fail("out of memory");
    }
    m_format->interrupt_callback.callback = &CVideoStreamReader::Interrupt;
    m_format->interrupt_callback.opaque = this;
    for (const auto& [name, value] : RtspOpenOptions(o, true))
        av_dict_set(&opts, name.c_str(), value.c_str(), 0);
    m_deadlineUs = av_gettime_relative() + int64_t(m_timeoutMs) * 1000;
    int rc = 0;
    {
        // The only place the log-in is part of a URL; gone again when the open returns.
        std::string withLogin = RtspUrlWithLogin(o.url, o.user, o.password);
        rc = avformat_open_input(&m_format, withLogin.c_str(), nullptr, &opts);
        std::fill(withLogin.begin(), withLogin.end(), '\0');
    }
    av_dict_free(&opts);
    if (rc < 0) {
        m_format = nullptr;  // freed by the failed open
        return fail(m_abort ? "stopped" : ErrorText(rc));
    }
    // No analysis: the session description names the codec and carries its parameter sets,
    // which is all the decoder needs. An analysis would read the first pictures (and without
    // buffering lose them, the key frame among them: grey pictures until the next one).
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) return fail("no video stream");
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder) return fail("out of memory");
    avcodec_parameters_to_context(m_decoder, m_format->streams[m_stream]->codecpar);
    // One thread decodes without holding pictures back; frame threads would each hold one.
    if (o.lowDelay) m_decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Packets are NAL units: a picture is done at its last macroblock, not when the next begins.
    m_decoder->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    // Concealment would run over the rest of the picture after every slice, as if it were lost:
    // three times the child's CPU at 1280 x 720. A slice really lost shows as it is.
    m_decoder->error_concealment = 0;
    m_decoder->thread_count = 1;
    m_decoder->max_pixels = kMaxFramePixels;
    if ((rc = avcodec_open2(m_decoder, codec, nullptr)) < 0) return fail(ErrorText(rc));
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    m_joined = av_packet_alloc();
    if (!m_frame || !m_packet || !m_joined) return fail("out of memory");
    // A recording is joined from the start: its first pictures count, its delay does not.
    m_joinNals = !o.lowDelay;
    m_deadlineUs = 0;
    return true;
}

bool StartsNalUnit(const uint8_t* data, size_t size) {
    return size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
}

bool CVideoStreamReader::SendJoinedNal() {
    if (m_nal.empty()) return true;
    if (av_new_packet(m_joined, static_cast<int>(m_nal.size())) < 0) return false;
    std::memcpy(m_joined->data, m_nal.data(), m_nal.size());
    m_joined->pts = m_joined->dts = m_nalPts;
    // A damaged picture is skipped; the stream goes on.
    (void)avcodec_send_packet(m_decoder, m_joined);
    av_packet_unref(m_joined);
    m_nal.clear();
    return true;
}

bool CVideoStreamReader::TakeRtspPacket(std::string* error) {
    const AVPacket& p = *m_packet;
    const bool starts = StartsNalUnit(p.data, size_t(p.size));
    if (!m_joinNals && !starts) {
        // The camera fragments its NAL units: the piece sent alone before spoils one picture
        // until the next key frame; from here on they are joined.
        KYL_LOG("Stream %s fragments its pictures: joined before decoding", m_where.c_str());
        m_joinNals = true;
        return true;  // a piece without its beginning
    }
    if (!m_joinNals) {
        (void)avcodec_send_packet(m_decoder, m_packet);
        return true;
    }
    if (size_t(p.size) > kMaxBufferedBytes) {
        Refuse("a picture larger than " + std::to_string(kMaxBufferedBytes) + " bytes", error);
        return false;
    }
    if (starts) {
        if (!SendJoinedNal()) {
            if (error) *error = "out of memory";
            return false;
        }
        m_nal.assign(p.data, p.data + p.size);
        m_nalPts = p.pts;
    } else if (!m_nal.empty()) {
        if (m_nal.size() + size_t(p.size) > kMaxBufferedBytes) {
            Refuse("a picture larger than " + std::to_string(kMaxBufferedBytes) + " bytes", error);
            return false;
        }
        m_nal.insert(m_nal.end(), p.data, p.data + p.size);
    }
    if (m_nal.capacity() > m_peakBuffered.load()) m_peakBuffered = m_nal.capacity();
    return true;
}

bool CVideoStreamReader::OpenMjpeg(const STREAMOPTIONS& o, void* dictionary, std::string* error) {
    auto** opts = static_cast<AVDictionary**>(dictionary);
    auto fail = [&](const std::string& why) {
        av_dict_free(opts);
        if (error) *error = why;
        Close();
        return false;
    };
    if (!o.user.empty() || !o.password.empty())
        av_dict_set(opts, "headers", BasicAuthHeader(o.user, o.password).c_str(), 0);
    av_dict_set(opts, "reconnect", "0", 0);
    const AVIOInterruptCB interrupt{&CVideoStreamReader::Interrupt, this};
    m_deadlineUs = av_gettime_relative() + int64_t(m_timeoutMs) * 1000;
    int rc = avio_open2(&m_io, o.url.c_str(), AVIO_FLAG_READ, &interrupt, opts);
    if (rc < 0) {
        m_io = nullptr;
        return fail(m_abort ? "stopped" : ErrorText(rc));
    }
    av_dict_free(opts);
    std::string boundary;
    uint8_t* mime = nullptr;
    if (av_opt_get(m_io, "mime_type", AV_OPT_SEARCH_CHILDREN, &mime) >= 0 && mime)
        boundary = BoundaryOfContentType(reinterpret_cast<const char*>(mime));
    av_free(mime);
    m_parts = std::make_unique<CMjpegPartReader>(boundary);
    m_chunk.resize(kReadChunkBytes);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return fail("no JPEG decoder");
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder) return fail("out of memory");
    m_decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_decoder->thread_count = 1;
    // The header check below comes first; this holds for whatever it cannot see.
    m_decoder->max_pixels = kMaxFramePixels;
    if ((rc = avcodec_open2(m_decoder, codec, nullptr)) < 0) return fail(ErrorText(rc));
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) return fail("out of memory");
    m_badParts = 0;
    m_partIndex = 0;
    m_deadlineUs = 0;
    return true;
}

CVideoStreamReader::Read CVideoStreamReader::Refuse(const std::string& why, std::string* error) {
    KYL_ERR("Stream %s dropped: %s", m_where.c_str(), why.c_str());
    if (error) *error = why;
    // Nothing of the refused stream stays held while the caller waits to retry.
    m_parts.reset();
    std::vector<uint8_t>().swap(m_part);
    return Read::error;
}

CVideoStreamReader::Read CVideoStreamReader::ReadMjpeg(VIDEOFRAME& out, std::string* error) {
    if (!m_parts) {
        if (error) *error = "not open";
        return Read::error;
    }
    for (;;) {
        std::string why;
        const CMjpegPartReader::Next next = m_parts->Take(m_part, &why);
        if (next == CMjpegPartReader::Next::part) {
            const std::string refused = CheckJpegPart(m_part.data(), m_part.size());
            if (!refused.empty()) return Refuse(refused, error);
            if (av_new_packet(m_packet, static_cast<int>(m_part.size())) < 0) {
                if (error) *error = "out of memory";
                return Read::error;
            }
            std::memcpy(m_packet->data, m_part.data(), m_part.size());
            m_packet->pts = m_partIndex++;
            int rc = avcodec_send_packet(m_decoder, m_packet);
            av_packet_unref(m_packet);
            if (rc >= 0) rc = avcodec_receive_frame(m_decoder, m_frame);
            if (rc == 0) {
                m_badParts = 0;
                const bool ok = Convert(out);
                av_frame_unref(m_frame);
                if (!ok) {
                    if (error) *error = "cannot convert the picture";
                    return Read::error;
                }
                return Read::frame;
            }
            // A damaged picture is skipped; the stream goes on, unless nothing decodes.
            if (++m_badParts >= kMaxBadPartsInRow) return Refuse("parts that are no pictures", error);
            continue;
        }
        if (next == CMjpegPartReader::Next::end) {
            if (error) *error = ErrorText(AVERROR_EOF);
            return Read::end;
        }
        if (next == CMjpegPartReader::Next::error) return Refuse(why, error);
        const int want = static_cast<int>(std::min(m_chunk.size(), m_parts->Room()));
        const int n = avio_read_partial(m_io, m_chunk.data(), want);
        if (n == 0 || n == AVERROR_EOF) {
            if (error) *error = ErrorText(AVERROR_EOF);
            return Read::end;
        }
        if (n < 0) {
            if (error)
                *error =
                    m_abort ? "stopped" : (n == AVERROR_EXIT ? "no data within the time-out" : ErrorText(n));
            return Read::error;
        }
        m_parts->Feed(m_chunk.data(), static_cast<size_t>(n));
        if (m_parts->PeakBuffered() > m_peakBuffered.load()) m_peakBuffered = m_parts->PeakBuffered();
    }
}

CVideoStreamReader::Read CVideoStreamReader::ReadFrame(VIDEOFRAME& out, std::string* error) {
    m_deadlineUs = av_gettime_relative() + int64_t(m_timeoutMs) * 1000;
    if (m_io) return ReadMjpeg(out, error);
    if (!m_format) {
        if (error) *error = "not open";
        return Read::error;
    }
    for (;;) {
        int rc = avcodec_receive_frame(m_decoder, m_frame);
        if (rc == 0) {
            const bool ok = Convert(out);
            av_frame_unref(m_frame);
            if (!ok) {
                if (error) *error = "cannot convert the picture";
                return Read::error;
            }
            return Read::frame;
        }
        if (rc != AVERROR(EAGAIN)) {
            if (error) *error = ErrorText(rc);
            return rc == AVERROR_EOF ? Read::end : Read::error;
        }
        rc = av_read_frame(m_format, m_packet);
        if (rc == AVERROR_EOF && !m_nal.empty()) {
            // The last unit of a recording, held for a next one that will not come.
            SendJoinedNal();
            continue;
        }
        if (rc < 0) {
            if (error)
                *error = m_abort ? "stopped"
                                 : (rc == AVERROR_EXIT ? "no data within the time-out" : ErrorText(rc));
            return rc == AVERROR_EOF ? Read::end : Read::error;
        }
        const bool ok = m_packet->stream_index != m_stream || TakeRtspPacket(error);
        av_packet_unref(m_packet);
        if (!ok) return Read::error;
    }
}

bool CVideoStreamReader::Convert(VIDEOFRAME& out) {
    const int w = m_frame->width, h = m_frame->height;
    if (w <= 0 || h <= 0) return false;
    m_sws = sws_getCachedContext(m_sws, w, h, static_cast<AVPixelFormat>(m_frame->format), w, h,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    out.width = w;
    out.height = h;
    out.stride = w * 4;
    out.bgra.resize(static_cast<size_t>(out.stride) * h);
    uint8_t* dst[4] = {out.bgra.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out.stride, 0, 0, 0};
    sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, dst, dstStride);
    out.pts = m_frame->best_effort_timestamp;
    return true;
}

void CVideoStreamReader::Close() {
    if (m_sws) sws_freeContext(m_sws);
    m_sws = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    av_packet_free(&m_joined);
    avcodec_free_context(&m_decoder);
    if (m_format) avformat_close_input(&m_format);
    m_format = nullptr;
    if (m_io) avio_closep(&m_io);
    m_io = nullptr;
    m_parts.reset();
    std::vector<uint8_t>().swap(m_part);
    std::vector<uint8_t>().swap(m_chunk);
    m_stream = -1;
    m_joinNals = false;
    std::vector<uint8_t>().swap(m_nal);
    m_deadlineUs = 0;
}

}  // namespace kylvideo
