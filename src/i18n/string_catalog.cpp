/*
 * Turns a JSON object held in the program's resources into a table of texts in memory and answers
 * lookups on it. Parsing fills two structures together: a vector that keeps the file's order and a
 * hash from id to position in that vector, so a lookup goes through the hash while a listing walks
 * the vector. Failure comes back as an empty optional, with the reason put in the caller's string
 * if one was given. The placeholder scan at the end works on a plain text and needs no catalogue.
 */
#include "i18n/string_catalog.h"

#include "i18n/i18n_log.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <mutex>

// Resources of a static library are not registered on their own; the loader does it once.
static void registerCatalogueResources() {
    static std::once_flag once;
    // Q_INIT_RESOURCE has to be expanded outside a namespace, hence the place of this function
    // above orvik.
    std::call_once(once, [] { Q_INIT_RESOURCE(orvik_i18n); });
}

namespace orvik {

Q_LOGGING_CATEGORY(lcI18n, "orvik.i18n")

std::optional<StringCatalog> StringCatalog::fromJson(const QByteArray& json, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<StringCatalog> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The false argument makes a syntax error a discarded value instead of an exception. The
    // ordered type keeps the members as the file lists them, which ids() relies on.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded())
        return fail(QStringLiteral("not valid JSON"));
    if (!doc.is_object())
        return fail(QStringLiteral("not a JSON object"));

    StringCatalog out;
    out.m_entries.reserve(doc.size());
    for (const auto& [key, value] : doc.items()) {
        const QString id = QString::fromStdString(key);
        if (!value.is_string())
            return fail(QStringLiteral("member \"%1\" is not a text").arg(id));
        // Taken before the append, so the size is the position the new entry is about to get.
        // Swapping the two lines would shift each lookup by one.
        out.m_index.insert(id, static_cast<int>(out.m_entries.size()));
        out.m_entries.emplace_back(id, QString::fromStdString(value.get<std::string>()));
    }
    return out;
}

std::optional<StringCatalog> StringCatalog::load(const QString& code, QString* error) {
    registerCatalogueResources();
    QFile file(QStringLiteral(":/orvik/i18n/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no catalogue for \"%1\"").arg(code);
        return std::nullopt;
    }
    QString why;
    auto catalogue = fromJson(file.readAll(), &why);
    if (!catalogue && error)
        *error = QStringLiteral("%1.json: %2").arg(code, why);
    return catalogue;
}

QStringList StringCatalog::shippedCodes() {
    return {QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("es_ES"),
            QStringLiteral("fr_FR"), QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
            QStringLiteral("pl_PL"), QStringLiteral("ru_RU"), QStringLiteral("vi_VN"),
            QStringLiteral("zh_CN")};
}

std::optional<QString> StringCatalog::text(const QString& id) const {
    auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return std::nullopt;
    return m_entries[static_cast<size_t>(*it)].second;
}

QStringList StringCatalog::ids() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : m_entries)
        out << entry.first;
    return out;
}

QStringList StringCatalog::missing(const QStringList& wanted) const {
    QStringList out;
    for (const QString& id : wanted)
        if (!contains(id))
            out << id;
    return out;
}

QStringList placeholderNames(const QString& text) {
    QStringList names;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), from);
        if (open < 0)
            break;
        // In "a {{n}} b" the marks are found at 2 and 5, the name is the one character at 4, and
        // the scan goes on from 7. An opening mark that is never closed ends the scan; "{{}}"
        // gives an empty name.
        const qsizetype close = text.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0)
            break;
        names << text.mid(open + 2, close - open - 2);
        from = close + 2;
    }
    return names;
}

} // namespace orvik
