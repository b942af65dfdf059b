// orvik-virtual-mouse as its own process, reached by this program through the virtual-device
// backend, the registry and openMouseDevice.

#include "protocol/mouse_device.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "transport/system_hid_platform.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

Json readState(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

} // namespace

TEST(VirtualMouseProcess, SecondProgramConnectsAndStateFileFollows) {
    test::TempRuntimeDir runtime;
    const QString stateFile = QDir(runtime.path()).filePath(QStringLiteral("state.json"));
    const QString frameLog = QDir(runtime.path()).filePath(QStringLiteral("frames.log"));

    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(ORVIK_VIRTUAL_MOUSE), {QStringLiteral("--receiver"), QStringLiteral("--firmware"),
                                                     QStringLiteral("2.0.7"), QStringLiteral("--battery"),
                                                     QStringLiteral("42"), QStringLiteral("--charging"),
                                                     QStringLiteral("1"), QStringLiteral("--state-file"), stateFile,
                                                     QStringLiteral("--frame-log"), frameLog});
    ASSERT_TRUE(proc.waitForStarted(5000));
    QByteArray out;
    ASSERT_TRUE(test::waitUntil([&] { return (out += proc.readAllStandardOutput()).contains("offering"); }, 5s));
    EXPECT_TRUE(readState(stateFile).value("connected", false));

    auto platform = createSystemHidPlatform(nullptr, runtime.deviceDir(), false);
    HidRegistry registry(platform.get());
    HidTransport transport(registry);
    MouseDevicePtr device;
    ASSERT_TRUE(test::waitUntil([&] {
        device = test::run(openMouseDevice(transport, kConfigInterfaceFilters, QStringLiteral("USB DONGLE")));
        return device != nullptr;
    }));
    EXPECT_EQ(device->vendorId, 0xA8A5);
    EXPECT_EQ(device->productName, QStringLiteral("USB DONGLE"));
    EXPECT_EQ(test::run(device->getConnectMode()), kReceiverConnection);
    EXPECT_EQ(test::run(device->getVersionInfo()).version, "2.0.7");
    const auto battery = test::run(device->getBatteryInfo());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->battery_value, 42);
    EXPECT_EQ(battery->charge_flag, 1);

    KeyList keys;
    for (int i = 0; i < 6; ++i) keys.push_back(KeyAssignment::make(i, i, "", "", 0x10, 0, 4 + i, 0));
    test::run(device->setMouseKeys(keys));
    const Json state = readState(stateFile);
    EXPECT_EQ(state["buttons"][5], Json::array({0x10, 0, 9, 0}));
    EXPECT_EQ(state["buttons"][9], Json::array({0x21, 0x61, 0, 0}));
    EXPECT_EQ(state["firmware"], "2.0.7");

    Json status;
    device->onListeners.push_back({"statu", [&](const Json& r) { status = r; }});
    proc.write("dpi-button\n");
    ASSERT_TRUE(test::waitUntil([&] { return !status.is_null(); }));
    EXPECT_EQ(status, (Json{{"dpi", 3}, {"reportRate", 3}}));

    QFile log(frameLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("out 55 03 00")));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("in aa 03")));
    EXPECT_EQ(lines[0].size(), 4 + 64 * 3 - 1);
    EXPECT_TRUE(lines.last().startsWith(QLatin1String("in aa fa 00 00 00 00 00 00 10 04 04")));

    const QStringList sockets = QDir(runtime.deviceDir()).entryList(QDir::System | QDir::Files);
    EXPECT_EQ(sockets.size(), 1);
    proc.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return proc.state() == QProcess::NotRunning; }, 5s));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_TRUE(QDir(runtime.deviceDir()).entryList(QDir::System | QDir::Files).isEmpty());
    EXPECT_FALSE(readState(stateFile).value("connected", true));
}
