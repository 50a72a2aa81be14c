#pragma once
// The operator's expanded branches and selected node, kept by what the nodes stand for, so a
// reconnect or a device-list rebuild (which makes every node anew) gives them back. Plain C++;
// the window thread owns it.
#include <optional>
#include <unordered_set>

#include "devicetree/TreeIndex.h"
#include "devicetree/TreeNodeKey.h"

class CTreeExpansion {
public:
    void SetExpanded(const TREENODEKEY& key, bool expanded);
    bool IsExpanded(const TREENODEKEY& key) const { return m_expanded.count(key) != 0; }
    size_t ExpandedCount() const { return m_expanded.size(); }

    void SetSelected(const TREENODEKEY& key) { m_selected = key; }
    void ClearSelected() { m_selected.reset(); }
    const std::optional<TREENODEKEY>& Selected() const { return m_selected; }

    // Forgets what names no node of the index any longer: called once the edits of a change
    // are all applied, so a node deleted and made again by the same rebuild is kept.
    void Prune(const CTreeIndex& index);

private:
    std::unordered_set<TREENODEKEY, TREENODEKEYHASH> m_expanded;
    std::optional<TREENODEKEY> m_selected;
};
