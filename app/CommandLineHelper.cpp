/*
 * Turns argv into a token list and reads the program's start-up values from it. ParseCommandLine
 * has to run first; it appends to m_args, which the query methods then scan without changing.
 * ReadCommandLineValues looks up each switch, converts numbers with the lenient parsers and cuts
 * the instance name to its field size. A missing switch leaves the default in place, and number
 * text without digits reads as 0 instead of failing.
 */
#include "app/CommandLineHelper.h"

#include <cctype>
#include <climits>
#include <cstring>

void CCommandLineHelper::ParseCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i]) ParseParam(argv[i]);
    }
}

void CCommandLineHelper::ParseParam(const char* token) {
    CMDARG arg;
    arg.raw = token;
    // Only one leading character is split off, so "--help" is stored with the text "-help". An
    // empty token has the terminator at token[0] and becomes an unflagged empty value.
    arg.flag = token[0] == '/' || token[0] == '-';
    arg.text = arg.flag ? std::string(token + 1) : arg.raw;
    m_args.push_back(std::move(arg));
}

const CMDARG* CCommandLineHelper::FindValueToken(const char* name) const {
    // Writing i + 1 < size() avoids the wrap that size() - 1 would give on an empty list. The
    // following token is taken even if it is a switch itself: "-D -G" gives D the value "G", and
    // HasSwitch still finds G.
    for (size_t i = 0; i + 1 < m_args.size(); ++i) {
        if (m_args[i].flag && m_args[i].text == name) return &m_args[i + 1];
    }
    return nullptr;
}

// value is left as it was on false, which is how the defaults survive in ReadCommandLineValues.
bool CCommandLineHelper::GetSwitchValue(const char* name, std::string& value) const {
    const CMDARG* arg = FindValueToken(name);
    if (!arg) return false;
    value = arg->text;
    return true;
}

bool CCommandLineHelper::GetSwitchRawValue(const char* name, std::string& value) const {
    const CMDARG* arg = FindValueToken(name);
    if (!arg) return false;
    value = arg->raw;
    return true;
}

bool CCommandLineHelper::HasSwitch(const char* name) const {
    for (const CMDARG& arg : m_args) {
        if (arg.flag && arg.text == name) return true;
    }
    return false;
}

bool CCommandLineHelper::HasRawToken(const char* raw) const {
    for (const CMDARG& arg : m_args) {
        if (arg.raw == raw) return true;
    }
    return false;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading blanks and an optional sign, as the C conversions accept them.
const char* SkipBlanksAndSign(const char* p, bool& negative) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    negative = false;
    // Only one sign is consumed, so "--5" stops at the second minus and reads as 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    return p;
}

}  // namespace

int ParseDecimalArg(const std::string& text) {
    bool negative = false;
    const char* p = SkipBlanksAndSign(text.c_str(), negative);
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps long input from overflowing. The limit is INT_MAX + 1 so
        // that "-2147483648" still reaches INT_MIN; the positive case is trimmed after the sign is
        // applied.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

uint32_t ParseHexArg(const std::string& text) {
    bool negative = false;
    const char* p = SkipBlanksAndSign(text.c_str(), negative);
    // "0x" counts as a prefix only when a hex digit follows; "0xg" reads as 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        value = value * 16 + static_cast<uint64_t>(d);
        // The flag tells a clamped value from a genuine FFFFFFFF: "-FFFFFFFF" negates to 1, while
        // "-100000000" returns 0xFFFFFFFF.
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    // Like strtoul on a 32-bit system: a minus sign negates modulo 2^32.
    return negative ? 0u - result : result;
}

std::string CutInstanceName(const std::string& name) {
    if (name.size() <= kInstanceNameMax) return name;
    // name[n] is the first byte to be dropped. If a three-byte character occupies bytes 258 to
    // 260, byte 259 is a continuation byte, so n steps back to 258 and the whole character goes.
    size_t n = kInstanceNameMax;
    // Step back over continuation bytes so the last character stays whole.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

void CopyInstanceName(char* field, size_t fieldSize, const std::string& name) {
    if (!field || fieldSize == 0) return;
    std::memset(field, 0, fieldSize);
    std::string cut = CutInstanceName(name);
    size_t n = cut.size();
    // A second cut is needed only for fields smaller than 260 bytes; cut[n] stays in range because
    // n is below cut.size() here.
    if (n > fieldSize - 1) {
        n = fieldSize - 1;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, cut.data(), n);
}

KYLCOMMANDLINEVALUES ReadCommandLineValues(const CCommandLineHelper& commandLine) {
    KYLCOMMANDLINEVALUES v;
    std::string value;
    if (commandLine.GetSwitchValue("D", value)) v.instanceName = CutInstanceName(value);
    // Absolute paths begin with "/", so the data folder is taken exactly as given.
    commandLine.GetSwitchRawValue("F", v.dataFolder);
    if (commandLine.GetSwitchValue("T", value)) v.styleNumber = ParseDecimalArg(value);
    if (commandLine.GetSwitchValue("H", value)) v.callerWnd = ParseHexArg(value);
    v.foldersOnly = commandLine.HasSwitch("G");
    // Compared in raw form, since the stored text has lost its first dash.
    v.help = commandLine.HasRawToken("--help");
    return v;
}
