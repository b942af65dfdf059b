// The desktop's reduced-motion setting, read through a fake desktop portal on a private session
// bus of the test's own.

#include "host_test_support.h"

#include "host/desktop_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

namespace orvik {
namespace {

using namespace std::chrono_literals;

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::map<std::pair<QString, QString>, QVariant> settings;

public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key, const QDBusMessage& message) {
        const auto it = settings.find({ns, key});
        if (it == settings.end()) {
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key")));
            return {};
        }
        // The portal's Read wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(it->second)));
    }
};

class DesktopMotion : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_FAIL() << "dbus-daemon is missing (Debian package dbus-daemon)";
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Read by the session bus connection when it is first made, which is after this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void TearDown() override {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void servePortal() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // The reading runs on a thread of its own and calls this process's portal: the loop must run.
    std::optional<bool> read() {
        auto answer = readDesktopReducedMotion();
        EXPECT_TRUE(waitUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    }

    QProcess m_bus;
    FakePortal m_portal;
};

TEST_F(DesktopMotion, FollowsTheDesktopsAnimationSetting) {
    servePortal();
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");
    struct Case {
        std::map<std::pair<QString, QString>, QVariant> settings;
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {{{{gnome, QStringLiteral("enable-animations")}, false}}, true},
        {{{{gnome, QStringLiteral("enable-animations")}, true}}, false},
        {{{{kde, QStringLiteral("AnimationDurationFactor")}, 0.0}}, true},
        {{{{kde, QStringLiteral("AnimationDurationFactor")}, 0.5}}, false},
        // GNOME's key first; where the portal has none, KDE's.
        {{{{gnome, QStringLiteral("enable-animations")}, true},
          {{kde, QStringLiteral("AnimationDurationFactor")}, 0.0}},
         false},
        // A value of the wrong type says nothing.
        {{{{gnome, QStringLiteral("enable-animations")}, QStringLiteral("false")}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        m_portal.settings = c.settings;
        EXPECT_EQ(read(), c.reduce) << c.settings.size() << " settings";
    }
}

TEST_F(DesktopMotion, NoPortalMeansNoAnswerAndNoWait) {
    // Nothing owns the portal's name and it is not started for the question.
    EXPECT_EQ(read(), std::nullopt);
}

TEST(DesktopMotionSwitch, AddedToTheEnginesFlagsOnce) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    applyReducedMotion(false);
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu");
    applyReducedMotion(true);
    applyReducedMotion(true);
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu --force-prefers-reduced-motion");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

} // namespace
} // namespace orvik

#include "desktop_motion_test.moc"
