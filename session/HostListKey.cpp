#include "session/HostListKey.h"

#include "platform/Profile.h"

#include <cstring>

namespace {

constexpr char kDefaultKey[] = "*Vrq7Lmx2Jdk9Tb*";
constexpr char kDefaultIv[] = "Qm4!Tz8#Rw2$Yk6%Hp3^Nd7&Fs5*Lb9(";
static_assert(sizeof kDefaultKey - 1 == 16 && sizeof kDefaultIv - 1 == kHostListBlockSize);

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ValidKeyLength(size_t n) { return n == 16 || n == 24 || n == 32; }

}  // namespace

bool KYLHOSTLISTKEY::IsValid() const {
    return ValidKeyLength(key.size()) && iv.size() == static_cast<size_t>(kHostListBlockSize);
}

void KYLHOSTLISTKEY::Clear() {
    for (auto* v : {&key, &iv}) {
        volatile uint8_t* p = v->data();
        for (size_t i = 0; i < v->size(); ++i) p[i] = 0;
        v->clear();
    }
}

KYLHOSTLISTKEY HostListKey_Default() {
    KYLHOSTLISTKEY k;
    k.key.assign(kDefaultKey, kDefaultKey + 16);
    k.iv.assign(kDefaultIv, kDefaultIv + kHostListBlockSize);
    return k;
}

bool HexToBytes(const std::string& hex, std::vector<uint8_t>& out) {
    out.clear();
    if (hex.size() % 2 != 0) return false;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::string BytesToHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

bool HostListKey_Load(const std::string& settingsPath, KYLHOSTLISTKEY& out, std::string* errorText) {
    out = HostListKey_Default();
    std::string keyHex = kyl::GetProfileString(kHostListKeySection, kHostListKeyKey, "", settingsPath);
    std::string ivHex = kyl::GetProfileString(kHostListKeySection, kHostListKeyIv, "", settingsPath);
    bool ok = true;
    std::string error;
    if (!keyHex.empty() && (!HexToBytes(keyHex, out.key) || !ValidKeyLength(out.key.size()))) {
        ok = false;
        error = "setting [HostList] Key must be 32, 48 or 64 hexadecimal digits";
    } else if (!ivHex.empty() &&
               (!HexToBytes(ivHex, out.iv) || out.iv.size() != static_cast<size_t>(kHostListBlockSize))) {
        ok = false;
        error = "setting [HostList] IV must be 64 hexadecimal digits";
    }
    // The texts held key material; do not leave it in freed heap memory.
    std::memset(keyHex.data(), 0, keyHex.size());
    std::memset(ivHex.data(), 0, ivHex.size());
    if (!ok) {
        out.Clear();
        if (errorText) *errorText = error;
    }
    return ok;
}
