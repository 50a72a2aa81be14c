/*
 * Splits a listen setting into address, port and family. The checks run in order, shape, port,
 * address, then loopback, and out is written only after the last one, so a refused setting leaves
 * it as it was.
 */
#include "metrics/MetricsListen.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool ParseMetricsListen(const std::string& text, bool allowRemote, METRICSLISTEN& out, std::string& error) {
    const std::string form = "'" + text +
                             "' is not ADDRESS:PORT (an IPv4 address, or an IPv6 address in "
                             "brackets, then a port from 0 to 65535)";
    std::string address;
    std::string port;
    bool ipv6 = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = form;
            return false;
        }
        // For [::1]:9464 close is 4, so the address is the 3 characters from 1 and the port starts
        // at 6.
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
        ipv6 = true;
    } else {
        const size_t colon = text.rfind(':');
        // A second colon means an IPv6 address without brackets, whose end cannot be told from the
        // port.
        if (colon == std::string::npos || text.find(':') != colon) {
            error = form;
            return false;
        }
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Five digits at most keep atol in range: 99999 is refused by its value, 00080 passes as 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::atol(port.c_str()) > 65535) {
        error = form;
        return false;
    }
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), buf) != 1) {
        error = form;
        return false;
    }
    if (!allowRemote && !IsLoopbackAddress(address)) {
        error = address +
                " is not a loopback address: serving metrics to other machines must be allowed "
                "explicitly";
        return false;
    }
    out.address = address;
    out.port = static_cast<uint16_t>(std::atol(port.c_str()));
    out.ipv6 = ipv6;
    return true;
}
