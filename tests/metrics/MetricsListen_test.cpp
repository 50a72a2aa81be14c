// The listen setting: numeric address and port only, loopback unless remote is allowed.
#include <gtest/gtest.h>

#include <string>

#include "metrics/MetricsListen.h"

namespace {

// Runs a table of listen settings through the parser and compares either the parsed address, port
// and family or a part of the error text. The rows fall into two kinds of refusal: a text that is
// not a numeric address with a port, and a well-formed address that is not loopback while remote
// is not allowed.
struct ListenCase {
    const char* text;
    bool allowRemote;
    bool ok;
    const char* address;  // when ok
    int port;
    bool ipv6;
    const char* errorHas;  // when not ok
};

TEST(MetricsListenTest, ParsesAndRefuses) {
    const ListenCase cases[] = {
        {"127.0.0.1:9464", false, true, "127.0.0.1", 9464, false, ""},
        {"127.8.9.10:1", false, true, "127.8.9.10", 1, false, ""},
        {"[::1]:9464", false, true, "::1", 9464, true, ""},
        {"[::ffff:127.0.0.1]:9464", false, true, "::ffff:127.0.0.1", 9464, true, ""},
        {"127.0.0.1:0", false, true, "127.0.0.1", 0, false, ""},
        {"0.0.0.0:9464", false, false, "", 0, false, "not a loopback address"},
        {"10.1.2.3:9464", false, false, "", 0, false, "not a loopback address"},
        {"[::]:9464", false, false, "", 0, false, "not a loopback address"},
        {"[::ffff:10.0.0.1]:9464", false, false, "", 0, false, "not a loopback address"},
        {"0.0.0.0:9464", true, true, "0.0.0.0", 9464, false, ""},
        {"[fe80::1]:80", true, true, "fe80::1", 80, true, ""},
        {"localhost:9464", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1:", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1:65536", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1:-1", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1:94a4", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"::1:9464", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"[::1]9464", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"[::1:9464", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"", false, false, "", 0, false, "not ADDRESS:PORT"},
        {"127.0.0.1:9464/x", false, false, "", 0, false, "not ADDRESS:PORT"},
    };
    for (const ListenCase& c : cases) {
        // Declared inside the loop, so no row sees the result or the error of the row before.
        METRICSLISTEN out;
        std::string error;
        const bool ok = ParseMetricsListen(c.text, c.allowRemote, out, error);
        // Stops the test on a mismatch, because the checks below read out or error according to
        // ok.
        ASSERT_EQ(ok, c.ok) << c.text << ": " << error;
        if (ok) {
            EXPECT_EQ(out.address, c.address) << c.text;
            EXPECT_EQ(out.port, c.port) << c.text;
            EXPECT_EQ(out.ipv6, c.ipv6) << c.text;
        } else {
            // A part of the message is enough, which leaves the rest of its wording free.
            EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.text << ": " << error;
        }
    }
}

}  // namespace
