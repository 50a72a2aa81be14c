#include "tools/kylweb-sim/HostileVideo.h"

#include <httplib.h>
#include <turbojpeg.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "tools/kylweb-sim/VideoStream.h"

namespace kylsim {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr auto kHugeJpegPeriod = std::chrono::milliseconds(100);
constexpr auto kRandomBytesPeriod = std::chrono::milliseconds(10);

const struct {
    const char* name;
    HostileMode mode;
} kModes[] = {{"none", HostileMode::none},
              {"endless-part", HostileMode::endlessPart},
              {"huge-jpeg", HostileMode::hugeJpeg},
              {"random-bytes", HostileMode::randomBytes}};

}  // namespace

bool ParseHostileMode(const std::string& name, HostileMode& mode) {
    for (const auto& m : kModes)
        if (name == m.name) {
            mode = m.mode;
            return true;
        }
    return false;
}

const char* HostileModeName(HostileMode mode) {
    for (const auto& m : kModes)
        if (mode == m.mode) return m.name;
    return "none";
}

std::vector<uint8_t> JpegWithHeaderSize(int width, int height) {
    const int w = 64, h = 64;
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 128);
    std::vector<uint8_t> out;
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tj && tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) == 0)
        out.assign(jpeg, jpeg + size);
    if (jpeg) tjFree(jpeg);
    if (tj) tjDestroy(tj);
    // The baseline frame header: FF C0, length, precision, lines, samples per line.
    for (size_t i = 2; i + 8 < out.size(); ++i)
        if (out[i] == 0xFF && out[i + 1] == 0xC0) {
            out[i + 5] = uint8_t(height >> 8);
            out[i + 6] = uint8_t(height);
            out[i + 7] = uint8_t(width >> 8);
            out[i + 8] = uint8_t(width);
            break;
        }
    return out;
}

void ServeHostile(HostileMode mode, httplib::Response& res, const std::atomic<bool>& stopping) {
    if (mode == HostileMode::none) return;
    res.set_header("Cache-Control", "no-store");
    const char* type = "multipart/x-mixed-replace; boundary=kylframe";
    switch (mode) {
        case HostileMode::none: break;
        case HostileMode::endlessPart: {
            auto started = std::make_shared<bool>(false);
            res.set_chunked_content_provider(type, [&stopping, started](size_t, httplib::DataSink& sink) {
                if (stopping) return false;
                if (!*started) {
                    *started = true;
                    const std::string head = "--kylframe\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8";
                    return sink.write(head.data(), head.size());
                }
                // No line break, so no boundary can ever start.
                static const std::string filler(kChunkBytes, 'A');
                return sink.write(filler.data(), filler.size());
            });
            break;
        }
        case HostileMode::hugeJpeg: {
            auto part = std::make_shared<std::string>();
            const std::vector<uint8_t> jpeg = JpegWithHeaderSize(60000, 60000);
            *part = MjpegPart(jpeg.data(), jpeg.size());
            res.set_chunked_content_provider(type, [&stopping, part](size_t, httplib::DataSink& sink) {
                if (stopping) return false;
                std::this_thread::sleep_for(kHugeJpegPeriod);
                return sink.write(part->data(), part->size());
            });
            break;
        }
        case HostileMode::randomBytes: {
            // Drawn once per viewer and sent round and round: the stream stays cheap to make.
            auto bytes = std::make_shared<std::string>(4 * kChunkBytes, '\0');
            std::mt19937 rng(std::random_device{}());
            for (char& c : *bytes) c = static_cast<char>(rng() & 0xFF);
            auto at = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(type, [&stopping, bytes, at](size_t, httplib::DataSink& sink) {
                if (stopping) return false;
                std::this_thread::sleep_for(kRandomBytesPeriod);
                const char* chunk = bytes->data() + *at;
                *at = (*at + kChunkBytes) % bytes->size();
                return sink.write(chunk, kChunkBytes);
            });
            break;
        }
    }
}

void CVideoServer::SetHostileMode(const std::string& user, const std::string& password, HostileMode mode) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string key = user.empty() ? std::string() : user + ":" + password;
    if (key.empty()) m_hostile.clear();
    m_hostile[key] = mode;
}

HostileMode CVideoServer::HostileModeOf(const std::string& credentials) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_hostile.find(credentials);
    if (it != m_hostile.end() && it->second != HostileMode::none) return it->second;
    it = m_hostile.find(std::string());
    return it != m_hostile.end() ? it->second : HostileMode::none;
}

}  // namespace kylsim
