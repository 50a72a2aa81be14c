/*
 * Builds the argument list that starts a live-view child and, on the child's side, turns such a
 * list back into a CHILDARGS. The building functions put each value directly behind its switch,
 * with the window numbers in hex, and ParseChildArguments walks the list once, using ParseNumber
 * for the numeric values. Nothing is kept between calls. A change to a switch or a number format
 * has to be made on both sides.
 */
#include "abi/lumbox/LumboxCommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace lumbox {

namespace {

// Gives lower-case hex without prefix or leading zeros: 0x000a0b0c becomes "a0b0c" and 0 becomes
// "0".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

bool ParseNumber(const std::string& text, int base, uint32_t& out) {
    if (text.empty() || text.size() > (base == 16 ? 8u : 10u)) return false;
    // Digits only: strtoul alone would also take blanks, a sign or a "0x".
    for (const char c : text)
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                       : !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    // Ten decimal digits can reach 9999999999, beyond 32 bits, so the length limit alone does not
    // prove that the value fits. out is set only once the checks have passed.
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

std::vector<std::string> ChildArguments(int index, uint32_t ownerWnd, uint32_t parentWnd,
                                        const std::string& dataFolder, const std::string& program) {
    return {program, "/N" + std::to_string(index), "/H" + Hex(ownerWnd), "/P" + Hex(parentWnd),
            "/F" + dataFolder};
}

std::string ChildCommandText(int index, uint32_t ownerWnd, uint32_t parentWnd, const std::string& dataFolder) {
    return std::string("Lumbox /N") + std::to_string(index) + " /H" + Hex(ownerWnd) + " /P" + Hex(parentWnd) +
           " /F" + dataFolder;
}

std::optional<CHILDARGS> ParseChildArguments(const std::vector<std::string>& args, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CHILDARGS> {
        if (error) *error = why;
        return std::nullopt;
    };
    CHILDARGS out;
    bool haveN = false, haveH = false, haveP = false, haveF = false;
    // Starts at 1 because args[0] is the program name.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '/') return fail("unexpected argument: " + a);
        // A switch alone is refused rather than taking the next argument as its value, so a
        // folder is never read as a switch nor a switch as a folder.
        if (a.size() == 2) return fail(std::string("missing value for /") + a[1]);
        // Clearing bit 0x20 turns an ASCII lower-case letter into its capital: 'n' (0x6E) becomes
        // 'N' (0x4E), so /n1 and /N1 are the same switch and count as a repeat of each other.
        const char sw = static_cast<char>(a[1] & ~0x20);
        const std::string value = a.substr(2);
        bool* seen = sw == 'N'   ? &haveN
                     : sw == 'H' ? &haveH
                     : sw == 'P' ? &haveP
                     : sw == 'F' ? &haveF
                                 : nullptr;
        if (seen && *seen) return fail("repeated switch: " + a.substr(0, 2));
        uint32_t n = 0;
        switch (sw) {
            case 'N':
                if (!ParseNumber(value, 10, n) || n > 1) return fail("bad index: " + value);
                out.index = static_cast<int>(n);
                haveN = true;
                break;
            case 'H':
                if (!ParseNumber(value, 16, n)) return fail("bad owner window: " + value);
                out.ownerWnd = n;
                haveH = true;
                break;
            case 'P':
                if (!ParseNumber(value, 16, n)) return fail("bad parent window: " + value);
                out.parentWnd = n;
                haveP = true;
                break;
            case 'F':
                out.dataFolder = value;
                // value has at least one character here, since "/F" alone was refused above, so
                // back() is valid. The added slash lets file names be appended directly.
                if (out.dataFolder.back() != '/') out.dataFolder += '/';
                haveF = true;
                break;
            default: return fail("unknown switch: " + a);
        }
    }
    // /P may be left out; parentWnd then stays 0.
    if (!haveN || !haveH || !haveF)
        return fail("usage: lumbox /N<index> /H<owner> /P<parent> /F<data folder>/");
    return out;
}

}  // namespace lumbox
