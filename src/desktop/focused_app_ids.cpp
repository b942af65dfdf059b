/*
 * Collects the names by which a focused application may be known, dropping empty and repeated
 * ones, and reads the executable's name from /proc.
 */
#include "desktop/focused_app_ids.h"

#include <QFile>
#include <QFileInfo>

namespace orvik {

QString executableName(qint64 pid) {
    if (pid <= 0)
        return {};
    const QString dir = QStringLiteral("/proc/%1/").arg(pid);
    const QString target = QFileInfo(dir + QStringLiteral("exe")).symLinkTarget();
    if (!target.isEmpty()) {
        // A replaced executable reads as "/usr/bin/app (deleted)".
        QString name = QFileInfo(target).fileName();
        name.remove(QStringLiteral(" (deleted)"));
        return name;
    }
    QFile comm(dir + QStringLiteral("comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends comm with a newline, which trimmed() removes, and cuts the name to 15 bytes.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

FocusedApp focusedAppFrom(const QStringList& names, std::optional<qint64> pid) {
    FocusedApp app;
    // The comparison is case-sensitive: names code and Code with an executable code give code,
    // Code.
    auto add = [&app](const QString& id) {
        if (!id.isEmpty() && !app.ids.contains(id))
            app.ids.append(id);
    };
    for (const QString& name : names)
        add(name);
    if (pid)
        add(executableName(*pid));
    return app;
}

} // namespace orvik
