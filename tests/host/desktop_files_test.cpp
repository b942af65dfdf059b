#include "host/app_config.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

namespace orvik {
namespace {

QString read(const QString& name) {
    QFile f(QStringLiteral(ORVIK_DESKTOP_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// The desktop shell matches the window to its entry by this id, so the files must carry it.
TEST(DesktopFiles, CarryTheApplicationId) {
    const QString desktop = read(config::appId + ".desktop");
    EXPECT_TRUE(desktop.contains("\nIcon=" + config::appId + "\n"));
    EXPECT_TRUE(desktop.contains("\nExec=driver-orvik\n"));
    const QString meta = read(config::appId + ".metainfo.xml");
    EXPECT_TRUE(meta.contains("<id>" + config::appId + "</id>"));
    EXPECT_TRUE(meta.contains("<launchable type=\"desktop-id\">" + config::appId + ".desktop</launchable>"));
    for (const char* vendor : {"A8A4", "A8A5", "3837"})
        EXPECT_TRUE(
            meta.contains(QStringLiteral("<modalias>usb:v%1p*</modalias>").arg(QLatin1String(vendor))))
            << vendor;
}

} // namespace
} // namespace orvik
