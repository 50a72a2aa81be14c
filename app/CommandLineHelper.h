#pragma once
// The program's command line: every token in order, and the switch rules read from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One command-line token.
struct CMDARG {
    std::string text;   // the token without its leading "/" or "-"
    bool flag = false;  // the token began with "/" or "-"
    std::string raw;    // the token exactly as given (absolute paths begin with "/")
};

// Records every token, flag or not, in command-line order; interprets none of them itself.
class CCommandLineHelper {
public:
    // Feeds argv[1] .. argv[argc-1] to ParseParam.
    void ParseCommandLine(int argc, const char* const* argv);
    // The per-token handler: splits off a leading "/" or "-" and appends the token.
    void ParseParam(const char* token);

    const std::vector<CMDARG>& GetArgs() const { return m_args; }

    // Switches are case-sensitive. The value of a switch is the token after its first
    // occurrence that has a following token; an occurrence in last position is ignored.
    // GetSwitchValue gives that token's text (leading "/" or "-" removed),
    // GetSwitchRawValue the token as given.
    bool GetSwitchValue(const char* name, std::string& value) const;
    bool GetSwitchRawValue(const char* name, std::string& value) const;
    // Presence only, in any position.
    bool HasSwitch(const char* name) const;
    // A token given exactly as raw (for example "--help").
    bool HasRawToken(const char* raw) const;

private:
    const CMDARG* FindValueToken(const char* name) const;

    std::vector<CMDARG> m_args;
};

// The start-up values of the program's switches.
struct KYLCOMMANDLINEVALUES {
    std::string instanceName;  // "D", cut to kInstanceNameMax bytes; default empty
    std::string dataFolder;    // "F", the token exactly as given; default empty
    int styleNumber = 1;       // "T", decimal
    uint32_t callerWnd = 0;    // "H", hexadecimal; 0 ends the program
    bool foldersOnly = false;  // "G": prepare the folders and end
    bool help = false;         // "--help": print the usage text and end
};
KYLCOMMANDLINEVALUES ReadCommandLineValues(const CCommandLineHelper& commandLine);

// Base-10 conversion that stops at the first non-digit (optional sign, leading blanks);
// text that does not parse gives 0; values beyond int saturate.
int ParseDecimalArg(const std::string& text);
// Base-16 conversion that stops at the first non-hex character, optional "0x" prefix;
// text that does not parse gives 0; values beyond 32 bits saturate at 0xFFFFFFFF.
uint32_t ParseHexArg(const std::string& text);

// The instance name fills 260-byte fields (259 bytes and the terminator) wherever it is
// copied. The cut never splits a UTF-8 sequence.
constexpr size_t kInstanceNameMax = 259;
std::string CutInstanceName(const std::string& name);
// Copies the cut name into a field of fieldSize bytes (zero-filled, always terminated).
void CopyInstanceName(char* field, size_t fieldSize, const std::string& name);
