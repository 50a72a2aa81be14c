// Arbitrary bytes as an INI file: every read stays inside its buffer, every write keeps
// the file readable and the written value readable back.
#include "platform/Profile.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FuzzPath() {
    // Memory-backed when available: every input is written and renamed several times.
    static const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const std::string path = dir + "/kyl_profile_fuzz_" + std::to_string(::getpid()) + ".ini";
    return path;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A short name taken from the input, so names that do occur in the file are tried too.
std::string NameAt(const uint8_t* data, size_t size, size_t at) {
    if (size == 0) return "S";
    std::string n;
    for (size_t i = at % size; i < size && n.size() < 8; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']' || c == ';' || c == '\0') break;
        n += c;
    }
    return n.empty() ? "S" : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzPath();
    Put(path, data, size);
    const std::string section = NameAt(data, size, 1);
    const std::string key = NameAt(data, size, size / 2 + 1);

    char small[7];
    kyl::GetPrivateProfileString(section.c_str(), key.c_str(), "d", small, sizeof small, path.c_str());
    if (std::strlen(small) >= sizeof small) std::abort();
    kyl::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, path.c_str());
    kyl::GetPrivateProfileString(section.c_str(), nullptr, "", small, sizeof small, path.c_str());
    kyl::GetPrivateProfileInt(section.c_str(), key.c_str(), 5, path.c_str());

    if (kyl::WritePrivateProfileString(section.c_str(), key.c_str(), "fuzz value", path.c_str())) {
        if (kyl::GetProfileString(section, key, "", path) != "fuzz value") std::abort();
        if (!kyl::WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, path.c_str()))
            std::abort();
        if (kyl::GetProfileString(section, key, "gone", path) != "gone") std::abort();
    }
    kyl::WritePrivateProfileString(section.c_str(), nullptr, nullptr, path.c_str());
    ::unlink(path.c_str());
    return 0;
}
