#include "session/HostListFile.h"

#include "language/Language.h"
#include "platform/DebugLog.h"
#include "platform/Profile.h"
#include "session/HostListCipher.h"

#include <json/reader.h>
#include <json/value.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kFallbackLoadErrorText = "Unable to load configuration file";
// Deep enough for any host list, shallow enough that a hostile file cannot exhaust the stack.
constexpr int kJsonDepthLimit = 64;
constexpr char kHostListMember[] = "HostList";

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Section names are written "%d"; anything else ("03", "+3") is not one of them.
bool ParseSectionIndex(std::string name, int& index) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    name.erase(name.begin(), std::find_if(name.begin(), name.end(), notSpace));
    name.erase(std::find_if(name.rbegin(), name.rend(), notSpace).base(), name.end());
    if (name.empty() || name.size() > 10) return false;
    if (name.size() > 1 && name[0] == '0') return false;
    long long v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 0x7FFFFFFF) return false;
    index = static_cast<int>(v);
    return true;
}

// The language text is a printf format with one integer; it comes from a file we do not
// control, so only the first integer conversion is filled in and every other "%" is kept
// as it stands instead of being handed to printf.
std::string FormatWithCode(const std::string& format, int code) {
    std::string out;
    bool done = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ 0#", format[j])) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (!done && j < format.size() && std::strchr("diu", format[j])) {
            out += std::to_string(code);
            done = true;
            i = j;
            continue;
        }
        out.push_back('%');
    }
    return out;
}

std::string TextMember(const Json::Value& host, const char* name) {
    const Json::Value* v = host.find(name, name + std::strlen(name));
    return v && v->isString() ? v->asString() : std::string();
}

// Ports are unsigned integers cut to 16 bits; anything else reads as absent.
uint16_t PortMember(const Json::Value& host, const char* name) {
    const Json::Value* v = host.find(name, name + std::strlen(name));
    if (!v || !v->isUInt()) return 0;
    return static_cast<uint16_t>(v->asUInt() & 0xFFFFu);
}

void ReportLoadError(const HOSTLISTLOADOPTIONS& options, int code) {
    KYL_ERR("HostList File Load Error (%d)", code);
    if (options.showMessage)
        options.showMessage(HostListLoadErrorText(code, options.getText), KYL_MB_ICONSTOP);
}

// The whole file, or false with the error code to show.
bool ReadHostListFile(const std::string& path, std::vector<uint8_t>& data, int& code) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        code = HOSTLIST_ERR_OPEN;
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        code = HOSTLIST_ERR_OPEN;
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == 0 || size % kHostListBlockSize != 0 || size > kHostListMaxFileSize) {
        if (size > kHostListMaxFileSize)
            KYL_ERR("HostList File too large (%llu bytes)", static_cast<unsigned long long>(size));
        code = HOSTLIST_ERR_LENGTH;
        return false;
    }
    data.assign(static_cast<size_t>(size), 0);
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != data.size()) {
        // The file shrank under us: what was read is not a whole file.
        code = HOSTLIST_ERR_LENGTH;
        return false;
    }
    return true;
}

}  // namespace

std::string HostListLoadErrorText(int code, const HostListTextFn& getText) {
    const std::string format =
        getText ? getText("IDS_ERROR_LOADDATA") : GetLanguageString("IDS_ERROR_LOADDATA");
    if (format.empty()) return kFallbackLoadErrorText;
    return FormatWithCode(format, code);
}

std::string MonitorStateFilePath(const std::string& dataFolder, const std::string& instanceName) {
    std::string name = kMonitorStateFileFormat;
    name.replace(name.find("%s"), 2, instanceName);
    return dataFolder + name;
}

bool HostListLoadOptions_Init(HOSTLISTLOADOPTIONS& options, const std::string& dataFolder,
                              const std::string& instanceName) {
    options.monitorStatePath = MonitorStateFilePath(dataFolder, instanceName);
    options.timeouts = ExchangeTimeouts_Load(dataFolder + kSettingsFileName);
    std::string error;
    if (!HostListKey_Load(dataFolder + kSettingsFileName, options.key, &error)) {
        KYL_ERR("HostList Key Setting Invalid! %s", error.c_str());
        return false;
    }
    return true;
}

