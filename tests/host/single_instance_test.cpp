/*
 * Checks that a second start hands over to the running one, first with the class alone and then
 * with the built program. The class tests give both instances the same name and temporary
 * directory, so they meet there. The program test starts the executable twice in one private
 * environment and follows it through its stderr log, so it depends on the wording of those lines.
 */
#include "host/single_instance.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

namespace orvik {
namespace {

TEST(SingleInstance, SecondClaimHandsOverToTheFirst) {
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("test.orvik.instance"), dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy shown(&first, &SingleInstance::secondStart);

    SingleInstance second(QStringLiteral("test.orvik.instance"), dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Role::HandedOver);
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
}

TEST(SingleInstance, LockOfADeadOwnerIsTakenOver) {
    QTemporaryDir dir;
    // A lock file naming a process that no longer exists.
    QFile stale(dir.filePath(QStringLiteral("test.orvik.stale-%1.lock").arg(::getuid())));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Three lines: process id, program name and host name. The host is this machine's, so the dead
    // process can be recognised here.
    stale.write("999999\ndriver-orvik\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance instance(QStringLiteral("test.orvik.stale"), dir.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
}

// The real program, twice, in a private home.
class ProgramTest : public testing::Test {
protected:
    ProgramTest() {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        QDir(home.path()).mkpath("runtime");
        // The runtime directory must be open to its owner alone (mode 0700), as the XDG rules
        // require.
        QFile::setPermissions(home.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    }
    // Stops the program before the members go, since home is deleted with them while it could
    // still be writing there.
    ~ProgramTest() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10000);
        }
    }
    void start(QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(ORVIK_PROGRAM));
        p.start();
    }
    // Stops waiting early if the process exits; the final check then tells a found line from a
    // dead process. The log is appended to, so passing the same one again keeps earlier output,
    // and a text already in it matches at once.
    bool waitForLine(QProcess& p, const QByteArray& text, QByteArray& log) {
        return waitUntil(
                   [&] {
                       log += p.readAllStandardError();
                       return log.contains(text) || p.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(30)) &&
               log.contains(text);
    }

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess first;
};

TEST_F(ProgramTest, SecondStartMakesTheFirstShowItsWindowAndExitsZero) {
    QByteArray log;
    start(first);
    // The second start must wait for this line; earlier, the first may not hold the lock yet and
    // the roles could swap.
    ASSERT_TRUE(waitForLine(first, "single instance: primary", log)) << log.toStdString();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    const QByteArray secondLog = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains("handed over")) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains("render backend")) << "the second start went past the hand-over";

    EXPECT_TRUE(waitForLine(first, "second start: showing the main window", log)) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

} // namespace
} // namespace orvik
