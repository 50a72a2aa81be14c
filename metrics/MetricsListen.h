#pragma once
// Where the metrics server listens: a numeric address and a port, as "127.0.0.1:9464" or
// "[::1]:9464". Names are not looked up, so what the setting says is exactly what is bound.
#include <cstdint>
#include <string>

struct METRICSLISTEN {
    std::string address;  // numeric, without brackets
    uint16_t port = 0;    // 0: any free port (tests)
    bool ipv6 = false;
};

// False with a message in error when the text is not address:port, or when the address is
// not a loopback address (127.0.0.0/8, ::1) and allowRemote is false.
bool ParseMetricsListen(const std::string& text, bool allowRemote, METRICSLISTEN& out, std::string& error);
// True for 127.0.0.0/8 and ::1 (and ::ffff:127.x.y.z).
bool IsLoopbackAddress(const std::string& address);
