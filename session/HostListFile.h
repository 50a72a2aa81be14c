#pragma once
// Reading the host list file "KylMgrAssistant.rec" and the instance's monitor state file
// "Monitor-<instance>.ini": the hosts this instance watches.
#include "session/HostInfo.h"
#include "session/HostListKey.h"
#include "webclient/ExchangeTimeouts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

inline constexpr const char* kHostListFileName = "KylMgrAssistant.rec";
inline constexpr const char* kSettingsFileName = "KylMgrAssistant.ini";
// Formatted with the instance name.
inline constexpr const char* kMonitorStateFileFormat = "Monitor-%s.ini";

// The biggest host list file the reader accepts; real lists are a few kilobytes.
inline constexpr uint64_t kHostListMaxFileSize = 16u * 1024 * 1024;

// Error codes shown to the operator in "IDS_ERROR_LOADDATA".
enum HostListLoadError : int {
    HOSTLIST_ERR_OPEN = 0,    // the file cannot be opened
    HOSTLIST_ERR_LENGTH = 1,  // empty, not whole cipher blocks, or too big
    HOSTLIST_ERR_PARSE = 2,   // the decrypted text is not a host list document
};

inline constexpr unsigned KYL_MB_ICONSTOP = 16;

// Shows text in the message dialog with the given icon flag and returns once the operator
// has dismissed it.
using HostListMessageFn = std::function<void(const std::string& text, unsigned iconFlags)>;
// Language text of an "IDS_" key; empty when missing.
using HostListTextFn = std::function<std::string(const std::string& key)>;

struct HOSTLISTLOADOPTIONS {
    std::string monitorStatePath;
    KYLHOSTLISTKEY key = HostListKey_Default();
    HostListMessageFn showMessage;  // none: the error is only logged
    HostListTextFn getText;         // none: the process-wide language lookup
    KYLEXCHANGETIMEOUTS timeouts;   // every session of the list waits this long for its server
};

// Paths of the data folder (ending in "/") and the instance; the key pair and the exchange
// time-outs from the settings file there. False when the key setting is malformed (options.key is then
// empty, so every read fails rather than fall back to the shipped key).
bool HostListLoadOptions_Init(HOSTLISTLOADOPTIONS& options, const std::string& dataFolder,
                              const std::string& instanceName);
std::string MonitorStateFilePath(const std::string& dataFolder, const std::string& instanceName);

// GUID text -> its "Enable" value, from the monitor state file. False when the file does
// not exist or "Num" is not positive.
bool HostMonitorStateConfig_Load(std::map<std::string, int>& map, const std::string& monitorStatePath);

// Decrypts and parses the host list file into new records (host kind 7) for the hosts
// that are also named in the monitor state file. False on any failure; codes 0 to 2 are
// shown through options.showMessage.
bool GetHostListFromFile(KYLHOSTINFOLIST& list, const std::string& path, const HOSTLISTLOADOPTIONS& options);

// The text shown for an error code: "IDS_ERROR_LOADDATA" with the code, or the English
// "Unable to load configuration file" when the language has no text.
std::string HostListLoadErrorText(int code, const HostListTextFn& getText);
