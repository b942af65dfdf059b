#pragma once

#include <QString>
#include <QStringList>

namespace orvik::test {

inline QString writerKey(long long n, int keys) {
    return QStringLiteral("k%1").arg(n % keys);
}

// Sizes from a few bytes to about 300 kB, mixing one-, two-, three- and four-byte UTF-8.
inline QString writerValue(long long n) {
    static const QStringList pieces = {
        QStringLiteral("a"),    QString::fromUtf8("é"), QString::fromUtf8("有"),
        QString::fromUtf8("😀"), QStringLiteral("\""),   QStringLiteral("'"),
        QStringLiteral("\\"),   QStringLiteral(" "),    QStringLiteral("z")};
    const long long length = (n * 7919) % 300000;
    QString v = QStringLiteral("%1|").arg(n);
    v.reserve(v.size() + length * 2);
    for (long long i = 0; i < length; ++i)
        v += pieces[(n + i * 5) % pieces.size()];
    return v;
}

} // namespace orvik::test
