// kylma-caller write-rights: the rights file of the operator the caller has logged in.
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"
#include "tools/caller/CallerRights.h"

#include <sys/stat.h>

#include <iostream>

#include "modules/privilege/RightsFile.h"

namespace {

const char* const kCmd = "kylma-caller write-rights: ";

}  // namespace

// The parts are joined without a separator, so dataFolder must already end in '/': "demo/" and
// "Desk1" give "demo/Rights-Desk1.txt".
std::string RightsFilePath(const std::string& dataFolder, const std::string& instance) {
    return dataFolder + "Rights-" + instance + ".txt";
}

// Turns the option value into the text of a small rights file and lets ParseRightsText read it:
// "all" stands for the list in kCallerAllRights and "none" for an empty list. The user line is
// there to make the text a whole file; the parsed user is dropped. The caller's set is assigned
// after a successful parse, so a bad value leaves it as it was.
bool ParseRightsOption(const std::string& value, std::set<int>& rights, std::string& error) {
    const std::string text = value == "all" ? kCallerAllRights : value == "none" ? "" : value;
    kylprivilege::RIGHTS parsed;
    // The file's own reader decides what a right list is.
    if (!kylprivilege::ParseRightsText(std::string("user=") + kCallerDemoUser + "\nrights=" + text + "\n",
                                       parsed, error)) {
        // Replaces the reader's own message, which would speak of a file the operator of this
        // command has not written.
        error = "--rights " + value + ": give all, none or right numbers (0 to 65535) separated by commas";
        return false;
    }
    rights = parsed.rights;
    return true;
}

bool WriteRightsFile(const std::string& path, const std::string& user, const std::set<int>& rights,
                     std::string& error) {
    kylprivilege::RIGHTS r;
    // The GUID is checked before the file is touched, so a bad --user leaves an existing rights
    // file in place. The normalised form in r.user is what gets written, not the text as typed.
    if (!kylprivilege::NormaliseGuidText(user, r.user)) {
        error = "--user " + user + " is not a GUID (8-4-4-4-12 hexadecimal digits)";
        return false;
    }
    r.rights = rights;
    const std::string text = kylprivilege::FormatRightsText(r);
    // Written through a new 0600 file and renamed: the module refuses a file others may read.
    if (!WriteFileAtomic(path, text.data(), text.size(), error)) return false;
    ::chmod(path.c_str(), 0600);
    return true;
}

int RunWriteRights(const std::vector<std::string>& words) {
    CCallerArgs args;
    if (!args.Parse(words, {{"data", true, false},
                            {"instance", true, false},
                            {"rights", true, false},
                            {"user", true, false}})) {
        std::cerr << kCmd << args.Error() << "\n";
        return kCallerExitUsage;
    }
    std::string error;
    std::string dataFolder = args.Get("data");
    if (!CheckDataFolder(dataFolder, error)) {
        std::cerr << kCmd << error << "\n";
        // An empty folder name counts as a usage error, for which main also prints the usage text;
        // other folder trouble is a plain failure.
        return dataFolder.empty() ? kCallerExitUsage : kCallerExitFailure;
    }
    const std::string instance = args.Get("instance", "Desk1");
    // The name goes into a file name, where a '/' would make the path point into another folder.
    if (instance.empty() || instance.find('/') != std::string::npos) {
        std::cerr << kCmd << "the instance name must be non-empty and hold no '/'\n";
        return kCallerExitUsage;
    }
    std::set<int> rights;
    if (!ParseRightsOption(args.Get("rights", "all"), rights, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }
    const std::string path = RightsFilePath(dataFolder, instance);
    if (!WriteRightsFile(path, args.Get("user", kCallerDemoUser), rights, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitFailure;
    }
    std::cout << path << "\n";
    return kCallerExitOk;
}
