// kylma-caller write-monitor: the monitor state file "Monitor-<instance>.ini".
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"

#include "platform/Guid.h"
#include "session/HostListFile.h"

#include <iostream>
#include <utility>

namespace {

const char* const kCmd = "kylma-caller write-monitor: ";

// Splits at the first '=': "G=0" gives the pair (G, 0) and a bare "G" gives (G, 1), as substr up
// to npos takes the whole text. "=0" is refused because nothing stands before the sign. On failure
// host may be partly filled, so the caller must not use it.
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
    // Tests whether the text can stand in an ini file, not whether it is a GUID; a wrong GUID form
    // leads to a mere warning in RunWriteMonitor.
    return CheckIniText("GUID " + host.first, host.first, error);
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
    // There is no default instance here, unlike in write-rights; an empty name is turned down just
    // like an absent option.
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
    MONITORSTATE state;
    state.name = name;
    // Without --pos the position keeps the value MONITORSTATE starts with.
    if (args.Has("pos") && !ParsePosition(args.Get("pos"), state.pos, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }

    // A reference, not a copy: what is added to hosts below is what WriteMonitorState later
    // receives inside state.
    std::vector<std::pair<std::string, int>>& hosts = state.hosts;
    if (args.Has("hosts-from")) {
        std::string text;
        Json::Value root;
        if (!ReadWholeInput(args.Get("hosts-from"), kHostListMaxFileSize, text, error) ||
            !ParseHostListJson(text, root, error)) {
            std::cerr << kCmd << "--hosts-from: " << error << "\n";
            return kCallerExitFailure;
        }
        // This assignment replaces the whole list, so it has to come before the --host loop or it
        // would discard those entries. A file with hosts A and B plus --host C gives A, B, C in
        // that order. Duplicates are kept.
        hosts = HostGuidsOf(root);
    }
    for (const std::string& value : args.GetAll("host")) {
        std::pair<std::string, int> host;
        if (!ParseHostOption(value, host, error)) {
            std::cerr << kCmd << error << "\n";
            return kCallerExitUsage;
        }
        hosts.push_back(host);
    }
    // The --host entries already passed this check in ParseHostOption, so a failure here comes
    // from the --hosts-from file. That is why it ends with the failure status and not the usage
    // one.
    for (const auto& h : hosts) {
        kyl::GUID guid;
        if (!CheckIniText("GUID " + h.first, h.first, error)) {
            std::cerr << kCmd << error << "\n";
            return kCallerExitFailure;
        }
        // A text that is no GUID stays in the list and is written all the same. The parsed guid is
        // not used further; the call is made for its result.
        if (!args.Has("quiet") && !kyl::GuidFromString(h.first, guid))
            std::cerr << "warning: " << h.first << " is not a GUID text; no host will match it\n";
    }

    const std::string path = MonitorStateFilePath(dataFolder, instance);
    // The option and host checks all lie before this call, so a refused command line leaves the
    // previous monitor file untouched.
    if (!WriteMonitorState(path, state, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitFailure;
    }
    if (!args.Has("quiet")) std::cout << "wrote " << path << " (" << hosts.size() << " hosts)\n";
    return kCallerExitOk;
}
