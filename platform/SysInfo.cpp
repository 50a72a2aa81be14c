/*
 * Answers questions about the running process and its system from Linux sources (the kernel
 * clocks, /proc/self/exe, environment variables, mkdir) in the form Windows-style callers expect.
 * The language part is the largest: GetSystemDefaultLangID takes locale names from the
 * environment, LookupLangId splits each name into language, country and modifier, and the first
 * fitting row of kLangTable gives the id. Nothing is cached, so each call reads its source anew
 * and the functions can be called in whatever order.
 */
#include "platform/SysInfo.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kyl {

namespace {

constexpr uint16_t kEnglishUs = 0x0409;

// LookupLangId compares these strings exactly, after folding the locale's language and modifier to
// lower case and its country to upper case. A row spelled in another case would never match.
struct LangEntry {
    const char* language;  // ISO 639 code as locales spell it
    const char* country;   // nullptr: any country not listed before it
    const char* modifier;  // nullptr: any modifier
    uint16_t langId;
};

// The Windows language ids of the locales we know; the first matching row wins, so a
// language's country rows come before its catch-all row.
constexpr LangEntry kLangTable[] = {
    {"ar", "SA", nullptr, 0x0401},
    {"ar", "IQ", nullptr, 0x0801},
    {"ar", "EG", nullptr, 0x0C01},
    {"ar", "LY", nullptr, 0x1001},
    {"ar", "DZ", nullptr, 0x1401},
    {"ar", "MA", nullptr, 0x1801},
    {"ar", "TN", nullptr, 0x1C01},
    {"ar", "OM", nullptr, 0x2001},
    {"ar", "YE", nullptr, 0x2401},
    {"ar", "SY", nullptr, 0x2801},
    {"ar", "JO", nullptr, 0x2C01},
    {"ar", "LB", nullptr, 0x3001},
    {"ar", "KW", nullptr, 0x3401},
    {"ar", "AE", nullptr, 0x3801},
    {"ar", "BH", nullptr, 0x3C01},
    {"ar", "QA", nullptr, 0x4001},
    {"ar", nullptr, nullptr, 0x0401},
    {"bg", nullptr, nullptr, 0x0402},
    {"ca", nullptr, nullptr, 0x0403},
    {"zh", "CN", nullptr, 0x0804},
    {"zh", "SG", nullptr, 0x1004},
    {"zh", "HK", nullptr, 0x0C04},
    {"zh", "MO", nullptr, 0x1404},
    {"zh", nullptr, nullptr, 0x0404},
    {"cs", nullptr, nullptr, 0x0405},
    {"da", nullptr, nullptr, 0x0406},
    {"de", "AT", nullptr, 0x0C07},
    {"de", "CH", nullptr, 0x0807},
    {"de", "LU", nullptr, 0x1007},
    {"de", "LI", nullptr, 0x1407},
    {"de", nullptr, nullptr, 0x0407},
    {"el", nullptr, nullptr, 0x0408},
    {"en", "GB", nullptr, 0x0809},
    {"en", "AU", nullptr, 0x0C09},
    {"en", "CA", nullptr, 0x1009},
    {"en", "NZ", nullptr, 0x1409},
    {"en", "IE", nullptr, 0x1809},
    {"en", "ZA", nullptr, 0x1C09},
    {"en", "IN", nullptr, 0x4009},
    {"en", "SG", nullptr, 0x4809},
    {"en", nullptr, nullptr, 0x0409},
    {"es", "MX", nullptr, 0x080A},
    {"es", "GT", nullptr, 0x100A},
    {"es", "CR", nullptr, 0x140A},
    {"es", "PA", nullptr, 0x180A},
    {"es", "DO", nullptr, 0x1C0A},
    {"es", "VE", nullptr, 0x200A},
    {"es", "CO", nullptr, 0x240A},
    {"es", "PE", nullptr, 0x280A},
    {"es", "AR", nullptr, 0x2C0A},
    {"es", "EC", nullptr, 0x300A},
    {"es", "CL", nullptr, 0x340A},
    {"es", "UY", nullptr, 0x380A},
    {"es", "PY", nullptr, 0x3C0A},
    {"es", "BO", nullptr, 0x400A},
    {"es", "SV", nullptr, 0x440A},
    {"es", "HN", nullptr, 0x480A},
    {"es", "NI", nullptr, 0x4C0A},
    {"es", "PR", nullptr, 0x500A},
    {"es", "US", nullptr, 0x540A},
    {"es", nullptr, nullptr, 0x0C0A},  // modern sort, as Windows installs Spain
    {"fi", nullptr, nullptr, 0x040B},
    {"fr", "BE", nullptr, 0x080C},
    {"fr", "CA", nullptr, 0x0C0C},
    {"fr", "CH", nullptr, 0x100C},
    {"fr", "LU", nullptr, 0x140C},
    {"fr", "MC", nullptr, 0x180C},
    {"fr", nullptr, nullptr, 0x040C},
    {"he", nullptr, nullptr, 0x040D},
    {"iw", nullptr, nullptr, 0x040D},
    {"hu", nullptr, nullptr, 0x040E},
    {"is", nullptr, nullptr, 0x040F},
    {"it", "CH", nullptr, 0x0810},
    {"it", nullptr, nullptr, 0x0410},
    {"ja", nullptr, nullptr, 0x0411},
    {"ko", nullptr, nullptr, 0x0412},
    {"nl", "BE", nullptr, 0x0813},
    {"nl", nullptr, nullptr, 0x0413},
    {"nb", nullptr, nullptr, 0x0414},
    {"no", nullptr, nullptr, 0x0414},
    {"nn", nullptr, nullptr, 0x0814},
    {"pl", nullptr, nullptr, 0x0415},
    {"pt", "BR", nullptr, 0x0416},
    {"pt", nullptr, nullptr, 0x0816},
    {"ro", nullptr, nullptr, 0x0418},
    {"ru", nullptr, nullptr, 0x0419},
    // Croatian, Serbian and Bosnian share primary id 0x1A; glibc's plain sr_RS is Cyrillic.
    {"hr", "BA", nullptr, 0x101A},
    {"hr", nullptr, nullptr, 0x041A},
    {"sr", "RS", "latin", 0x241A},
    {"sr", "RS", nullptr, 0x281A},
    {"sr", "ME", "latin", 0x2C1A},
    {"sr", "ME", nullptr, 0x301A},
    {"sr", "BA", "latin", 0x181A},
    {"sr", "BA", nullptr, 0x1C1A},
    {"sr", nullptr, "latin", 0x081A},
    {"sr", nullptr, nullptr, 0x0C1A},
    {"bs", nullptr, "cyrillic", 0x201A},
    {"bs", nullptr, nullptr, 0x141A},
    {"sk", nullptr, nullptr, 0x041B},
    {"sq", nullptr, nullptr, 0x041C},
    {"sv", "FI", nullptr, 0x081D},
    {"sv", nullptr, nullptr, 0x041D},
    {"th", nullptr, nullptr, 0x041E},
    {"tr", nullptr, nullptr, 0x041F},
    {"ur", nullptr, nullptr, 0x0420},
    {"id", nullptr, nullptr, 0x0421},
    {"uk", nullptr, nullptr, 0x0422},
    {"be", nullptr, nullptr, 0x0423},
    {"sl", nullptr, nullptr, 0x0424},
    {"et", nullptr, nullptr, 0x0425},
    {"lv", nullptr, nullptr, 0x0426},
    {"lt", nullptr, nullptr, 0x0427},
    {"fa", nullptr, nullptr, 0x0429},
    {"vi", nullptr, nullptr, 0x042A},
    {"hy", nullptr, nullptr, 0x042B},
    {"mk", nullptr, nullptr, 0x042F},
    {"ka", nullptr, nullptr, 0x0437},
    {"hi", nullptr, nullptr, 0x0439},
    {"ms", nullptr, nullptr, 0x043E},
    {"kk", nullptr, nullptr, 0x043F},
    {"sw", nullptr, nullptr, 0x0441},
    {"bn", nullptr, nullptr, 0x0445},
    {"ta", nullptr, nullptr, 0x0449},
    {"mn", nullptr, nullptr, 0x0450},
};

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7F have where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty string becomes "/", the root folder.
std::string WithTrailingSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

// Seconds are widened to 64 bits before the multiplication so that it cannot overflow a 32-bit
// time_t. 3 s and 2500 ns give 3000002. The value can jump either way when the system clock is
// set.
int64_t GetWallClockUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t GetWallClockMs() { return GetWallClockUs() / 1000; }

// The count is built in 64 bits and then cut to the low 32, so it wraps after about 49.7 days.
// Compare two stamps by unsigned subtraction: from 0xFFFFFFFB to 5 the difference is still 10 ms.
uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// readlink neither terminates its result nor reports truncation, so a result that fills the buffer
// counts as possibly cut and is read again into one twice as large. A path of exactly 256 bytes
// therefore takes a second pass with 512.
std::string GetProgramFile() {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        // 65536 bytes is the last size tried; a path that fills even that gives the empty string,
        // not a shortened path.
        if (buf.size() >= 65536) return {};
        buf.resize(buf.size() * 2);
    }
}

