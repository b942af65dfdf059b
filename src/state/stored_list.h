#pragma once

// Reading and writing the two stored lists (JSON arrays of objects) shared by the profile and
// macro stores.

#include "data/key_value_store.h"
#include "data/records.h"

#include <optional>
#include <vector>

namespace orvik {

// Prefix of the key under which unreadable stored text is kept. No key the program writes starts
// with it, and a product name cannot produce it since it sits in front of the original key.
inline constexpr const char* kUnreadablePrefix = "~unreadable:";

// The objects stored under `key`; nothing when the key is absent or holds a JSON false value
// (null, false, 0, ""). Text that is not JSON, nests deeper than kMaxJsonDepth, or is not an array
// of objects, is moved to kUnreadablePrefix + key (a warning is logged) and also reads as nothing.
std::optional<std::vector<Json>> readStoredList(KeyValueStore& storage, const QString& key);

// JSON without added whitespace, non-ASCII text as UTF-8.
QString serializeList(const std::vector<Json>& objects);

template <class Record> std::vector<Json> toJsonList(const std::vector<Record>& records) {
    std::vector<Json> out;
    out.reserve(records.size());
    for (const auto& r : records)
        out.push_back(r.json());
    return out;
}

template <class Record> std::vector<Record> fromJsonList(const std::vector<Json>& objects) {
    std::vector<Record> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        out.emplace_back(o);
    return out;
}

} // namespace orvik
