// Any bytes as the language file, for a known system language and for one the program does
// not know (which takes a declared extra language). Checks: nothing crashes, however deep the
// elements nest; a loaded file declares at most 40 extra languages with names and fonts cut
// to 15 characters and codes to 5; lookups of keys from the file and of missing keys return.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "language/Language.h"

namespace {

size_t Utf8Chars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

const std::string& FilePath() {
    static const std::string path = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/kyl_language_fuzz_" + std::to_string(::getpid()) + ".xml";
    static const bool removedAtExit = std::atexit([] { ::unlink(FilePath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    // English, and Afrikaans, which the language table does not hold. No brand file lies in
    // the settings folder given.
    for (uint16_t langId : {uint16_t(0x0409), uint16_t(0x0436)}) {
        CLanguage language(langId, "/nonexistent-kyl-settings/");
        const bool loaded = language.Load(path);
        if (loaded != language.IsLoaded()) std::abort();
        if (!loaded) {
            if (!language.GetString("IDS_OK").empty()) std::abort();
            continue;
        }
        if (!language.Load(path)) std::abort();  // a second load keeps the first file
        const auto extra = language.GetNewLanguages();
        if (extra.size() > CLanguage::kMaxNewLanguages) std::abort();
        for (const KYLNEWLANGUAGE& l : extra)
            if (Utf8Chars(l.name) > 15 || Utf8Chars(l.fontFace) > 15 || Utf8Chars(l.xmlId) > 5) std::abort();
        (void)language.GetString("AFX_IDS_APP_TITLE");
        (void)language.GetString("IDS_NEW_LANGUAGE");
        (void)language.GetString("");
        // A key taken from the file itself, so present keys are looked up too.
        std::string key;
        for (size_t i = 0; i < size && key.size() < 24; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '<' && !key.empty()) break;
            if (c == '<' || c == '/') {
                key.clear();
                continue;
            }
            if (c == '>' || c == ' ') {
                if (!key.empty()) (void)language.GetString(key);
                key.clear();
                continue;
            }
            key += c;
        }
        (void)language.GetFont();
        (void)language.GetLanguageCode();
        (void)language.IsRightToLeft();
    }
    return 0;
}
