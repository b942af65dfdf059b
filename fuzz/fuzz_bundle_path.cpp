// Request paths the web view asks the bundle scheme for: whatever a page or a typed address
// holds, the answer names a file of the bundle.

#include "fuzz_support.h"

#include "host/bundle.h"

#include <QSet>

using namespace orvik;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QSet<QString> names = {
        QStringLiteral("index.html"),
        QStringLiteral("detail.html"),
        QStringLiteral("detail/index.html"),
        QStringLiteral("404.html"),
        QStringLiteral("kit/style.css"),
        QStringLiteral("kit/bridge.js"),
        QStringLiteral("static/dark_bg.png"),
        QStringLiteral("a/b"),
        QStringLiteral("ä b.txt"),
    };
    const QByteArray path(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString resolved = resolveBundlePath(path, [](const QString& p) { return names.contains(p); });
    ORVIK_FUZZ_CHECK(names.contains(resolved));
    ORVIK_FUZZ_CHECK(!contentTypeFor(resolved).isEmpty());
    (void)contentTypeFor(QString::fromUtf8(path));
    return 0;
}
