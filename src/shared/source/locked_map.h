#pragma once

#include <map>
#include <optional>
#include <utility>

#include "shared/source/critical_section.h"

namespace QUARN {

// An ordered map with a lock of its own. The lock guards the map's structure only: whoever finds a pointer in it
// must keep the object alive by other means. A table that only one thread uses is a plain std::map.
template <typename Key, typename Value>
class CLockedMap {
public:
    using Entries = std::map<Key, Value, std::less<>>;

    // The entries themselves, for walks and compound changes. The map stays locked while the view lives.
    class [[nodiscard]] View {
    public:
        View(CCriticalSection& lock, Entries& entries) : m_lock(lock), m_entries(entries) {}

        Entries& operator*() const { return m_entries; }
        Entries* operator->() const { return &m_entries; }
        auto begin() const { return m_entries.begin(); }
        auto end() const { return m_entries.end(); }

    private:
        CScopedLock m_lock;
        Entries& m_entries;
    };

    View Lock() const { return View(m_lock, m_entries); }

    bool IsEmpty() const { return Lock()->empty(); }
    bool Contains(const Key& key) const { return Lock()->contains(key); }

    std::optional<Value> Find(const Key& key) const {
        const View entries = Lock();
        const auto entry = entries->find(key);
        if (entry == entries.end()) return std::nullopt;
        return entry->second;
    }

    // An existing key keeps its value, and the answer is false.
    bool Insert(const Key& key, Value value) { return Lock()->try_emplace(key, std::move(value)).second; }

    // Removes an entry and hands over its value, which therefore dies outside the lock.
    std::optional<Value> Erase(const Key& key) {
        auto node = Lock()->extract(key);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }

    // Empties the map and hands over all that it held.
    Entries TakeAll() { return std::exchange(*Lock(), {}); }

private:
    mutable CCriticalSection m_lock;
    mutable Entries m_entries;
};

}  // namespace QUARN
