#pragma once

// The embedded interface bundle and the rules by which request paths map onto it.

#include "host/bundle_data.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace orvik {

// Maps the path of a request address (percent-encoded, without query or fragment) to the bundle
// path to answer with. `contains` tells whether the bundle has a path. Never fails: unknown and
// malformed paths end at "index.html".
QString resolveBundlePath(const QByteArray& encodedPath, const std::function<bool(const QString&)>& contains);

// Content type by file extension.
QByteArray contentTypeFor(const QString& bundlePath);

class BundleTable {
public:
    explicit BundleTable(const bundle_data::Table& table);

    bool contains(const QString& path) const;
    // Decompressed bytes; nullopt when absent or when a body does not decode.
    std::optional<QByteArray> read(const QString& path) const;
    // Adds or replaces an entry that is stored uncompressed.
    void addPlain(const QString& path, QByteArray bytes);
    std::optional<QByteArray> raw(std::string_view name) const;

    // The bundle path a request path is answered with.
    QString resolve(const QByteArray& encodedPath) const;

    // What a request path is answered with: bundle path, body and content type.
    struct Answer {
        QString path;
        QByteArray body;
        QByteArray contentType;
    };
    Answer answer(const QByteArray& encodedPath) const;

private:
    const bundle_data::Table& m_table;
    QHash<QString, const bundle_data::Body*> m_bodies;
    QHash<QString, QByteArray> m_plain;
};

// The table generated from the interface's files.
const bundle_data::Table& interfaceBundle();

} // namespace orvik
