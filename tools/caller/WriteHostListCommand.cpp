// kylma-caller write-hostlist: the encrypted host list file "KylMgrAssistant.rec".
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"

#include "session/HostListCipher.h"
#include "session/HostListFile.h"
#include "session/HostListKey.h"

#include <iostream>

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
    if (!ReadWholeInput(input, kHostListMaxFileSize - kHostListBlockSize, text, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    if (text.find('\0') != std::string::npos) {
        std::cerr << "kylma-caller write-hostlist: the input contains a zero byte, which would end the text "
                     "early\n";
        return kCallerExitFailure;
    }
    Json::Value root;
    if (!ParseHostListJson(text, root, error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    if (!args.Has("quiet"))
        for (const std::string& w : HostListWarnings(root)) std::cerr << "warning: " << w << "\n";

    // The same settings the program reads, so both sides agree on the key pair.
    KYLHOSTLISTKEY key;
    if (!HostListKey_Load(dataFolder + kSettingsFileName, key, &error)) {
        std::cerr << "kylma-caller write-hostlist: " << dataFolder << kSettingsFileName << ": " << error
                  << "\n";
        return kCallerExitFailure;
    }
    std::vector<uint8_t> cipher;
    if (!HostListFile_Encrypt(text, key, cipher, &error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    const std::string path = dataFolder + kHostListFileName;
    if (!WriteFileAtomic(path, cipher.data(), cipher.size(), error)) {
        std::cerr << "kylma-caller write-hostlist: " << error << "\n";
        return kCallerExitFailure;
    }
    const Json::Value& hosts = root["HostList"];
    if (!args.Has("quiet"))
        std::cout << "wrote " << path << " (" << (hosts.isArray() ? hosts.size() : 0) << " hosts, "
                  << cipher.size() << " bytes)\n";
    return kCallerExitOk;
}
