/*
 * Keeps a set of expanded keys and one optional selected key, and prunes both by looking each key
 * up in the index.
 */
#include "devicetree/TreeExpansion.h"

void CTreeExpansion::SetExpanded(const TREENODEKEY& key, bool expanded) {
    if (expanded)
        m_expanded.insert(key);
    else
        m_expanded.erase(key);
}

void CTreeExpansion::Prune(const CTreeIndex& index) {
    std::erase_if(m_expanded, [&](const TREENODEKEY& k) { return index.FindByKey(k) == 0; });
    if (m_selected && index.FindByKey(*m_selected) == 0) m_selected.reset();
}
