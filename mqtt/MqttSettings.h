#pragma once
// The [Mqtt] section of the data folder's KylMgrAssistant.ini: where alarm transitions go.
#include <string>

namespace kylmqtt {

struct MQTTSETTINGS {
    bool enabled = false;  // a [Mqtt] section with a Host
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string account, password, topicPrefix;
    // The trusted CA folder for Tls=1; the system's by default (a test may name its own).
    std::string caFolder = "/etc/ssl/certs";
};

// instance fills the default prefix "kylmgr/<instance>". note: what was done to the file (tightened
// to 0600) or what is wrong, never the password. False (and enabled false) when the section is
// there but cannot be used (a bad Port); true otherwise, also when there is nothing to publish to.
bool ReadMqttSettings(const std::string& iniPath, const std::string& instance, MQTTSETTINGS& out,
                      std::string& note);

}  // namespace kylmqtt
