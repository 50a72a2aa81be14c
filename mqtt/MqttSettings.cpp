#include "mqtt/MqttSettings.h"

#include <mosquitto.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Profile.h"

namespace kylmqtt {

namespace {

const char kSection[] = "Mqtt";

bool HasSection(const std::string& iniPath) {
    for (const auto& name : kyl::GetProfileSectionNames(iniPath))
        if (strcasecmp(name.c_str(), kSection) == 0) return true;
    return false;
}

void AddNote(std::string& note, const std::string& text) {
    if (!note.empty()) note += "; ";
    note += text;
}

// A topic prefix holds no wildcard and no NUL, and does not end in '/'.
std::string CleanPrefix(std::string prefix) {
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

// No wildcard, valid UTF-8, short enough: what libmosquitto accepts for a topic, checked once
// here so that no alarm's messages can be refused later for their prefix.
bool PrefixUsable(const std::string& prefix) {
    if (prefix.empty() || prefix.find('\0') != std::string::npos) return false;
    const std::string longest = prefix + "/escalation/" + std::string(64, 'x') + "/event";
    return mosquitto_pub_topic_check(longest.c_str()) == MOSQ_ERR_SUCCESS &&
           mosquitto_validate_utf8(prefix.c_str(), static_cast<int>(prefix.size())) == MOSQ_ERR_SUCCESS;
}

std::string DefaultPrefix(const std::string& instance) {
    std::string prefix = "kylmgr/";
    for (char c : instance) prefix += (c == '/' || c == '+' || c == '#' || c == '\0') ? '_' : c;
    if (instance.empty()) prefix += '_';
    return prefix;
}

// The password sits in the file in the clear: only its owner may read it.
void KeepPrivate(const std::string& iniPath, std::string& note) {
    struct stat st {};
    if (stat(iniPath.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return;
    if (chmod(iniPath.c_str(), 0600) == 0) {
        AddNote(
            note,
            iniPath + " holds the MQTT password and could be read by group or others: its mode is now 0600");
    } else {
        AddNote(note, "WARNING: " + iniPath +
                          " holds the MQTT password and can be read by group or others, and "
                          "could not be made 0600 (" +
                          std::strerror(errno) + "): fix its mode");
    }
}

}  // namespace

bool ReadMqttSettings(const std::string& iniPath, const std::string& instance, MQTTSETTINGS& out,
                      std::string& note) {
    out = MQTTSETTINGS{};
    note.clear();
    out.topicPrefix = DefaultPrefix(instance);
    if (!HasSection(iniPath)) return true;

    out.host = kyl::GetProfileString(kSection, "Host", "", iniPath);
    out.account = kyl::GetProfileString(kSection, "Account", "", iniPath);
    out.password = kyl::GetProfileString(kSection, "Password", "", iniPath);
    if (!out.password.empty()) KeepPrivate(iniPath, note);
    // MQTT sends a password only with a user name.
    if (!out.password.empty() && out.account.empty())
        AddNote(note, "[Mqtt] has a Password but no Account: it is not sent");

    const std::string portText = kyl::GetProfileString(kSection, "Port", "", iniPath);
    bool portOk = true;
    if (!portText.empty()) {
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(portText.c_str(), &end, 10);
        if (errno != 0 || end == portText.c_str() || *end != '\0' || port < 1 || port > 65535) {
            AddNote(note, "[Mqtt] Port=" + portText + " is not a port (1 to 65535): nothing is published");
            portOk = false;
        } else {
            out.port = static_cast<int>(port);
        }
    }

    const std::string tlsText = kyl::GetProfileString(kSection, "Tls", "0", iniPath);
    if (tlsText == "1") {
        out.tls = true;
    } else if (tlsText != "0" && !tlsText.empty()) {
        // Be safe rather than silently plain: a value that is not 0 is taken as TLS wanted.
        out.tls = true;
        AddNote(note, "[Mqtt] Tls=" + tlsText + " is neither 0 nor 1: TLS is used");
    }

    const std::string prefix = CleanPrefix(kyl::GetProfileString(kSection, "TopicPrefix", "", iniPath));
    if (!prefix.empty()) {
        if (PrefixUsable(prefix))
            out.topicPrefix = prefix;
        else
            AddNote(note,
                    "[Mqtt] TopicPrefix=" + prefix + " holds a wildcard: " + out.topicPrefix + " is used");
    }

    if (!portOk) return false;
    if (out.host.empty()) {
        AddNote(note, "[Mqtt] has no Host: nothing is published");
        return true;
    }
    out.enabled = true;
    return true;
}

}  // namespace kylmqtt