// Cuts after the last slash, so "/opt/app/run" gives "/opt/app/". An empty result from
// GetProgramFile has no slash and stays empty here.
std::string GetProgramFolder() {
    std::string file = GetProgramFile();
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash + 1);
}

// A variable that is set but empty counts as unset.
std::string GetSystemSettingsFolder() {
    const char* dir = std::getenv("KYLMA_SYSTEM_DIR");
    if (dir && *dir) return WithTrailingSlash(dir);
    return "/etc/";
}

namespace {

// The language id of a locale name; false when the table does not know its language.
bool LookupLangId(const std::string& locale, uint16_t& id) {
    // language[_territory][.codeset][@modifier]
    std::string lang, country, modifier;
    // The name is taken apart from its end: "sr_RS.UTF-8@latin" yields modifier "latin", then
    // "sr_RS" without the codeset, then "sr" and "RS". The modifier must go first, as it follows
    // the codeset. Where a separator is missing, find returns npos and substr keeps the whole
    // string.
    size_t at = locale.find('@');
    if (at != std::string::npos) modifier = Lower(locale.substr(at + 1));
    std::string head = locale.substr(0, at);
    head = head.substr(0, head.find('.'));
    // Both separators are accepted, so "pt-BR" works like "pt_BR".
    size_t us = head.find_first_of("_-");
    lang = Lower(head.substr(0, us));
    if (us != std::string::npos) country = Upper(head.substr(us + 1));
    // "C", "POSIX" and "C.UTF-8" name no language; false leaves the choice of a default to the
    // caller.
    if (lang.empty() || lang == "c" || lang == "posix") return false;
    for (const LangEntry& e : kLangTable) {
        if (lang != e.language) continue;
        // The null test must come first, since a std::string cannot be compared with a null
        // pointer. "de_AT" stops at its own row with 0x0C07, while "de_DE" passes the four country
        // rows and ends at the catch-all 0x0407.
        if (e.country && country != e.country) continue;
        if (e.modifier && modifier != e.modifier) continue;
        id = e.langId;
        return true;
    }
    return false;
}

}  // namespace

