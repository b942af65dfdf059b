// The wlroots source against headless sway: two foot terminals with their own app ids, focus moved
// by swaymsg.
#include "desktop/wlr_focus_source.h"

#include "desktop_sessions.h"
#include "focus_recorder.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

class WlrFocusSourceTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
            GTEST_SKIP() << "foot is not installed";
        const QString problem = session.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << "wlroots focus test skipped: " << problem.toStdString();
    }

    QProcess* openTerminal(const QString& appId) {
        // cat keeps the terminal open without a shell's start-up files.
        return session.run(QStringLiteral("foot"),
                           {QStringLiteral("--app-id=") + appId, QStringLiteral("cat")});
    }

    void focus(const QString& appId) {
        ASSERT_TRUE(session.command(QStringLiteral("[app_id=\"%1\"] focus").arg(appId)))
            << appId.toStdString();
    }

    SwaySession session;
};

TEST_F(WlrFocusSourceTest, ReportsEachActivatedAppId) {
    WlrFocusSource source(session.waylandDisplay(), nullptr);
    ASSERT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
    EXPECT_TRUE(source.current().ids.isEmpty());
    FocusRecorder recorder(source);

    const QStringList alpha = {QStringLiteral("orvik-alpha")};
    const QStringList beta = {QStringLiteral("orvik-beta")};
    // sway gives a new window the focus.
    ASSERT_NE(openTerminal(alpha[0]), nullptr);
    ASSERT_TRUE(recorder.waitFor(alpha));
    QProcess* betaTerminal = openTerminal(beta[0]);
    ASSERT_NE(betaTerminal, nullptr);
    ASSERT_TRUE(recorder.waitFor(beta));

    focus(alpha[0]);
    ASSERT_TRUE(recorder.waitFor(alpha));
    EXPECT_EQ(source.current().ids, alpha);

    // Focusing the window in front changes nothing: the next report is beta's.
    const std::size_t mark = recorder.seen.size();
    focus(alpha[0]);
    focus(beta[0]);
    ASSERT_TRUE(recorder.waitFor(beta));
    EXPECT_EQ(recorder.appsSince(mark), std::vector<QStringList>{beta});

    // A second source starts from the toplevel in front.
    WlrFocusSource second(session.waylandDisplay(), nullptr);
    EXPECT_EQ(second.current().ids, beta);

    // The focused window closes: sway gives the focus back to alpha.
    betaTerminal->terminate();
    ASSERT_TRUE(recorder.waitFor(alpha));
}

TEST(WlrFocusSource, WithoutACompositorSaysSo) {
    QTemporaryDir runtime;
    WlrFocusSource source(runtime.filePath(QStringLiteral("wayland-nobody")), nullptr);
    EXPECT_EQ(source.support(), FocusSource::Support::NotOnThisDesktop);
    EXPECT_TRUE(source.description().startsWith(QStringLiteral("wlroots: ")))
        << source.description().toStdString();
}

} // namespace
} // namespace orvik::test
