#pragma once

// One language's texts: a flat JSON object of string id -> text, shipped inside the program.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace orvik {

class StringCatalog {
public:
    StringCatalog() = default;

    // Parses one catalogue. Anything but an object whose members are all strings is refused.
    static std::optional<StringCatalog> fromJson(const QByteArray& json, QString* error = nullptr);

    // The shipped catalogue for exactly this code (no resolving), e.g. "de_DE".
    static std::optional<StringCatalog> load(const QString& code, QString* error = nullptr);

    // Codes of every shipped catalogue, in alphabetical order.
    static QStringList shippedCodes();

    bool contains(const QString& id) const { return m_index.contains(id); }
    std::optional<QString> text(const QString& id) const;
    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // Ids in file order.
    QStringList ids() const;
    // Ids of `wanted` that this catalogue lacks, in the order given.
    QStringList missing(const QStringList& wanted) const;

private:
    std::vector<std::pair<QString, QString>> m_entries;
    QHash<QString, int> m_index;
};

// Names of the {{name}} placeholders of a text, in order of appearance, repeats kept.
QStringList placeholderNames(const QString& text);

} // namespace orvik
