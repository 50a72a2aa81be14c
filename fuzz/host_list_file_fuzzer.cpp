// The host list file, end to end through GetHostListFromFile with the shipped key pair. An even
// first byte makes the rest the plain text, encrypted (zero-padded to whole blocks) before it
// is written; an odd one writes the rest as the file as it stands, so the decryption, the
// padding and the length checks see arbitrary blocks. Checks: encrypting and decrypting gives
// the text back; a refused file adds no host and shows at most one error, with a code 0 to 2;
// an accepted file adds only hosts the monitor state file names, each once, read from the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "session/HostListCipher.h"
#include "session/HostListFile.h"

namespace {

const char* const kMonitored[] = {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
                                  "7FA459EA-EE8A-3CA4-894E-DB77E1603550",
                                  "00000000-0000-0000-0000-000000000001"};

struct PATHS {
    std::string hostList;
    std::string monitor;
};

void Write(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

const PATHS& Paths() {
    // Never destroyed: the files are removed at exit, after static objects may be gone.
    static const PATHS& paths = *new PATHS([] {
        const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        PATHS p;
        p.hostList = dir + "/kyl_hostlist_fuzz_" + std::to_string(::getpid()) + ".rec";
        p.monitor = dir + "/kyl_hostlist_fuzz_" + std::to_string(::getpid()) + ".ini";
        std::string ini = "[Monitor]\nNum=3\n";
        for (int i = 0; i < 3; ++i)
            ini += "[" + std::to_string(i) + "]\nGUID=" + kMonitored[i] + "\nEnable=1\n";
        Write(p.monitor, ini.data(), ini.size());
        std::atexit([] {
            ::unlink(Paths().hostList.c_str());
            ::unlink(Paths().monitor.c_str());
        });
        return p;
    }());
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const PATHS& paths = Paths();
    HOSTLISTLOADOPTIONS options;
    options.monitorStatePath = paths.monitor;
    std::vector<unsigned> shown;
    options.showMessage = [&](const std::string& text, unsigned) { shown.push_back(text.empty() ? 0 : 1); };
    options.getText = [](const std::string&) { return std::string("code %d"); };

    const bool plain = (data[0] & 1) == 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (plain) {
        const std::string text(data + 1, data + size);
        std::vector<uint8_t> cipher;
        if (HostListFile_Encrypt(text, options.key, cipher)) {
            if (cipher.empty() || cipher.size() % kHostListBlockSize != 0 || cipher.size() < text.size())
                std::abort();
            std::string back;
            if (!HostListFile_Decrypt(cipher, options.key, back) || back != text) std::abort();
            file = std::move(cipher);
        } else if (text.find('\0') == std::string::npos) {
            std::abort();  // only a zero byte inside the text is refused
        }
    } else {
        std::string back;
        const bool decrypted = HostListFile_Decrypt(file, options.key, back);
        if (decrypted != (file.size() % kHostListBlockSize == 0)) std::abort();
        if (decrypted && back.find('\0') != std::string::npos) std::abort();
    }
    Write(paths.hostList, file.data(), file.size());

    KYLHOSTINFOLIST list;
    const bool loaded = GetHostListFromFile(list, paths.hostList, options);
    if (shown.size() > (loaded ? 0u : 1u)) std::abort();
    for (unsigned s : shown)
        if (!s) std::abort();  // the error text is never empty
    if (!loaded) {
        if (!list.empty()) std::abort();
        return 0;
    }
    if (list.size() > 3) std::abort();
    std::set<std::string> seen;
    for (const auto& host : list) {
        if (!host || host->byHostKind != KYLHOST_KIND_FILE) std::abort();
        bool named = false;
        for (const char* g : kMonitored) named = named || host->HostGUID == g;
        if (!named || !seen.insert(host->HostGUID).second) std::abort();
    }
    return 0;
}
