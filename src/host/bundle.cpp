/*
 * Maps request paths to entries of the embedded bundle and returns their bytes. answer() chains
 * the steps: resolve the path, read the body, pick the content type by suffix. Bodies stay
 * compressed in the generated table and are decoded anew on each read, while entries added by
 * addPlain() are kept as given and take precedence.
 */
#include "host/bundle.h"

#include <brotli/decode.h>

namespace orvik {

QString resolveBundlePath(const QByteArray& encodedPath,
                          const std::function<bool(const QString&)>& contains) {
    QByteArray path = encodedPath;
    // One trailing slash goes before decoding, the leading one after it. "/detail/" becomes
    // "detail", which then matches "detail.html"; "/" becomes empty and gives the home page.
    if (path.endsWith('/'))
        path.chop(1);
    // Invalid escapes stay as they are; decoded slashes and NULs only ever name bundle keys.
    path = QByteArray::fromPercentEncoding(path);
    if (path.startsWith('/'))
        path.remove(0, 1);
    const QString name = QString::fromUtf8(path);
    if (name.isEmpty())
        return QStringLiteral("index.html");
    // The exact name comes first, so a file "a" wins over "a.html", and that over "a/index.html".
    for (const QString& candidate :
         {name, name + QStringLiteral(".html"), name + QStringLiteral("/index.html")}) {
        if (contains(candidate))
            return candidate;
    }
    return QStringLiteral("index.html");
}

QByteArray contentTypeFor(const QString& bundlePath) {
    struct Type {
        const char* suffix;
        const char* type;
    };
    static const Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    };
    // The suffixes include their dot, so ".js" matches neither "x.mjs" nor "x.json" and the order
    // of the list does not matter.
    for (const auto& t : types) {
        if (bundlePath.endsWith(QLatin1String(t.suffix), Qt::CaseInsensitive))
            return t.type;
    }
    return "application/octet-stream";
}

BundleTable::BundleTable(const bundle_data::Table& table) : m_table(table) {
    for (const auto& entry : table.entries) {
        // Only pointers are stored, so the generated table must outlive this object.
        if (entry.body)
            m_bodies.insert(QString::fromUtf8(entry.path.data(), qsizetype(entry.path.size())), entry.body);
    }
}

bool BundleTable::contains(const QString& path) const {
    return m_plain.contains(path) || m_bodies.contains(path);
}

std::optional<QByteArray> BundleTable::read(const QString& path) const {
    // Looked up first, which is how addPlain() can replace a compressed entry.
    if (auto plain = m_plain.constFind(path); plain != m_plain.cend())
        return *plain;
    const auto* body = m_bodies.value(path);
    if (!body)
        return std::nullopt;
    QByteArray out(qsizetype(body->rawSize), Qt::Uninitialized);
    std::size_t size = body->rawSize;
    const auto result =
        BrotliDecoderDecompress(body->size, body->data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
    // The decoder sets `size` to what it wrote. A shorter result is rejected too, since the rest
    // of the buffer was never initialised.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != body->rawSize)
        return std::nullopt;
    return out;
}

void BundleTable::addPlain(const QString& path, QByteArray bytes) {
    m_plain.insert(path, std::move(bytes));
}

std::optional<QByteArray> BundleTable::raw(std::string_view name) const {
    for (const auto& r : m_table.raws) {
        if (r.name == name && r.data)
            return QByteArray(reinterpret_cast<const char*>(r.data), qsizetype(r.size));
    }
    return std::nullopt;
}

QString BundleTable::resolve(const QByteArray& encodedPath) const {
    return resolveBundlePath(encodedPath, [this](const QString& p) { return contains(p); });
}

BundleTable::Answer BundleTable::answer(const QByteArray& encodedPath) const {
    Answer a;
    a.path = resolve(encodedPath);
    // An unreadable body becomes a null array, which the scheme handler answers with a failed
    // request.
    a.body = read(a.path).value_or(QByteArray());
    a.contentType = contentTypeFor(a.path);
    return a;
}

} // namespace orvik
