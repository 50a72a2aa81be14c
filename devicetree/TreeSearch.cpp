/*
 * Finds tree nodes by name without regard to case and builds the path shown for a node. The query
 * is trimmed and folded once, then looked for as a substring in each searchable node's folded
 * name. Folding decodes only ASCII and two-byte UTF-8, so it needs no locale. The same kind filter
 * decides which names can match and which appear in a path.
 */
#include "devicetree/TreeSearch.h"

#include <algorithm>

#include "platform/TextConv.h"

namespace {

char32_t FoldCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Must come before the next range, where c | 1 would turn 0x130 into 0x131, the dotless i.
    if (c == 0x130) return U'i';
    if (c == 0x178) return 0xFF;
    // Capitals are even here: 0x100 becomes 0x101, and an odd small letter stays itself.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // Here capitals are odd, so 0x139 becomes 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c == 0x3C2) return 0x3C3;  // final sigma matches sigma
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string TreeSearch_Fold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // Only the two-byte forms can fold (everything folded lies below U+0800); longer and
        // invalid sequences are copied byte for byte.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // Bytes C3 89 give 0xC0 | 0x09 = 0xC9, which folds to 0xE9.
            const char32_t c = (char32_t(b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            kyl::AppendUtf8(out, FoldCodePoint(c));
            i += 2;
            continue;
        }
        out += static_cast<char>(b);
        ++i;
    }
    return out;
}

bool TreeSearch_Searchable(int kind) {
    switch (kind) {
        case 300:
        case 1:
        case 3:
        case 4:
        case 6:
        case 7:
        case 204:
        case 205:
        case 13: return true;
        default: return false;
    }
}

std::vector<uint64_t> TreeSearch_Find(const CTreeIndex& index, std::string_view query) {
    std::vector<uint64_t> out;
    const std::string q = TreeSearch_Fold(Trim(query));
    // An empty string is found in every name, so a blank query would match all searchable nodes.
    if (q.empty()) return out;
    index.Walk([&](const TREEINDEXNODE& n) {
        if (TreeSearch_Searchable(n.kind) && n.Folded().find(q) != std::string::npos) out.push_back(n.id);
        return true;
    });
    return out;
}

std::string TreeSearch_Path(const CTreeIndex& index, uint64_t id) {
    std::vector<const std::string*> names;
    // Climbs from the node until parent is 0 or not found, so names run leaf first and are joined
    // in reverse below. An unknown id gives an empty path.
    for (const TREEINDEXNODE* n = index.Find(id); n; n = n->parent ? index.Find(n->parent) : nullptr)
        if (TreeSearch_Searchable(n->kind)) names.push_back(&n->Name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += " \xE2\x80\xBA ";
        out += **it;
    }
    return out;
}
