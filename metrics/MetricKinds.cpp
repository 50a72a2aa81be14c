/*
 * Turns the enums and the log category index into the fixed texts used as label values. The
 * functions share no changing state and return string literals, so a result stays valid for the
 * whole program and is never freed. Values that name nothing, the count sentinels among them, come
 * back as "none".
 */
#include "metrics/MetricKinds.h"

const char* HostConnStateLabel(HOSTCONNSTATE state) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when one is added.
    switch (state) {
        case HOSTCONNSTATE::connecting: return "connecting";
        case HOSTCONNSTATE::loggedIn: return "logged_in";
        case HOSTCONNSTATE::loginRefused: return "login_refused";
        case HOSTCONNSTATE::connectionFailed: return "connection_failed";
        case HOSTCONNSTATE::paused: return "paused";
        case HOSTCONNSTATE::stopped: return "stopped";
        case HOSTCONNSTATE::notAnswering: return "not_answering";
        case HOSTCONNSTATE::none:
        case HOSTCONNSTATE::count: break;
    }
    return "none";
}

const char* ExchangeClassLabel(EXCHANGECLASS cls) {
    switch (cls) {
        case EXCHANGECLASS::request: return "request";
        case EXCHANGECLASS::poll: return "poll";
        case EXCHANGECLASS::image: return "image";
        case EXCHANGECLASS::none:
        case EXCHANGECLASS::count: break;
    }
    return "none";
}

const char* ExchangeFailureLabel(EXCHANGEFAILURE failure) {
    switch (failure) {
        case EXCHANGEFAILURE::timeout: return "timeout";
        case EXCHANGEFAILURE::refused: return "refused";
        case EXCHANGEFAILURE::broken: return "broken";
        case EXCHANGEFAILURE::httpStatus: return "http_status";
        case EXCHANGEFAILURE::tooLarge: return "too_large";
        case EXCHANGEFAILURE::parse: return "parse";
        case EXCHANGEFAILURE::serverError: return "server_error";
        case EXCHANGEFAILURE::cancelled: return "cancelled";
        case EXCHANGEFAILURE::notConnected: return "not_connected";
        case EXCHANGEFAILURE::other: return "other";
        case EXCHANGEFAILURE::none:
        case EXCHANGEFAILURE::count: break;
    }
    return "none";
}

const char* LogCategoryLabel(size_t category) {
    // The position is the category number: 0 gives access, 5 gives iobox, 6 and above give none.
    // Raising kLogCategoryCount without adding a name would leave a null pointer at the end.
    static const char* const kNames[kLogCategoryCount] = {"access", "alarm",  "event",
                                                          "lpr",    "system", "iobox"};
    return category < kLogCategoryCount ? kNames[category] : "none";
}
