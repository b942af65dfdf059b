#include "data/data_files.h"

#include "data/data_log.h"

#include <QFile>

#include <mutex>

// Outside the namespace: Q_INIT_RESOURCE names a global symbol.
static void registerOrvikDataResource() {
    Q_INIT_RESOURCE(orvik_data);
}

namespace orvik {

Q_LOGGING_CATEGORY(lcData, "orvik.data")

void initDataResources() {
    // A static library's resource object is only linked in when something refers to it.
    static std::once_flag once;
    std::call_once(once, [] { registerOrvikDataResource(); });
}

QStringList dataFileNames() {
    return {QStringLiteral("mouse_info_mouseproduct"), QStringLiteral("mouse_info_mouse"),
            QStringLiteral("keys"), QStringLiteral("newKeyInfos"), QStringLiteral("keyinfos")};
}

QString dataFilePath(const QString& baseName) {
    return QStringLiteral(":/orvik/data/") + baseName + QStringLiteral(".json");
}

std::optional<QByteArray> readDataFile(const QString& baseName) {
    if (!dataFileNames().contains(baseName))
        return std::nullopt;
    initDataResources();
    QFile file(dataFilePath(baseName));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcData) << "embedded data file missing:" << file.fileName();
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace orvik
