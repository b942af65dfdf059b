#pragma once

#include "data/key_value_store.h"

namespace orvik::test {

// Counts writes so a test can tell "wrote the same text again" from "wrote nothing".
class RecordingStore : public MemoryKeyValueStore {
public:
    void setItem(const QString& key, const QString& value) override {
        ++writes;
        MemoryKeyValueStore::setItem(key, value);
    }
    QString text(const QString& key) const { return getItem(key).value_or(QStringLiteral("<absent>")); }
    int writes = 0;
};

} // namespace orvik::test
