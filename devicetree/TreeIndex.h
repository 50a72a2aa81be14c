#pragma once
// The window thread's own record of the tree as the edits built it: each node's kind, name,
// stable key, children in tree order and what it shows (text, image, door flags, host state,
// whether its status is stale), with the counts kept as the edits arrive, so drawing,
// searching, the problems filter and a host's alarm count never walk the tree's rows nor take
// the model's lock. The tree's items hold no text: they show the index's. Plain C++; one
// thread (the window thread) owns an index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "devicetree/TreeEdits.h"
#include "devicetree/TreeNodeKey.h"
#include "devicetree/TreeTextPool.h"

struct TREEINDEXNODE {
    uint64_t id = 0;
    uint64_t parent = 0;
    int kind = 0;
    TREENODEKEY key;
    std::vector<uint64_t> children;
    int image = 0;
    DOORFLAGS flags;
    bool problem = false;
    bool stale = false;  // devices: the last status is older than the connection
    HOSTNODESTATE hostState = HOSTNODESTATE::none;
    int alarmDoorsBelow = 0;  // doors in alarm in the subtree, the node itself included

    // The display name (no status text), the name as the search compares it, and the row's
    // whole text (the name and its status in brackets) as the tree shows it.
    const std::string& Name() const { return *name; }
    const std::string& Folded() const { return *folded; }
    const std::string& Text() const { return *text; }

    // The index's pool holds these: nodes showing the same text share one copy.
    const std::string* name = CTreeTextPool::Empty();
    const std::string* folded = CTreeTextPool::Empty();
    const std::string* text = CTreeTextPool::Empty();
};

class CTreeIndex {
public:
    // Mirrors one edit, in the order the model made them. An edit for a node the index does
    // not hold changes nothing (as in the tree).
    void Apply(const TREEEDIT& edit);
    void Clear();

    const TREEINDEXNODE* Find(uint64_t id) const;
    // The node with this key; 0 when none.
    uint64_t FindByKey(const TREENODEKEY& key) const;
    const std::vector<uint64_t>& Roots() const { return m_roots; }
    size_t HostCount() const { return m_roots.size(); }
    size_t Size() const { return m_nodes.size(); }
    // Distinct texts the nodes hold (names, their folded forms and row texts), each once.
    size_t TextsHeld() const { return m_texts.Size(); }
    // The nodes that are problems now (TreeProblem_IsProblem).
    const std::unordered_set<uint64_t>& Problems() const { return m_problems; }
    // Grows whenever a node becomes or stops being a problem, or a problem node comes or goes.
    uint64_t ProblemsVersion() const { return m_problemsVersion; }
    // A host's alarm count: the doors in alarm below it, and one when the host itself is down.
    int HostAlarmCount(uint64_t hostId) const;
    // Calls fn(node) for every node in tree order (depth first, siblings in insert order);
    // fn returns false to stop.
    template <class Fn>
    void Walk(Fn&& fn) const {
        std::vector<uint64_t> stack(m_roots.rbegin(), m_roots.rend());
        while (!stack.empty()) {
            const uint64_t id = stack.back();
            stack.pop_back();
            auto it = m_nodes.find(id);
            if (it == m_nodes.end()) continue;
            if (!fn(it->second)) return;
            const auto& c = it->second.children;
            stack.insert(stack.end(), c.rbegin(), c.rend());
        }
    }

private:
    void Insert(const TREEEDIT& e);
    void Erase(uint64_t id);  // the node and its subtree; the parent's list is left to the caller
    void Reassess(TREEINDEXNODE& node);
    void AddAlarmDoors(uint64_t from, int delta);
    void SetName(TREEINDEXNODE& node, const std::string& name);
    void SetText(TREEINDEXNODE& node, const std::string& text);
    void ReleaseTexts(TREEINDEXNODE& node);
    void ForgetKey(const TREEINDEXNODE& node);

    CTreeTextPool m_texts;  // declared first: the nodes' texts point into it
    std::unordered_map<uint64_t, TREEINDEXNODE> m_nodes;
    // The nodes by their key's hash, the key itself read from the node: a copy of every key
    // here cost more than the rest of the node.
    std::unordered_multimap<size_t, uint64_t> m_byKey;
    std::vector<uint64_t> m_roots;
    std::unordered_set<uint64_t> m_problems;
    uint64_t m_problemsVersion = 0;
};
