/*
 * Reads the two exchange time-outs from the settings file, each through one checked number reader
 * that falls back to the default.
 */
#include "webclient/ExchangeTimeouts.h"

#include <cerrno>
#include <cstdlib>

#include "platform/DebugLog.h"
#include "platform/Profile.h"

namespace {

uint32_t ReadMs(const std::string& path, const char* key, uint32_t def, int low, int high) {
    const std::string text = kyl::GetProfileString(kExchangeTimeoutsSection, key, "", path);
    if (text.empty()) return def;
    // Whole decimal numbers only: "5s" or "abc" must not quietly become 5 or 0.
    char* end = nullptr;
    // strtol never clears errno, so a value left by an earlier call would make a good number look
    // overflowed.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // With HoldGraceMs=70000 the value lies above 60000, so 5000 is kept.
    if (errno != 0 || !end || *end != '\0' || value < low || value > high) {
        KYL_ERR("Setting [%s] %s=%s is not a number of %d..%d ms, %u kept", kExchangeTimeoutsSection, key,
                text.c_str(), low, high, def);
        return def;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

KYLEXCHANGETIMEOUTS ExchangeTimeouts_Load(const std::string& settingsPath) {
    KYLEXCHANGETIMEOUTS t;
    t.HoldGraceMs = ReadMs(settingsPath, "HoldGraceMs", t.HoldGraceMs, 0, 60000);
    t.RequestTimeoutMs = ReadMs(settingsPath, "RequestTimeoutMs", t.RequestTimeoutMs, 1000, 120000);
    return t;
}
