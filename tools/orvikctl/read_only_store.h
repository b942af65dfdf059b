#pragma once

// The window's settings store as a command that only reads sees it: every read sees the store
// with this run's own changes on top, and nothing reaches the store. The stores' load steps write
// (they save what they loaded, they move unreadable text aside); a read-only command must not.

#include "data/key_value_store.h"

#include <memory>
#include <set>

namespace orvik::ctl {

class ReadOnlyStore : public KeyValueStore {
public:
    // base may be null: nothing is stored yet.
    explicit ReadOnlyStore(std::unique_ptr<KeyValueStore> base) : m_base(std::move(base)) {}

    // The store as it is, without this run's changes.
    const KeyValueStore* base() const { return m_base.get(); }

    std::optional<QString> getItem(const QString& key) const override {
        if (m_removed.contains(key))
            return std::nullopt;
        if (auto changed = m_changes.getItem(key))
            return changed;
        return m_base ? m_base->getItem(key) : std::nullopt;
    }
    void setItem(const QString& key, const QString& value) override {
        m_removed.erase(key);
        m_changes.setItem(key, value);
    }
    void removeItem(const QString& key) override {
        m_changes.removeItem(key);
        m_removed.insert(key);
    }
    QStringList keys() const override {
        QStringList out = m_base ? m_base->keys() : QStringList();
        for (const QString& k : m_changes.keys())
            if (!out.contains(k))
                out << k;
        out.removeIf([this](const QString& k) { return m_removed.contains(k); });
        return out;
    }

private:
    std::unique_ptr<KeyValueStore> m_base;
    MemoryKeyValueStore m_changes;
    std::set<QString> m_removed;
};

} // namespace orvik::ctl