// Has no failure result: an unknown or empty name gives US English, which a caller cannot tell
// from a real "en_US".
uint16_t LangIdFromLocale(const std::string& locale) {
    uint16_t id = kEnglishUs;
    return LookupLangId(locale, id) ? id : kEnglishUs;
}

uint16_t GetSystemDefaultLangID() {
    // LANGUAGE is gettext's list of preferred languages ("de:fr"): the first entry we know
    // decides. Unlike gettext we read it under the C locale too, since that is what a
    // container or a fresh account runs with and this is how an operator tries a language
    // without changing the system.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string rest = list;
        // With "xx:fr" the first pass looks up "xx" and fails, the second starts at 3 and finds
        // "fr", giving 0x040C. Empty entries, as in "xx::fr", are looked up as empty names, fail
        // and are passed over. A list without a known language falls through to the locale
        // variables.
        for (size_t start = 0; start <= rest.size();) {
            size_t colon = rest.find(':', start);
            if (colon == std::string::npos) colon = rest.size();
            uint16_t id = kEnglishUs;
            if (LookupLangId(rest.substr(start, colon - start), id)) return id;
            start = colon + 1;
        }
    }
    // Then the first of these that is set and not empty names the locale, as setlocale
    // reads them.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable with a value decides even when its language is unknown: LC_ALL=C with
        // LANG=de_DE gives US English, not German.
        if (v && *v) return LangIdFromLocale(v);
    }
    return kEnglishUs;
}

// Creating first and examining the error afterwards leaves no gap between a check and the mkdir. A
// missing parent fails, and the process umask narrows the 0777 mode.
bool CreateDirectoryOneLevel(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    // EEXIST also arises for a plain file of that name, which must fail. stat follows links, so a
    // link to a directory is accepted.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kyl
