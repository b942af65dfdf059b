// The KWin source against a real kwin_wayland --virtual on a private session bus. The windows are
// X clients on KWin's Xwayland (Wayland clients such as foot do not map under the virtual backend
// here); the script reads them through the same workspace signals. Focus is moved by a KWin
// script of the test's own.
#include "desktop/kwin_focus_source.h"

#include "desktop_sessions.h"
#include "focus_recorder.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>
#include <vector>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

class KWinFocusSourceTest : public testing::Test {
protected:
    void SetUp() override {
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

    // One of our client windows; KWin activates it when it maps.
    QProcess* open(const QString& instance, const QString& windowClass) {
        QProcess* client = session.run(QStringLiteral(ORVIK_TEST_XCLIENT), {instance, windowClass});
        EXPECT_TRUE(client && awaitLine(*client, QStringLiteral("window"), scaledTimeout(10s)));
        return client;
    }

    // Activates the window of that instance name as a user's click would, through KWin's workspace.
    void focus(const QString& instance) {
        // KWin may read the file only once it runs the script: the file lives as long as the test.
        m_files.push_back(std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                           QStringLiteral("/orvik-kwin-focus-XXXXXX.js")));
        QTemporaryFile& script = *m_files.back();
        ASSERT_TRUE(script.open());
        script.write(
            QStringLiteral(
                "(function () {"
                "  var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();"
                "  for (var i = 0; i < windows.length; ++i)"
                "    if (String(windows[i].resourceName) === '%1') {"
                "      if (workspace.windowList) workspace.activeWindow = windows[i];"
                "      else workspace.activeClient = windows[i];"
                "    }"
                "})();")
                .arg(instance)
                .toUtf8());
        script.flush();
        const QString name = QStringLiteral("orvik-test-focus-%1").arg(++m_scripts);
        auto load = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
        load << script.fileName() << name;
        const QDBusReply<int> id = bus->call(load);
        ASSERT_TRUE(id.isValid()) << id.error().message().toStdString();
        // Runs every loaded script that is not running yet. Ours stays loaded: KWin may run it after
        // the reply, and an unload then would cancel it.
        const QDBusMessage started = bus->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("start")));
        ASSERT_NE(started.type(), QDBusMessage::ErrorMessage) << started.errorMessage().toStdString();
    }

    KWinSession session;
    std::unique_ptr<QDBusConnection> bus;
    int m_scripts = 0;
    std::vector<std::unique_ptr<QTemporaryFile>> m_files;
};

TEST_F(KWinFocusSourceTest, ReportsEachActivatedWindow) {
    KWinFocusSource source(*bus, nullptr);
    EXPECT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
    FocusRecorder recorder(source);
    // KWin gives the resource class in lower case.
    const QStringList alpha = {QStringLiteral("orvik-alpha"), QStringLiteral("orvikalpha"),
                               QStringLiteral("orvik-test-xclient")};
    const QStringList beta = {QStringLiteral("orvik-beta"), QStringLiteral("orvikbeta"),
                              QStringLiteral("orvik-test-xclient")};

    ASSERT_NE(open(QStringLiteral("orvik-alpha"), QStringLiteral("OrvikAlpha")), nullptr);
    ASSERT_TRUE(recorder.waitFor(alpha, 30s));
    ASSERT_NE(open(QStringLiteral("orvik-beta"), QStringLiteral("OrvikBeta")), nullptr);
    ASSERT_TRUE(recorder.waitFor(beta, 30s));

    focus(QStringLiteral("orvik-alpha"));
    ASSERT_TRUE(recorder.waitFor(alpha, 30s));
    EXPECT_EQ(source.current().ids, alpha);

    // Activating the window in front changes nothing: the next report is beta's.
    const std::size_t mark = recorder.seen.size();
    focus(QStringLiteral("orvik-alpha"));
    focus(QStringLiteral("orvik-beta"));
    ASSERT_TRUE(recorder.waitFor(beta, 30s));
    EXPECT_EQ(recorder.appsSince(mark), std::vector<QStringList>{beta});
    EXPECT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
}

} // namespace
} // namespace orvik::test