bool HostMonitorStateConfig_Load(std::map<std::string, int>& map, const std::string& monitorStatePath) {
    map.clear();
    if (!IsRegularFile(monitorStatePath)) return false;
    const char* path = monitorStatePath.c_str();
    const int num = kyl::GetPrivateProfileInt("Monitor", "Num", 0, path);
    if (num <= 0) {
        KYL_LOG("Monitor Host Num=0.");
        return false;
    }
    // Only sections that exist can name a host, so a huge "Num" costs nothing: visit the
    // existing index sections below Num in index order instead of counting up to Num.
    std::vector<int> indexes;
    for (const std::string& name : kyl::GetProfileSectionNames(monitorStatePath)) {
        int index = 0;
        if (ParseSectionIndex(name, index) && index < num) indexes.push_back(index);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : indexes) {
        const std::string section = std::to_string(index);
        char guid[260] = {};
        kyl::GetPrivateProfileString(section.c_str(), "GUID", "", guid, sizeof guid, path);
        if (guid[0] == '\0') continue;
        const int enable = kyl::GetPrivateProfileInt(section.c_str(), "Enable", 0, path);
        map.emplace(guid, enable);  // a repeated GUID keeps its first value
    }
    return true;
}

bool GetHostListFromFile(KYLHOSTINFOLIST& list, const std::string& path, const HOSTLISTLOADOPTIONS& options) {
    KYL_LOG("HostList File............%s", path.c_str());

    std::map<std::string, int> monitorState;
    if (!HostMonitorStateConfig_Load(monitorState, options.monitorStatePath)) {
        KYL_ERR("Load Monitor File Fail!");
        return false;
    }

    std::vector<uint8_t> cipher;
    int code = HOSTLIST_ERR_OPEN;
    if (!ReadHostListFile(path, cipher, code)) {
        ReportLoadError(options, code);
        return false;
    }

    std::string text;
    std::string error;
    if (!HostListFile_Decrypt(cipher, options.key, text, &error)) {
        KYL_ERR("HostList File Unpack Fail! %s", error.c_str());
        ReportLoadError(options, HOSTLIST_ERR_PARSE);
        return false;
    }
    KYL_LOG("HostList File Unpack............Ok");
    KYL_LOG("HostList File Parsing............");

    Json::Value root;
    {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kJsonDepthLimit;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errs;
        bool parsed = false;
        try {
            parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errs);
        } catch (const std::exception&) {
            parsed = false;  // the depth limit reports itself as an exception
        }
        std::fill(text.begin(), text.end(), '\0');
        if (!parsed) {
            KYL_ERR("HostList File JSON Parse Fail!");
            ReportLoadError(options, HOSTLIST_ERR_PARSE);
            return false;
        }
    }
    // A document of another shape is as unusable as one that does not parse.
    const Json::Value* hosts =
        root.isObject() ? root.find(kHostListMember, kHostListMember + sizeof kHostListMember - 1) : nullptr;
    if (!root.isObject() || (hosts && !hosts->isNull() && !hosts->isArray())) {
        KYL_ERR("HostList File has no host list array");
        ReportLoadError(options, HOSTLIST_ERR_PARSE);
        return false;
    }

    KYLHOSTINFOLIST loaded;
    std::set<std::string> seen;
    const Json::ArrayIndex count = hosts && hosts->isArray() ? hosts->size() : 0;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& host = (*hosts)[i];
        if (!host.isObject()) continue;
        const std::string hostGuid = TextMember(host, "HostGUID");
        kyl::GUID guid;
        if (!kyl::GuidFromString(hostGuid, guid)) continue;
        if (monitorState.find(hostGuid) == monitorState.end()) continue;
        // One session and one tree host per GUID text: a repeated element is dropped.
        if (!seen.insert(hostGuid).second) {
            KYL_ERR("HostList File repeats host %s; later entry skipped", hostGuid.c_str());
            continue;
        }
        auto info = std::make_unique<KYLHOSTINFO>();
        info->byHostKind = KYLHOST_KIND_FILE;
        info->guid = guid;
        info->HostGUID = hostGuid;
        info->HostName = TextMember(host, "HostName");
        info->Address = TextMember(host, "Address");
        info->LoginID = TextMember(host, "LoginID");
        info->LoginPW = TextMember(host, "LoginPW");
        info->wVideoPort = PortMember(host, "wVideoPort");
        info->wDataPort = PortMember(host, "wDataPort");
        info->wVLogPort = PortMember(host, "wVLogPort");
        info->wWebPort = PortMember(host, "wWebPort");
        loaded.push_back(std::move(info));
    }
    for (auto& info : loaded) list.push_back(std::move(info));
    KYL_LOG("HostList File Parsing............Ok");
    return true;
}
