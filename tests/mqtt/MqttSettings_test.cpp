/*
 * Runs ReadMqttSettings against ini files written to a temporary directory and checks three
 * results together: the returned bool, the filled MQTTSETTINGS and the note text. The bool and
 * `enabled` answer different questions: a file with nothing to publish reads successfully but
 * leaves `enabled` false, while a bad port fails the read. The last test also checks the mode of
 * the file on disk, which a read can change.
 */
#include "mqtt/MqttSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

class MqttSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place and the result is read back
        // from it.
        char tmpl[] = "/tmp/kylmqtt-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_ini = m_dir + "/KylMgrAssistant.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    void Write(const std::string& text, mode_t mode = 0600) {
        std::ofstream(m_ini) << text;
        // Set explicitly, since the umask limits the mode of a new file and rewriting an existing
        // one keeps its old mode.
        chmod(m_ini.c_str(), mode);
    }
    mode_t Mode() {
        struct stat st {};
        stat(m_ini.c_str(), &st);
        return st.st_mode & 0777;
    }
    std::string m_dir, m_ini;
};

TEST_F(MqttSettingsTest, NothingToPublishWithoutSectionOrHost) {
    struct CASE {
        const char* name;
        const char* text;  // nullptr: no file
    } cases[] = {{"no file", nullptr},
                 {"no section", "[Layout]\nTreeWidth=200\n"},
                 {"no host", "[Mqtt]\nPort=1883\n"}};
    for (const CASE& c : cases) {
        // The cases share one path, so the "no file" case has to delete whatever is there.
        if (c.text)
            Write(c.text);
        else
            std::remove(m_ini.c_str());
        kylmqtt::MQTTSETTINGS s;
        std::string note;
        EXPECT_TRUE(kylmqtt::ReadMqttSettings(m_ini, "Desk1", s, note)) << c.name;
        EXPECT_FALSE(s.enabled) << c.name;
        EXPECT_EQ(s.topicPrefix, "kylmgr/Desk1") << c.name;
    }
}

TEST_F(MqttSettingsTest, ReadsEveryKey) {
    // The section is in lower case here and "[Mqtt]" in the other tests; both must be found. The
    // slash ending "site/a/" must be gone from the prefix read back.
    Write("[mqtt]\nHost=broker.site\nPort=8883\nTls=1\nAccount=desk\nPassword=\nTopicPrefix=site/a/\n");
    kylmqtt::MQTTSETTINGS s;
    std::string note;
    ASSERT_TRUE(kylmqtt::ReadMqttSettings(m_ini, "Desk1", s, note));
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.host, "broker.site");
    EXPECT_EQ(s.port, 8883);
    EXPECT_TRUE(s.tls);
    EXPECT_EQ(s.account, "desk");
    EXPECT_EQ(s.topicPrefix, "site/a");
    EXPECT_EQ(note, "");
}

TEST_F(MqttSettingsTest, BadValues) {
    struct CASE {
        const char* name;
        const char* body;
        bool ok, enabled, tls;
        const char* prefix;
    } cases[] = {
        {"port 0", "Port=0", false, false, false, "kylmgr/D+1"},
        {"port too big", "Port=65536", false, false, false, "kylmgr/D+1"},
        {"port with letters", "Port=18x3", false, false, false, "kylmgr/D+1"},
        {"port last", "Port=65535", true, true, false, "kylmgr/D_1"},
        {"tls other than 0 or 1 is taken as on", "Tls=yes", true, true, true, "kylmgr/D_1"},
        {"wildcard prefix", "TopicPrefix=site/#", true, true, false, "kylmgr/D_1"},
        {"password without account", "Password=x", true, true, false, "kylmgr/D_1"},
        {"prefix not UTF-8", "TopicPrefix=site/\xff", true, true, false, "kylmgr/D_1"},
    };
    for (const CASE& c : cases) {
        // Each row adds one line to a section that already has a host; without a host `enabled`
        // would be false whatever the row says.
        Write(std::string("[Mqtt]\nHost=127.0.0.1\n") + c.body + "\n");
        kylmqtt::MQTTSETTINGS s;
        std::string note;
        EXPECT_EQ(kylmqtt::ReadMqttSettings(m_ini, "D+1", s, note), c.ok) << c.name;
        EXPECT_EQ(s.enabled, c.enabled) << c.name;
        // A failed read is held only to its return value, `enabled` and the note; the tls and
        // prefix columns count for accepted rows alone.
        if (c.ok) {
            EXPECT_EQ(s.tls, c.tls) << c.name;
            EXPECT_EQ(s.topicPrefix, c.prefix) << c.name;  // the instance's '+' cannot act as a wildcard
        }
        // Accepted rows need a note too: "site/#" gives way to "kylmgr/D_1" and the read still
        // succeeds, so the note is what reports it.
        if (std::string(c.name) != "port last") {
            EXPECT_NE(note, "") << c.name;
        }
    }
}

TEST_F(MqttSettingsTest, PasswordFileIsMadeOwnerOnly) {
    Write("[Mqtt]\nHost=127.0.0.1\nAccount=desk\nPassword=s3cr3t-Pw\n", 0644);
    kylmqtt::MQTTSETTINGS s;
    std::string note;
    ASSERT_TRUE(kylmqtt::ReadMqttSettings(m_ini, "Desk1", s, note));
    EXPECT_EQ(s.password, "s3cr3t-Pw");
    EXPECT_EQ(Mode(), 0600u);
    EXPECT_NE(note.find("0600"), std::string::npos) << note;
    EXPECT_EQ(note.find("s3cr3t-Pw"), std::string::npos);

    // Already private, or no password in it: the file is left as it is.
    ASSERT_TRUE(kylmqtt::ReadMqttSettings(m_ini, "Desk1", s, note));
    // The same string still held the first read's message, so the second read has to clear it.
    EXPECT_EQ(note, "");
    // The first read left the file at 0600; Write puts 0644 back, and without a password that mode
    // must survive.
    Write("[Mqtt]\nHost=127.0.0.1\n", 0644);
    ASSERT_TRUE(kylmqtt::ReadMqttSettings(m_ini, "Desk1", s, note));
    EXPECT_EQ(Mode(), 0644u);
}

}  // namespace
