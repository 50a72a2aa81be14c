#include "session/HostListCipher.h"

#include "session/Rijndael.h"

#include <algorithm>
#include <cstring>

namespace {

bool MakeCipher(CRijndael& r, const KYLHOSTLISTKEY& key, std::string* errorText) {
    if (!key.IsValid()) {
        if (errorText) *errorText = "host list key or initial chain block has a bad length";
        return false;
    }
    if (!r.MakeKey(key.key.data(), key.iv.data(), static_cast<int>(key.key.size()), kHostListBlockSize)) {
        if (errorText) *errorText = r.GetLastError();
        return false;
    }
    return true;
}

}  // namespace

bool HostListFile_Decrypt(const std::vector<uint8_t>& cipher, const KYLHOSTLISTKEY& key,
                          std::string& plainText, std::string* errorText) {
    plainText.clear();
    CRijndael r;
    if (!MakeCipher(r, key, errorText)) return false;
    std::vector<uint8_t> plain(cipher.size(), 0);
    if (!r.Decrypt(cipher.data(), plain.data(), cipher.size())) {
        if (errorText) *errorText = r.GetLastError();
        return false;
    }
    if (plain.empty()) return true;  // no block, no text (and no pointer for memchr)
    const void* zero = std::memchr(plain.data(), 0, plain.size());
    const size_t len =
        zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - plain.data()) : plain.size();
    plainText.assign(reinterpret_cast<const char*>(plain.data()), len);
    // The text holds the servers' log-in passwords.
    std::memset(plain.data(), 0, plain.size());
    return true;
}

bool HostListFile_Encrypt(const std::string& text, const KYLHOSTLISTKEY& key, std::vector<uint8_t>& cipher,
                          std::string* errorText) {
    cipher.clear();
    if (text.find('\0') != std::string::npos) {
        if (errorText) *errorText = "the text contains a zero byte";
        return false;
    }
    CRijndael r;
    if (!MakeCipher(r, key, errorText)) return false;
    const size_t bs = static_cast<size_t>(kHostListBlockSize);
    // Zero bytes pad to whole blocks; at least one block so an empty text still makes a
    // readable file.
    const size_t n = text.empty() ? bs : (text.size() + bs - 1) / bs * bs;
    std::vector<uint8_t> plain(n, 0);
    std::copy(text.begin(), text.end(), plain.begin());
    cipher.resize(n);
    const bool ok = r.Encrypt(plain.data(), cipher.data(), n);
    std::memset(plain.data(), 0, plain.size());
    if (!ok) {
        if (errorText) *errorText = r.GetLastError();
        cipher.clear();
    }
    return ok;
}
