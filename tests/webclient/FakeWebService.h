#pragma once
// A scripted web service for the device client tests: every action answers from its own
// list of replies (the last one repeats), so a test changes only the step it is about.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedHttpServer.h"
#include "tests/webclient/DevClientTestSupport.h"

inline ScriptedReply JsonReply(const std::string& body) { return ScriptedReply::Status(200, body); }

// A small device list: controller 1 with doors 1 and 2, LPR 5 with lane 1, IO box 7 whose
// input and output share io_id 1.
inline const char* const kSmallDeviceList = R"({"success":1,"errcode":0,"errmsg":"",
 "ctrl":[{"ctrl_id":1,"name":"Main","ctrl_status":["CONNECTED"],
          "door":[{"dr_id":1,"name":"Front","dr_work_mode":"NORMAL","dr_status":["CLOSED"]},
                  {"dr_id":2,"name":"Back","dr_work_mode":"NORMAL","dr_status":["CLOSED"]}]}],
 "lpr":[{"lpr_id":5,"name":"Gate","lpr_status":["CONNECTED"],
         "lane":[{"land_id":1,"name":"In","lane_status":["IDLE"]}]}],
 "iobox":[{"iobox_id":7,"name":"Box","iobox_status":["CONNECTED"],
           "io":[{"io_id":1,"io_type":0,"name":"In 1","io_status":["OFF"]},
                 {"io_id":1,"io_type":1,"name":"Out 1","io_status":["OFF"]}]}],
 "dvr":[]})";

class FakeWebService {
public:
    FakeWebService() {
        m_script["LOGIN"] = {JsonReply(R"({"success":1,"errcode":0,"errmsg":"","token":"TOKEN1"})")};
        m_script["WEBCLIENT_LOGIN"] = {
            JsonReply(R"({"success":1,"errcode":0,"errmsg":"","client_guid":"GUID-1"})")};
        m_script["GET_ALL_DEVICES"] = {JsonReply(kSmallDeviceList)};
        m_script["GET_UPDATED_DEVICE_STATUS"] = {ScriptedReply::Hold()};
        m_script["LOGOUT"] = {JsonReply(R"({"success":1,"errcode":0,"errmsg":""})")};
        m_script["DOOR_OPERATION"] = {JsonReply(R"({"success":1,"errcode":0,"errmsg":""})")};
        m_script["LANE_OPERATION"] = m_script["DOOR_OPERATION"];
        m_script["IOBOX_IO_OPERATION"] = m_script["DOOR_OPERATION"];
    }

    // Replaces the replies of one action; the last one repeats.
    void Script(const std::string& action, std::vector<ScriptedReply> replies) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script[action] = std::move(replies);
    }
    // Sleeps this long inside every request of the action before answering, counting how
    // many of them are open at once.
    void SetWorkMs(const std::string& action, int ms) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workMs[action] = ms;
    }
    int MaxConcurrent() const { return m_maxConcurrent.load(); }

    bool Start() {
        return m_server.Start([this](const std::string& line, int) { return Answer(line); });
    }
    ScriptedHttpServer& Server() { return m_server; }

    std::vector<std::string> Actions() {
        std::vector<std::string> out;
        for (const std::string& line : m_server.RequestLines()) out.push_back(ActionOfRequestLine(line));
        return out;
    }
    size_t CountOf(const std::string& action) {
        const auto a = Actions();
        return static_cast<size_t>(std::count(a.begin(), a.end(), action));
    }
    bool WaitForCount(const std::string& action, size_t n, int timeoutMs) {
        return WaitUntil([&] { return CountOf(action) >= n; }, timeoutMs);
    }

private:
    ScriptedReply Answer(const std::string& line) {
        const std::string action = ActionOfRequestLine(line);
        ScriptedReply reply = ScriptedReply::Status(404, "no such action");
        int workMs = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const int index = m_seen[action]++;
            const auto it = m_script.find(action);
            if (it != m_script.end() && !it->second.empty())
                reply = it->second[std::min<size_t>(index, it->second.size() - 1)];
            workMs = m_workMs[action];
        }
        if (workMs > 0) {
            const int now = ++m_concurrent;
            int seen = m_maxConcurrent.load();
            while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
            --m_concurrent;
        }
        return reply;
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<ScriptedReply>> m_script;  // guarded by m_mutex
    std::map<std::string, int> m_seen;                           // guarded by m_mutex
    std::map<std::string, int> m_workMs;                         // guarded by m_mutex
    std::atomic<int> m_concurrent{0};
    std::atomic<int> m_maxConcurrent{0};
    ScriptedHttpServer m_server;  // last: stopped first, while the script is still there
};
