#pragma once
// How long one exchange may wait for the server. A held poll asks the server to answer
// within its hold; a server that lets the hold pass by more than the grace is not answering
// (hung, suspended, or the path to it cut), and the session says so at once instead of
// waiting out a long platform time-out.
#include <cstdint>
#include <string>

struct KYLEXCHANGETIMEOUTS {
    // The hold every held poll asks for ("wait_time"); part of the protocol, not a setting.
    static constexpr uint32_t kHoldSeconds = 10;
    static constexpr uint32_t kDefaultHoldGraceMs = 5000;
    static constexpr uint32_t kDefaultRequestTimeoutMs = 10000;

    uint32_t HoldGraceMs = kDefaultHoldGraceMs;            // a held poll: hold + this
    uint32_t RequestTimeoutMs = kDefaultRequestTimeoutMs;  // log-in, device list, operation, image

    // Receive time-out of a held poll.
    uint32_t HeldPollTimeoutMs() const { return kHoldSeconds * 1000 + HoldGraceMs; }
};

// Settings file "KylMgrAssistant.ini": section "Connection", keys "HoldGraceMs" and
// "RequestTimeoutMs" (milliseconds). A missing file or key keeps the default; a value out
// of range (grace 0 to 60000, request 1000 to 120000) keeps the default and is logged.
inline constexpr const char* kExchangeTimeoutsSection = "Connection";
KYLEXCHANGETIMEOUTS ExchangeTimeouts_Load(const std::string& settingsPath);
