/*
 * Replays the model's edits into a map of nodes linked by ids and keeps the derived data in step.
 * Apply dispatches each edit; changes to image, flags or host state go through Reassess, which
 * maintains the problem set and its version, and door alarms are added up along the parent chain.
 * Deletions correct the ancestors' counts first, then Erase drops the nodes with their keys and
 * pooled texts. Edits must arrive in the model's order, since an insert needs its parent present.
 */
#include "devicetree/TreeIndex.h"

#include <algorithm>

#include "devicetree/DeviceStatus.h"
#include "devicetree/TreeProblems.h"
#include "devicetree/TreeSearch.h"

void CTreeIndex::Clear() {
    if (!m_problems.empty()) ++m_problemsVersion;
    // The nodes hold pooled texts by plain pointer, so these must be released before the nodes go.
    for (auto& [id, node] : m_nodes) ReleaseTexts(node);
    m_nodes.clear();
    m_byKey.clear();
    m_roots.clear();
    m_problems.clear();
}

const TREEINDEXNODE* CTreeIndex::Find(uint64_t id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

uint64_t CTreeIndex::FindByKey(const TREENODEKEY& key) const {
    const auto [first, last] = m_byKey.equal_range(TREENODEKEYHASH()(key));
    // Different keys can share a hash, so the full key is compared on the node. Zero can mean none
    // because it is also the parent id of a root.
    for (auto it = first; it != last; ++it)
        if (const TREEINDEXNODE* n = Find(it->second); n && n->key == key) return it->second;
    return 0;
}

void CTreeIndex::ForgetKey(const TREEINDEXNODE& node) {
    const auto [first, last] = m_byKey.equal_range(TREENODEKEYHASH()(node.key));
    for (auto it = first; it != last; ++it)
        if (it->second == node.id) {
            m_byKey.erase(it);
            return;
        }
}

int CTreeIndex::HostAlarmCount(uint64_t hostId) const {
    const TREEINDEXNODE* n = Find(hostId);
    if (!n) return 0;
    // Two doors in alarm below a host that is lost give 3.
    return n->alarmDoorsBelow + (TreeProblem_HostDown(n->hostState) ? 1 : 0);
}

void CTreeIndex::Reassess(TREEINDEXNODE& node) {
    const bool problem = TreeProblem_IsProblem(node.kind, node.image, node.flags, node.hostState);
    // Returning early keeps the version still when nothing changed, so a reader can compare
    // versions to see whether the set is out of date.
    if (problem == node.problem) return;
    node.problem = problem;
    if (problem)
        m_problems.insert(node.id);
    else
        m_problems.erase(node.id);
    ++m_problemsVersion;
}

void CTreeIndex::AddAlarmDoors(uint64_t from, int delta) {
    if (delta == 0) return;
    // Climbs from the given node, itself included, to the root. A door going into alarm adds 1 to
    // itself, its controller, the list and the host.
    for (uint64_t id = from; id != 0;) {
        auto it = m_nodes.find(id);
        if (it == m_nodes.end()) return;
        it->second.alarmDoorsBelow += delta;
        id = it->second.parent;
    }
}

void CTreeIndex::SetName(TREEINDEXNODE& node, const std::string& name) {
    // The new texts are held before the old ones are released, so a text that stays the same is
    // never without a holder in between.
    const std::string* held = m_texts.Hold(name);
    const std::string* folded = m_texts.Hold(TreeSearch_Fold(name));
    m_texts.Release(node.name);
    m_texts.Release(node.folded);
    node.name = held;
    node.folded = folded;
}

void CTreeIndex::SetText(TREEINDEXNODE& node, const std::string& text) {
    const std::string* held = m_texts.Hold(text);
    m_texts.Release(node.text);
    node.text = held;
}

void CTreeIndex::ReleaseTexts(TREEINDEXNODE& node) {
    m_texts.Release(node.name);
    m_texts.Release(node.folded);
    m_texts.Release(node.text);
    node.name = node.folded = node.text = CTreeTextPool::Empty();
}

void CTreeIndex::Insert(const TREEEDIT& e) {
    if (m_nodes.count(e.id)) return;
    TREEINDEXNODE* parent = nullptr;
    if (e.parent != 0) {
        auto it = m_nodes.find(e.parent);
        if (it == m_nodes.end()) return;  // as in the tree: its parent went in an earlier edit
        parent = &it->second;
    }
    (parent ? parent->children : m_roots).push_back(e.id);
    TREEINDEXNODE& n = m_nodes[e.id];
    n.id = e.id;
    n.parent = e.parent;
    n.kind = e.kind;
    n.key = e.key;
    SetName(n, e.name);
    SetText(n, e.text);
    // Flags and host state start at their defaults, so a new node adds nothing to the alarm
    // counts; later edits do that.
    n.image = e.image;
    // A later node with the same key stands for it from now on.
    if (const uint64_t before = FindByKey(e.key)) ForgetKey(m_nodes.at(before));
    m_byKey.emplace(TREENODEKEYHASH()(e.key), e.id);
    // Needed already here: a device can be inserted with its not-connected image and is then a
    // problem at once.
    Reassess(n);
}

void CTreeIndex::Erase(uint64_t id) {
    std::vector<uint64_t> stack{id};
    while (!stack.empty()) {
        const uint64_t cur = stack.back();
        stack.pop_back();
        auto it = m_nodes.find(cur);
        if (it == m_nodes.end()) continue;
        // The children are copied to the stack before the node is erased, as erasing destroys its
        // list.
        stack.insert(stack.end(), it->second.children.begin(), it->second.children.end());
        if (it->second.problem) {
            m_problems.erase(cur);
            ++m_problemsVersion;
        }
        ForgetKey(it->second);
        ReleaseTexts(it->second);
        m_nodes.erase(it);
    }
}

void CTreeIndex::Apply(const TREEEDIT& e) {
    if (e.op == TREEEDIT::Op::insert) {
        Insert(e);
        return;
    }
    auto it = m_nodes.find(e.id);
    if (it == m_nodes.end()) return;
    TREEINDEXNODE& n = it->second;
    switch (e.op) {
        case TREEEDIT::Op::deleteSubtree: {
            const uint64_t parent = n.parent;
            // The subtree's count includes the node itself, so the ancestors lose it all in one
            // step. It must be read before Erase removes the node.
            AddAlarmDoors(parent, -n.alarmDoorsBelow);
            if (parent == 0) {
                std::erase(m_roots, e.id);
            } else if (auto p = m_nodes.find(parent); p != m_nodes.end()) {
                std::erase(p->second.children, e.id);
            }
            Erase(e.id);
            break;
        }
        case TREEEDIT::Op::deleteChildren: {
            // The list is moved out so that the node, which stays, has no children left while they
            // are erased.
            std::vector<uint64_t> children = std::move(n.children);
            n.children.clear();
            int doors = 0;
            for (uint64_t c : children)
                if (const TREEINDEXNODE* cn = Find(c)) doors += cn->alarmDoorsBelow;
            // Starts at the node itself, unlike deleteSubtree, because this node survives and its
            // own count must drop too.
            AddAlarmDoors(e.id, -doors);
            for (uint64_t c : children) Erase(c);
            break;
        }
        case TREEEDIT::Op::setImage:
            n.image = e.image;
            Reassess(n);
            break;
        case TREEEDIT::Op::setDoorFlags: {
            // Read before the flags are overwritten. Only a change between in alarm and not in
            // alarm moves the counts: a second flag on a door already in alarm adds nothing.
            const bool was = DoorInAlarm(n.flags);
            n.flags = e.flags;
            const bool now = DoorInAlarm(n.flags);
            Reassess(n);
            if (was != now) AddAlarmDoors(e.id, now ? 1 : -1);
            break;
        }
        case TREEEDIT::Op::setHostState:
            n.hostState = e.hostState;
            Reassess(n);
            break;
        case TREEEDIT::Op::setText:
            SetText(n, e.text);
            // An empty name means that only the status text changed, so the search name is kept.
            if (!e.name.empty()) SetName(n, e.name);
            break;
        case TREEEDIT::Op::setStale: n.stale = e.stale; break;
        case TREEEDIT::Op::insert: break;
    }
}
