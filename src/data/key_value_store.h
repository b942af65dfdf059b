#pragma once

// String keys to string values, the shape of the program's user settings store (WebStorage on
// SQLite implements it in state/; the language service and tests see only this).

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace orvik {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<QString> getItem(const QString& key) const = 0;
    virtual void setItem(const QString& key, const QString& value) = 0;
    virtual void removeItem(const QString& key) = 0;
    virtual QStringList keys() const = 0;
};

// For tests and for pages that must not persist.
class MemoryKeyValueStore : public KeyValueStore {
public:
    std::optional<QString> getItem(const QString& key) const override {
        auto it = m_items.find(key);
        return it == m_items.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void setItem(const QString& key, const QString& value) override { m_items[key] = value; }
    void removeItem(const QString& key) override { m_items.erase(key); }
    QStringList keys() const override {
        QStringList out;
        for (const auto& [k, v] : m_items)
            out << k;
        return out;
    }

private:
    std::map<QString, QString> m_items;
};

} // namespace orvik
