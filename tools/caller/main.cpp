// kylma-caller: stands in for the calling application. It writes the files the program
// reads at start; later commands (start the program, send caller messages) join the
// table below.
#include "tools/caller/CallerCommands.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const CALLERCOMMAND kCommands[] = {
    {"write-hostlist", "write the encrypted host list file KylMgrAssistant.rec",
     "usage: kylma-caller write-hostlist --data DIR [--in FILE|-] [--quiet]\n"
     "\n"
     "Reads a host list JSON document (from FILE, or standard input when --in is '-' or\n"
     "absent), checks it and writes it encrypted to DIR/KylMgrAssistant.rec. The key pair\n"
     "comes from DIR/KylMgrAssistant.ini, section [HostList], keys Key and IV (hex), as the\n"
     "program reads it; without them the shipped pair is used.\n"
     "\n"
     "  {\"HostList\": [{\"HostGUID\": \"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\",\n"
     "                 \"HostName\": \"Main site\", \"Address\": \"10.0.0.5\",\n"
     "                 \"LoginID\": \"operator\", \"LoginPW\": \"secret\",\n"
     "                 \"wVideoPort\": 5611, \"wDataPort\": 5612, \"wVLogPort\": 5552,\n"
     "                 \"wWebPort\": 80}]}\n"
     "\n"
     "Elements the program would skip or misread are reported as warnings (--quiet hides\n"
     "them and the summary line); the file is written all the same.\n",
     RunWriteHostList},
    {"write-monitor", "write the monitor state file Monitor-<instance>.ini",
     "usage: kylma-caller write-monitor --data DIR --instance NAME [--name TITLE]\n"
     "                                  [--pos L,T,R,B] [--host GUID[=ENABLE]]...\n"
     "                                  [--hosts-from FILE] [--quiet]\n"
     "\n"
     "Writes DIR/Monitor-NAME.ini afresh: section [Monitor] with Num, Name and PosL, PosT,\n"
     "PosR, PosB (0 without --pos), and one section per host, [0] to [Num-1], with GUID and\n"
     "Enable (1 unless given). --hosts-from takes every HostGUID of a host list JSON file,\n"
     "before the --host options. Only hosts named here are loaded from the host list file.\n",
     RunWriteMonitor},
};

const CALLERCOMMAND* FindCommand(const std::string& name) {
    for (const CALLERCOMMAND& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

void PrintOverview(std::ostream& out) {
    out << "usage: kylma-caller COMMAND [OPTIONS]\n"
           "       kylma-caller help [COMMAND]\n"
           "\n"
           "Stands in for the application that calls KylMgrAssistant.\n"
           "\n"
           "commands:\n";
    for (const CALLERCOMMAND& c : kCommands) {
        std::string name = c.name;
        name.resize(16, ' ');
        out << "  " << name << c.summary << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.empty()) {
        PrintOverview(std::cerr);
        return kCallerExitUsage;
    }
    const std::string first = words[0];
    if (first == "help" || first == "--help" || first == "-h") {
        if (words.size() > 1) {
            const CALLERCOMMAND* c = FindCommand(words[1]);
            if (!c) {
                std::cerr << "kylma-caller: unknown command '" << words[1] << "'\n";
                return kCallerExitUsage;
            }
            std::cout << c->usage;
            return kCallerExitOk;
        }
        PrintOverview(std::cout);
        return kCallerExitOk;
    }
    const CALLERCOMMAND* command = FindCommand(first);
    if (!command) {
        std::cerr << "kylma-caller: unknown command '" << first << "'\n\n";
        PrintOverview(std::cerr);
        return kCallerExitUsage;
    }
    words.erase(words.begin());
    for (const std::string& w : words) {
        if (w == "--help" || w == "-h") {
            std::cout << command->usage;
            return kCallerExitOk;
        }
    }
    const int status = command->run(words);
    if (status == kCallerExitUsage) std::cerr << "\n" << command->usage;
    return status;
}
