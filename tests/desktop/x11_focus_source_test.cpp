// The X11 source against Xvfb with openbox: our own client windows, focus moved by xdotool.
#include "desktop/x11_focus_source.h"

#include "desktop_sessions.h"
#include "focus_recorder.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

struct Window {
    QString id;
    QStringList ids; // what the source must report for it
};

class X11FocusSourceTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        const QString problem = session.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << "X11 focus test skipped: " << problem.toStdString();
    }

    // One of our client windows, mapped (openbox then gives it the focus).
    Window open(const QString& instance, const QString& windowClass, bool withPid = true) {
        QStringList arguments = {instance, windowClass};
        if (!withPid)
            arguments << QStringLiteral("--no-pid");
        QProcess* client = session.run(QStringLiteral(ORVIK_TEST_XCLIENT), arguments);
        EXPECT_NE(client, nullptr);
        const std::optional<QString> id =
            client ? awaitLine(*client, QStringLiteral("window"), scaledTimeout(10s)) : std::nullopt;
        EXPECT_TRUE(id.has_value()) << "the test client mapped no window";
        QStringList ids = {instance, windowClass};
        if (withPid)
            ids << QStringLiteral("orvik-test-xclient");
        return {id.value_or(QString()), ids};
    }

    void activate(const Window& window) {
        QProcess xdotool;
        xdotool.setProcessEnvironment(session.environment());
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window.id});
        ASSERT_TRUE(xdotool.waitForFinished(int(scaledTimeout(10s).count())));
        ASSERT_EQ(xdotool.exitCode(), 0);
    }

    XSession session;
};

TEST_F(X11FocusSourceTest, ReportsEachActivationWithClassAndExecutable) {
    X11FocusSource source(session.display(), nullptr);
    ASSERT_EQ(source.support(), FocusSource::Support::Available) << source.description().toStdString();
    EXPECT_TRUE(source.current().ids.isEmpty()) << "nothing has the focus on a fresh screen";
    FocusRecorder recorder(source);

    const Window alpha = open(QStringLiteral("orvik-alpha"), QStringLiteral("OrvikAlpha"));
    const Window beta = open(QStringLiteral("orvik-beta"), QStringLiteral("OrvikBeta"));
    // A window whose instance is its class and that gives no process: one name, no executable.
    const Window gamma = open(QStringLiteral("Gamma"), QStringLiteral("Gamma"), false);
    const Window gammaAsSeen = {gamma.id, {QStringLiteral("Gamma")}};

    for (const Window& window : {alpha, beta, gammaAsSeen, alpha}) {
        activate(window);
        ASSERT_TRUE(recorder.waitFor(window.ids)) << window.ids.join(u',').toStdString();
        EXPECT_EQ(source.current().ids, window.ids);
    }

    // Activating the window that already has the focus changes nothing: the next report is beta's.
    const std::size_t mark = recorder.seen.size();
    activate(alpha);
    activate(beta);
    ASSERT_TRUE(recorder.waitFor(beta.ids));
    EXPECT_EQ(recorder.appsSince(mark), std::vector<QStringList>{beta.ids});
}

TEST_F(X11FocusSourceTest, StartsFromTheWindowInFront) {
    const Window alpha = open(QStringLiteral("orvik-alpha"), QStringLiteral("OrvikAlpha"));
    activate(alpha);
    // The window manager sets the property after xdotool returns; a first source sees it arrive.
    X11FocusSource first(session.display(), nullptr);
    FocusRecorder recorder(first);
    ASSERT_TRUE(waitUntil([&] { return first.current().ids == alpha.ids; }, scaledTimeout(20s)));

    X11FocusSource source(session.display(), nullptr);
    EXPECT_EQ(source.current().ids, alpha.ids);
}

TEST(X11FocusSource, WithoutAServerSaysSo) {
    X11FocusSource source(QStringLiteral(":9876"), nullptr);
    EXPECT_EQ(source.support(), FocusSource::Support::NotOnThisDesktop);
    EXPECT_TRUE(source.description().startsWith(QStringLiteral("X11: ")))
        << source.description().toStdString();
}

} // namespace
} // namespace orvik::test
