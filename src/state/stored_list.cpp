/*
 * Turns stored text into a vector of JSON objects and back. Reading ends in one of three ways: the
 * objects, nothing for an absent key or a false value, or nothing after the unusable text has been
 * moved to a backup key, so that the next write under the original key cannot destroy it.
 */
#include "state/stored_list.h"

#include "data/json_input.h"
#include "state/state_log.h"

namespace orvik {

namespace {

// Empty containers do not count as false: [] reads as an empty list, while {} is set aside as
// unreadable.
bool isFalseValue(const Json& v) {
    if (v.is_null())
        return true;
    if (v.is_boolean())
        return !v.get<bool>();
    if (v.is_number())
        return v.get<double>() == 0;
    if (v.is_string())
        return v.get_ref<const std::string&>().empty();
    return false;
}

bool isArrayOfObjects(const Json& v) {
    if (!v.is_array())
        return false;
    for (const auto& e : v)
        if (!e.is_object())
            return false;
    return true;
}

// Earlier unreadable text under the same key is kept too: a later one takes the next free name.
void keepUnreadable(KeyValueStore& storage, const QString& key, const QString& text, const QString& why) {
    // Text already kept under a backup name is not stored twice. A different text goes on to
    // "~unreadable-2:" + key, then 3 and so on.
    QString backup = QLatin1String(kUnreadablePrefix) + key;
    for (int n = 2;; ++n) {
        const auto existing = storage.getItem(backup);
        if (!existing || *existing == text)
            break;
        backup = QStringLiteral("~unreadable-%1:").arg(n) + key;
    }
    // Copied before the original is removed, so a stop between the two calls leaves the text under
    // both keys.
    storage.setItem(backup, text);
    storage.removeItem(key);
    qCWarning(lcState).noquote() << "stored value of" << key << why << "- kept as" << backup
                                 << "and read as nothing stored";
}

} // namespace

std::optional<std::vector<Json>> readStoredList(KeyValueStore& storage, const QString& key) {
    const auto text = storage.getItem(key);
    if (!text)
        return std::nullopt;
    JsonInput parsed = parseJsonInput(text->toStdString());
    if (!parsed.ok()) {
        keepUnreadable(storage, key, *text,
                       QStringLiteral("is not readable JSON (%1)").arg(QString::fromStdString(parsed.error)));
        return std::nullopt;
    }
    Json& value = *parsed.value;
    if (isFalseValue(value))
        return std::nullopt;
    if (!isArrayOfObjects(value)) {
        keepUnreadable(storage, key, *text, QStringLiteral("is not a JSON array of objects"));
        return std::nullopt;
    }
    std::vector<Json> out;
    out.reserve(value.size());
    for (auto& e : value)
        out.push_back(std::move(e));
    return out;
}

QString serializeList(const std::vector<Json>& objects) {
    Json array = Json::array();
    for (const auto& o : objects)
        array.push_back(o);
    // Invalid UTF-8 is written as the replacement character; the default handler would throw.
    return QString::fromStdString(array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace orvik
