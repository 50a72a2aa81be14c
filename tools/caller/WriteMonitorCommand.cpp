// kylma-caller write-monitor: the monitor state file "Monitor-<instance>.ini".
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"

#include "platform/Guid.h"
#include "platform/Profile.h"
#include "session/HostListFile.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>

namespace {

constexpr size_t kMaxIniText = 259;  // the program reads at most this much of a text

const char* const kCmd = "kylma-caller write-monitor: ";

// A line break would start a new key or section in the INI file.
bool CheckIniText(const std::string& what, const std::string& text, std::string& error) {
    if (text.find_first_of("\r\n") != std::string::npos) {
        error = what + " must not contain a line break";
        return false;
    }
    if (text.size() > kMaxIniText) {
        error = what + " is longer than " + std::to_string(kMaxIniText) + " characters";
        return false;
    }
    if (!text.empty() &&
        (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t')) {
        error = what + " must not begin or end with white space (the reader trims it)";
        return false;
    }
    return true;
}

bool ParseHostOption(const std::string& value, std::pair<std::string, int>& host, std::string& error) {
    const size_t eq = value.find('=');
    host.first = value.substr(0, eq);
    host.second = 1;
    if (eq != std::string::npos && !ParseInt(value.substr(eq + 1), host.second)) {
        error = "--host " + value + ": the Enable value after '=' must be an integer";
        return false;
    }
    if (host.first.empty()) {
        error = "--host needs a GUID";
        return false;
    }
    return CheckIniText("GUID " + host.first, host.first, error);
}

bool ParsePosition(const std::string& text, int pos[4], std::string& error) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        if ((comma == std::string::npos) != last ||
            !ParseInt(text.substr(start, last ? std::string::npos : comma - start), pos[i])) {
            error = "--pos must be four integers L,T,R,B";
            return false;
        }
        start = comma + 1;
    }
    return true;
}

}  // namespace

int RunWriteMonitor(const std::vector<std::string>& words) {
    CCallerArgs args;
    if (!args.Parse(words, {{"data", true, false},
                            {"instance", true, false},
                            {"name", true, false},
                            {"pos", true, false},
                            {"host", true, true},
                            {"hosts-from", true, false},
                            {"quiet", false, false}})) {
        std::cerr << kCmd << args.Error() << "\n";
        return kCallerExitUsage;
    }
    std::string error;
    std::string dataFolder = args.Get("data");
    if (!CheckDataFolder(dataFolder, error)) {
        std::cerr << kCmd << error << "\n";
        return dataFolder.empty() ? kCallerExitUsage : kCallerExitFailure;
    }
    const std::string instance = args.Get("instance");
    if (instance.empty() || !args.Has("instance")) {
        std::cerr << kCmd << "the instance name is missing (--instance NAME)\n";
        return kCallerExitUsage;
    }
    // The name becomes part of a file name: it must not lead out of the data folder.
    if (instance.find('/') != std::string::npos) {
        std::cerr << kCmd << "the instance name must not contain '/'\n";
        return kCallerExitUsage;
    }
    const std::string name = args.Get("name");
    if (!CheckIniText("--name", name, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }
    int pos[4] = {0, 0, 0, 0};
    if (args.Has("pos") && !ParsePosition(args.Get("pos"), pos, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }

    std::vector<std::pair<std::string, int>> hosts;
    if (args.Has("hosts-from")) {
        std::string text;
        Json::Value root;
        if (!ReadWholeInput(args.Get("hosts-from"), kHostListMaxFileSize, text, error) ||
            !ParseHostListJson(text, root, error)) {
            std::cerr << kCmd << "--hosts-from: " << error << "\n";
            return kCallerExitFailure;
        }
        for (const Json::Value& h : root["HostList"]) {
            if (h.isObject() && h["HostGUID"].isString() && !h["HostGUID"].asString().empty())
                hosts.emplace_back(h["HostGUID"].asString(), 1);
        }
    }
    for (const std::string& value : args.GetAll("host")) {
        std::pair<std::string, int> host;
        if (!ParseHostOption(value, host, error)) {
            std::cerr << kCmd << error << "\n";
            return kCallerExitUsage;
        }
        hosts.push_back(host);
    }
    for (const auto& h : hosts) {
        kyl::GUID guid;
        if (!CheckIniText("GUID " + h.first, h.first, error)) {
            std::cerr << kCmd << error << "\n";
            return kCallerExitFailure;
        }
        if (!args.Has("quiet") && !kyl::GuidFromString(h.first, guid))
            std::cerr << "warning: " << h.first << " is not a GUID text; no host will match it\n";
    }

    // Built fresh in a scratch file and renamed into place: a reader never sees it half
    // done, and sections of an earlier, longer list do not linger.
    const std::string path = MonitorStateFilePath(dataFolder, instance);
    const std::string scratch = path + ".new-" + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    bool ok = true;
    const auto put = [&](const std::string& section, const char* key, const std::string& value) {
        ok = ok && kyl::WritePrivateProfileString(section.c_str(), key, value.c_str(), scratch.c_str());
    };
    put("Monitor", "Num", std::to_string(hosts.size()));
    put("Monitor", "Name", name);
    const char* posKeys[4] = {"PosL", "PosT", "PosR", "PosB"};
    for (int i = 0; i < 4; ++i) put("Monitor", posKeys[i], std::to_string(pos[i]));
    for (size_t i = 0; i < hosts.size(); ++i) {
        put(std::to_string(i), "GUID", hosts[i].first);
        put(std::to_string(i), "Enable", std::to_string(hosts[i].second));
    }
    if (!ok || ::rename(scratch.c_str(), path.c_str()) != 0) {
        ::unlink(scratch.c_str());
        std::cerr << kCmd << "cannot write " << path << "\n";
        return kCallerExitFailure;
    }
    if (!args.Has("quiet")) std::cout << "wrote " << path << " (" << hosts.size() << " hosts)\n";
    return kCallerExitOk;
}
