// Reads one stream with the video core's reader for a while, reopening it after every drop
// the way the live-view child and the player do, and prints what it cost: frames, drops and
// their last reason, the most stream bytes the reader held, and the process's peak resident
// size (VmHWM), as one JSON line.
//   hostile_reader URL USER PASSWORD SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "video/VideoStreamReader.h"

namespace {

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
    return -1;
}

std::string Json(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: hostile_reader URL USER PASSWORD SECONDS\n");
        return 2;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    kylvideo::CVideoStreamReader reader;
    kylvideo::VIDEOFRAME frame;
    long frames = 0, drops = 0, opens = 0;
    std::string reason;
    while (std::chrono::steady_clock::now() < until) {
        std::string error;
        if (reader.Open({argv[1], argv[2], argv[3], 3000}, &error)) {
            ++opens;
            while (std::chrono::steady_clock::now() < until &&
                   reader.ReadFrame(frame, &error) == kylvideo::CVideoStreamReader::Read::frame)
                ++frames;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        ++drops;
        reason = error;
        reader.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    reader.Close();
    std::printf(
        "{\"opens\":%ld,\"frames\":%ld,\"drops\":%ld,\"reason\":\"%s\",\"peak_buffered_bytes\":%zu,"
        "\"vm_hwm_kb\":%ld}\n",
        opens, frames, drops, Json(reason).c_str(), reader.PeakBufferedBytes(), StatusKb("VmHWM"));
    return 0;
}
