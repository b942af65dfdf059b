#pragma once

// The program's user settings: string keys and string values in one SQLite table in the user's
// data folder. Every setItem is its own committed transaction (WAL, synchronous=FULL), so a crash
// leaves each key with either its previous or its new value. A file that is not a usable store is
// moved aside (kept under a time-stamped name) and a fresh store takes its place.

#include "data/key_value_store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvik {

class WebStorage : public KeyValueStore {
public:
    static constexpr const char* kApplicationId = "com.quillmark.DriverOrvik";
    static constexpr const char* kFileName = "local_storage.sqlite3";

    // Opens (creating when needed) the store in `folder`. Never fails: when the folder cannot
    // hold a store at all, the store lives in memory for this run and a warning is logged.
    explicit WebStorage(const QString& folder);
    ~WebStorage() override;
    WebStorage(const WebStorage&) = delete;
    WebStorage& operator=(const WebStorage&) = delete;

    // $XDG_DATA_HOME/com.quillmark.DriverOrvik (or ~/.local/share/...); independent of the
    // application and organisation names set on QCoreApplication.
    static QString defaultFolder();

    QString filePath() const;
    // False when the store fell back to memory.
    bool isPersistent() const;

    std::optional<QString> getItem(const QString& key) const override;
    void setItem(const QString& key, const QString& value) override;
    void removeItem(const QString& key) override;
    QStringList keys() const override;

private:
    class Database;
    std::unique_ptr<Database> m_db;
};

} // namespace orvik
