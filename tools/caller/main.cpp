// kylma-caller: stands in for the calling application. It writes the files the program
// reads at start, starts the program and exchanges the caller messages with it.
#include "tools/caller/CallerCommands.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// One row per command: the name to match, the summary for the overview, the full usage text and
// the function to run. FindCommand, PrintOverview and main work from this table alone, so a new
// command needs a row here and its Run function. Row order is the order in the overview. The usage
// texts repeat defaults and file names that the command code sets elsewhere, such as Desk1 for
// write-rights, so both must be changed together.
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
    {"write-rights", "write the rights file of the logged-in operator",
     "usage: kylma-caller write-rights --data DIR [--instance NAME] [--rights LIST]\n"
     "                                 [--user GUID]\n"
     "\n"
     "Writes DIR/Rights-NAME.txt (mode 0600; NAME defaults to Desk1), which the program's rights\n"
     "module reads: the operator's GUID (default 4B594C41-0000-4000-8000-000000000001) and the\n"
     "rights they hold. LIST is all (the default: 22 close the assistant, 23 send device\n"
     "operations), none, or right numbers separated by commas. Prints the file's path.\n",
     RunWriteRights},
    {"launch", "start the program as its caller and exchange the caller messages",
     "usage: kylma-caller launch --data DIR [--instance NAME] [--hosts FILE] [--name TITLE]\n"
     "                           [--pos L,T,R,B] [--style N] [--program PATH]\n"
     "                           [--handle HEX] [--log FILE] [--rights LIST]\n"
     "                           [--user GUID] [-- ARGS...]\n"
     "\n"
     "Creates DIR if needed. With --hosts, writes DIR/KylMgrAssistant.rec from that host list\n"
     "JSON file and DIR/Monitor-NAME.ini naming every HostGUID of it (with --name and --pos);\n"
     "without it, only the keys --name and --pos give are changed. Copies the shipped language\n"
     "file into DIR when DIR/KylMgrAssistant.xml is missing. With --rights or --user, or when\n"
     "it does not exist yet, writes the rights file DIR/Rights-NAME.txt as write-rights does\n"
     "(by default every right: the demo's operator may close the program and send operations)\n"
     "and hands its path to the program in KYLMA_RIGHTS_FILE. Then opens its own copy-data\n"
     "endpoint under HANDLE (default 0x40000000 | pid) and starts\n"
     "\n"
     "  PROGRAM /H HANDLE /D NAME /F DIR/ [/T N] [ARGS...]\n"
     "\n"
     "PROGRAM defaults to kylmgrassistant beside kylma-caller, then ../../app/ from there (the\n"
     "build tree), then PATH. NAME defaults to Desk1. The program's standard output and error\n"
     "go to --log FILE, else to this tool's standard error.\n"
     "\n"
     "Standard output: one JSON object per line, event \"started\", \"record\" (every caller\n"
     "record received), \"sent\", \"status\", \"error\" and last \"exited\".\n"
     "Commands on standard input, one per line, once the program has sent a record:\n"
     "  show | hide               show or hide the window\n"
     "  reload [HOSTS.json]       (rewrite both host files first) reload the host list\n"
     "  title [TEXT]              (rewrite the monitor file's Name first) re-read the title\n"
     "  exit                      close the program\n"
     "  status                    print the program's window, pid and whether it runs\n"
     "End of input leaves the program running. SIGINT or SIGTERM sends exit and kills the\n"
     "program after 5 s. Exit status: the program's (128 + signal when it was killed), 1 when\n"
     "it could not be started, 2 on a usage error.\n",
     RunLaunch},
};

// Matches the whole name exactly, case included; abbreviations are not accepted. The pointer
// refers to the static table and stays valid for the life of the program; null means no such
// command.
const CALLERCOMMAND* FindCommand(const std::string& name) {
    for (const CALLERCOMMAND& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// The stream is a parameter because the same text is an answer on standard output when help was
// asked for, and part of an error on standard error otherwise.
void PrintOverview(std::ostream& out) {
    out << "usage: kylma-caller COMMAND [OPTIONS]\n"
           "       kylma-caller help [COMMAND]\n"
           "\n"
           "Stands in for the application that calls KylMgrAssistant.\n"
           "\n"
           "commands:\n";
    for (const CALLERCOMMAND& c : kCommands) {
        std::string name = c.name;
        // Pads the name so the summaries line up: "launch" gets 10 spaces and "write-hostlist" 2.
        // A name of 16 characters would touch its summary and a longer one would be cut, so the
        // width has to grow with such a name.
        name.resize(16, ' ');
        out << "  " << name << c.summary << "\n";
    }
}

}  // namespace

// Picks the command from the first word and hands it the rest. The command's return value becomes
// the exit status of the process, and kCallerExitUsage makes main add the usage text.
int main(int argc, char** argv) {
    // Leaves out the program name. With argc 0 there is none to leave out, and starting at argv +
    // 1 would put the beginning of the range behind its end.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.empty()) {
        PrintOverview(std::cerr);
        return kCallerExitUsage;
    }
    const std::string first = words[0];
    // Handled before the table lookup, so a command called "help" could not be reached. Words
    // after the second are ignored: "help launch now" prints the usage of launch.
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
        // The overview follows the message so that the valid names are in view; both go to
        // standard error, which keeps standard output free for results.
        std::cerr << "kylma-caller: unknown command '" << first << "'\n\n";
        PrintOverview(std::cerr);
        return kCallerExitUsage;
    }
    // Removes the command name, so "write-rights --data D" reaches RunWriteRights as the two words
    // "--data" and "D".
    words.erase(words.begin());
    // Looks through all remaining words before the command runs, so asking for help writes no file
    // and starts no program, whatever other options are given.
    for (const std::string& w : words) {
        if (w == "--help" || w == "-h") {
            std::cout << command->usage;
            return kCallerExitOk;
        }
    }
    const int status = command->run(words);
    // The write commands have printed the reason for a usage error by now; the empty line sets the
    // usage text apart from it. Failures of other kinds get no usage text, since the command line
    // was not at fault.
    if (status == kCallerExitUsage) std::cerr << "\n" << command->usage;
    return status;
}
