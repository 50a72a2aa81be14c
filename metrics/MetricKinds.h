#pragma once
// The label values the metrics carry: connection states, exchange classes, failure kinds and
// log categories. Each enum keeps its order; the label texts are part of what dashboards and
// alert rules match, so they never change.
#include <cstddef>

enum class HOSTCONNSTATE {
    none,
    connecting,
    loggedIn,
    loginRefused,
    connectionFailed,
    paused,
    stopped,
    notAnswering,
    count
};

// Held polls take as long as the server holds them, so their durations are kept apart from
// the short requests and the image downloads.
enum class EXCHANGECLASS { none, request, poll, image, count };

enum class EXCHANGEFAILURE {
    none,
    timeout,       // no byte from the server within the exchange's time-out
    refused,       // the connection was refused or the address did not resolve
    broken,        // the connection was reset or the reply cut short
    httpStatus,    // an HTTP status other than 200
    tooLarge,      // the reply passed its byte cap
    parse,         // a reply that is not the JSON the action expects, or no reply body at all
    serverError,   // the server answered with success 0
    cancelled,     // the client ended the exchange itself (a stop, a restart, a reconnect)
    notConnected,  // the client had no connection to send on
    other,
    count
};

// In the order of the log replies' categories.
constexpr size_t kLogCategoryCount = 6;

const char* HostConnStateLabel(HOSTCONNSTATE state);
const char* ExchangeClassLabel(EXCHANGECLASS cls);
const char* ExchangeFailureLabel(EXCHANGEFAILURE failure);
const char* LogCategoryLabel(size_t category);
