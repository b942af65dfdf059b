// The KWin source against a real kwin_wayland --virtual on a private session bus: two foot
// terminals with their own app ids, focus moved by a KWin script of the test's own.
#include "desktop/kwin_focus_source.h"

#include "desktop_sessions.h"
#include "focus_recorder.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

class KWinFocusSourceTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
            GTEST_SKIP() << "foot is not installed";
        const QString problem = session.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << "KWin focus test skipped: " << problem.toStdString();
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("orvik-kwin-test")));
        ASSERT_TRUE(bus->isConnected());
    }
    void TearDown() override {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("orvik-kwin-test"));
    }

    QProcess* openTerminal(const QString& appId) {
        return session.run(QStringLiteral("foot"), {QStringLiteral("--app-id=") + appId, QStringLiteral("cat")});
    }

    // Activates the window of that app id the way a user's click would reach KWin's workspace.
    void focus(const QString& appId) {
        QTemporaryFile script(QDir::tempPath() + QStringLiteral("/orvik-kwin-focus-XXXXXX.js"));
        ASSERT_TRUE(script.open());
        script.write(QStringLiteral("(function () {"
                                    "  var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();"
                                    "  for (var i = 0; i < windows.length; ++i)"
                                    "    if (String(windows[i].resourceClass) === '%1') {"
                                    "      if (workspace.windowList) workspace.activeWindow = windows[i];"
                                    "      else workspace.activeClient = windows[i];"
                                    "    }"
                                    "})();")
                         .arg(appId)
                         .toUtf8());
        script.flush();
        const QString name = QStringLiteral("orvik-test-focus-%1").arg(++m_scripts);
        auto load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                   QStringLiteral("org.kde.kwin.Scripting"),
                                                   QStringLiteral("loadScript"));
        load << script.fileName() << name;
        const QDBusReply<int> id = bus->call(load);
        ASSERT_TRUE(id.isValid()) << id.error().message().toStdString();
        // Runs every loaded script that is not running yet; the call returns when ours has run.
        const QDBusMessage started = bus->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
            QStringLiteral("start")));
        ASSERT_NE(started.type(), QDBusMessage::ErrorMessage) << started.errorMessage().toStdString();
        auto unload = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                     QStringLiteral("org.kde.kwin.Scripting"),
                                                     QStringLiteral("unloadScript"));
        unload << name;
        bus->call(unload);
    }

    KWinSession session;
    std::unique_ptr<QDBusConnection> bus;
    int m_scripts = 0;
};

TEST_F(KWinFocusSourceTest, ReportsEachActivatedWindow) {
    KWinFocusSource source(*bus, nullptr);
    EXPECT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
    FocusRecorder recorder(source);
    auto reported = [&](const QString& appId) {
        return waitUntil([&] { return !recorder.seen.empty() && recorder.seen.back().value(0) == appId; },
                         scaledTimeout(30s));
    };

    // KWin activates a new window.
    ASSERT_NE(openTerminal(QStringLiteral("orvik-alpha")), nullptr);
    ASSERT_TRUE(reported(QStringLiteral("orvik-alpha")));
    QProcess* beta = openTerminal(QStringLiteral("orvik-beta"));
    ASSERT_NE(beta, nullptr);
    ASSERT_TRUE(reported(QStringLiteral("orvik-beta")));
    const QStringList betaIds = recorder.seen.back();
    EXPECT_EQ(betaIds, (QStringList{QStringLiteral("orvik-beta"), QStringLiteral("foot")}))
        << betaIds.join(u',').toStdString();

    focus(QStringLiteral("orvik-alpha"));
    ASSERT_TRUE(reported(QStringLiteral("orvik-alpha")));
    EXPECT_EQ(source.current().ids.value(0), QStringLiteral("orvik-alpha"));

    // Activating the window in front changes nothing: the next report is beta's.
    const std::size_t mark = recorder.seen.size();
    focus(QStringLiteral("orvik-alpha"));
    focus(QStringLiteral("orvik-beta"));
    ASSERT_TRUE(reported(QStringLiteral("orvik-beta")));
    EXPECT_EQ(recorder.appsSince(mark), std::vector<QStringList>{betaIds});
    EXPECT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
}

} // namespace
} // namespace orvik::test
