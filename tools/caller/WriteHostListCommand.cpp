// kylma-caller write-hostlist: the encrypted host list file "KylMgrAssistant.rec".
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"

#include "session/HostListFile.h"

#include <iostream>

// Reads, checks, warns and then writes. Each step that can fail returns before WriteHostListFile,
// so rejected input does not replace a host list file already there.
int RunWriteHostList(const std::vector<std::string>& words) {
    CCallerArgs args;
    if (!args.Parse(words, {{"data", true, false}, {"in", true, false}, {"quiet", false, false}})) {
        std::cerr << "kylma-caller write-hostlist: " << args.Error() << "\n";
        return kCallerExitUsage;
    }
    std::string dataFolder = args.Get("data");
    std::string error;
    if (!CheckDataFolder(dataFolder, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return dataFolder.empty() ? kCallerExitUsage : kCallerExitFailure;
    }

    std::string text;
    const std::string input = args.Get("in", "-");
    // The text may be at most one block shorter than the file limit, so that it still fits
    // kHostListMaxFileSize after growing by up to a block when encrypted.
    if (!ReadWholeInput(input, kHostListMaxFileSize - kHostListBlockSize, text, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    // The parsed tree serves the warnings and the host count. What gets written is text, not a new
    // serialisation of root.
    Json::Value root;
    if (!ParseHostListText(text, root, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    if (!args.Has("quiet"))
        for (const std::string& w : HostListWarnings(root)) std::cerr << "warning: " << w << "\n";

    size_t bytes = 0;
    if (!WriteHostListFile(dataFolder, text, bytes, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    const std::string path = dataFolder + kHostListFileName;
    // On a non-const value operator[] adds a null member when HostList is absent; isArray is then
    // false and the count shown is 0. The file has been written by this point, so the addition
    // does not reach it.
    const Json::Value& hosts = root["HostList"];
    if (!args.Has("quiet"))
        std::cout << "wrote " << path << " (" << (hosts.isArray() ? hosts.size() : 0) << " hosts, " << bytes
                  << " bytes)\n";
    return kCallerExitOk;
}
