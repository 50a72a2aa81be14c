#pragma once
// The subcommands of kylma-caller. Each takes the words after its name and returns the
// process exit status; on kCallerExitUsage main prints the command's usage text.
#include <string>
#include <vector>

inline constexpr int kCallerExitOk = 0;
inline constexpr int kCallerExitFailure = 1;
inline constexpr int kCallerExitUsage = 2;

struct CALLERCOMMAND {
    const char* name;
    const char* summary;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

int RunWriteHostList(const std::vector<std::string>& args);
int RunWriteMonitor(const std::vector<std::string>& args);
int RunLaunch(const std::vector<std::string>& args);
int RunWriteRights(const std::vector<std::string>& args);
