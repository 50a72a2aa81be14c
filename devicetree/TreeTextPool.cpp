/*
 * Keeps one counted entry per distinct text; Hold and Release must be paired.
 */
#include "devicetree/TreeTextPool.h"

namespace {

const std::string kEmpty;

}  // namespace

const std::string* CTreeTextPool::Empty() { return &kEmpty; }

const std::string* CTreeTextPool::Hold(std::string_view text) {
    if (text.empty()) return &kEmpty;
    auto it = m_texts.find(text);
    if (it == m_texts.end()) it = m_texts.insert(ENTRY{std::string(text)}).first;
    // Set elements are const, but holds is mutable and outside the hash, so counting never
    // misplaces an entry.
    ++it->holds;
    return &it->text;
}

void CTreeTextPool::Release(const std::string* text) {
    if (!text || text->empty()) return;
    auto it = m_texts.find(std::string_view(*text));
    // A text this pool never gave out changes nothing.
    if (it == m_texts.end() || &it->text != text) return;
    if (--it->holds == 0) m_texts.erase(it);
}
