/*
 * Texts live in a map by file name, while a deque keeps the order of first insertion and decides
 * what is evicted; the list overload feeds the single-name one.
 */
#include "session/SnapshotTitles.h"

void CSnapshotTitles::Remember(const KYLLOGLIST& logs) {
    auto both = [this](const auto& list) {
        for (const auto& log : list) {
            Remember(log.log_snapshot1, log.log_msg);
            Remember(log.log_snapshot2, log.log_msg);
        }
    };
    both(logs.access);
    both(logs.alarm);
    both(logs.event);
    both(logs.iobox);
    both(logs.lpr);
    for (const KYLLPRLOG& log : logs.lpr) {
        for (const std::string* name : {&log.log_snapshot3, &log.log_snapshot4, &log.log_snapshot5,
                                        &log.log_snapshot6, &log.log_snapshot7})
            Remember(*name, log.log_msg);
    }
}

void CSnapshotTitles::Remember(const std::string& fileName, const std::string& text) {
    if (fileName.empty() || text.empty()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    auto [it, added] = m_texts.insert_or_assign(fileName, text);
    // A known name gets the newer text but keeps its old place. A second deque entry would let the
    // first one's eviction erase a text that is still listed. With 2048 names held, one new name
    // evicts one.
    if (!added) return;
    m_order.push_back(fileName);
    while (m_order.size() > kCapacity) {
        m_texts.erase(m_order.front());
        m_order.pop_front();
    }
}

std::string CSnapshotTitles::Find(const std::string& fileName) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_texts.find(fileName);
    return it == m_texts.end() ? std::string() : it->second;
}
