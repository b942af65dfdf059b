// The per-device lock: one holder at a time per device, the holder named, a gone holder's lock
// taken over, and a bounded wait that lets the event loop run.

#include "test_support.h"
#include "transport/device_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace orvik;
using namespace orvik::test;

namespace {

// Each test gets a new fixture object and so an empty runtime folder of its own. Locks inside a
// test compete only because they are built with the same key and the same folder.
class DeviceLockTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    const QString key = DeviceLock::keyFor(0xA8A4, 0x0001, QStringLiteral("/dev/hidraw3"));
};

TEST_F(DeviceLockTest, OneHolderPerDeviceAndTheOthersSeeWhoHoldsIt) {
    DeviceLock first(key, runtime.path());
    DeviceLock second(key, runtime.path());
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.tryLock()); // already ours
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(second.isLocked());
    EXPECT_FALSE(first.holder().has_value()); // our own lock has no other holder

    // Both locks live in this one process, so the holder that second reports carries the test's
    // own pid. A rival is therefore told apart by lock object, not by process.
    const auto holder = second.holder();
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, QCoreApplication::applicationPid());
    EXPECT_FALSE(holder->program.isEmpty());
    EXPECT_EQ(DeviceLock::describe(*holder),
              QStringLiteral("%1 (pid %2)").arg(holder->program).arg(QCoreApplication::applicationPid()));

    first.unlock();
    EXPECT_TRUE(second.tryLock());
    EXPECT_FALSE(first.tryLock());
}

TEST_F(DeviceLockTest, KeysTellDevicesApartAndFilesStayInTheRuntimeFolder) {
    const QString other = DeviceLock::keyFor(0xA8A4, 0x0001, QStringLiteral("/dev/hidraw4"));
    const QString receiver = DeviceLock::keyFor(0xA8A5, 0x0001, QStringLiteral("/dev/hidraw3"));
    DeviceLock a(key, runtime.path()), b(other, runtime.path()), c(receiver, runtime.path());
    EXPECT_TRUE(a.tryLock());
    EXPECT_TRUE(b.tryLock());
    EXPECT_TRUE(c.tryLock());
    for (const DeviceLock* lock : {&a, &b, &c}) {
        EXPECT_EQ(QFileInfo(lock->path()).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(lock->path()).fileName().contains(QStringLiteral("a8a")));
    }
    EXPECT_EQ(DeviceLock::pathFor(key, runtime.path()), a.path()); // the same name in every process
}

TEST_F(DeviceLockTest, EndingTheHolderGivesTheLockUp) {
    auto first = std::make_unique<DeviceLock>(key, runtime.path());
    ASSERT_TRUE(first->tryLock());
    // No unlock() comes before this, so destroying the object has to release the lock by itself.
    first.reset();
    DeviceLock second(key, runtime.path());
    EXPECT_TRUE(second.tryLock());
}

TEST_F(DeviceLockTest, ALockLeftByAGoneProcessIsTakenOver) {
    qint64 gone = 4000000; // above the usual pid range; make sure nothing runs under it
    // Signal 0 sends nothing and only asks whether the pid exists. A result of 0 means it does,
    // and a failure other than ESRCH, such as EPERM for another user's process, doesn't prove it
    // gone, so the search moves on. errno is read only after a failed call.
    while (::kill(static_cast<pid_t>(gone), 0) == 0 || errno != ESRCH)
        ++gone;
    QFile file(DeviceLock::pathFor(key, runtime.path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Pid, program and host name, one per line. The host is this machine, so the pid is one that
    // can be looked up here and found dead.
    file.write(QStringLiteral("%1\norvikctl\n%2\n").arg(gone).arg(QSysInfo::machineHostName()).toUtf8());
    file.close();

    DeviceLock lock(key, runtime.path());
    EXPECT_TRUE(lock.tryLock());
}

TEST_F(DeviceLockTest, WaitingEndsWithTheLockOnceTheHolderLetsGo) {
    DeviceLock holder(key, runtime.path());
    ASSERT_TRUE(holder.tryLock());
    DeviceLock waiter(key, runtime.path());
    EXPECT_FALSE(run(waiter.lock(0ms))); // no wait: no at once

    bool released = false;
    // The timer fires only if the event loop runs during lock(). A wait that blocked the thread
    // would keep the holder from ever letting go.
    QTimer::singleShot(50ms, [&] {
        holder.unlock();
        released = true;
    });
    // Thirty seconds is only a ceiling: the release is due after 50 ms, and the slack keeps a slow
    // machine from failing the test.
    EXPECT_TRUE(run(waiter.lock(30s), 30s));
    EXPECT_TRUE(released); // the loop ran while the waiter waited
    EXPECT_TRUE(waiter.isLocked());
}

TEST_F(DeviceLockTest, WaitingGivesUpWhenTheHolderKeepsIt) {
    DeviceLock holder(key, runtime.path());
    ASSERT_TRUE(holder.tryLock());
    DeviceLock waiter(key, runtime.path());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // A 5 ms tick fits a 100 ms wait about twenty times, yet one tick is enough to pass, so a
    // loaded machine does no harm.
    tick.start(5ms);
    EXPECT_FALSE(run(waiter.lock(100ms)));
    EXPECT_GT(ticks, 0); // the loop ran while the waiter waited
    EXPECT_FALSE(waiter.isLocked());
}

TEST_F(DeviceLockTest, OnlyGoingAheadWithoutTheLockLeavesAChangeNoticeAndEachOneDiffers) {
    DeviceLock holder(key, runtime.path());
    ASSERT_TRUE(holder.tryLock());
    const QString path = holder.changeNoticePath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(holder.path()).absolutePath());
    // Opens the file anew on each call. A missing file reads as empty bytes, which then fail the
    // pid check below.
    const auto notice = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    { DeviceLock waiter(key, runtime.path()); } // gave up without talking to the device
    EXPECT_FALSE(QFileInfo::exists(path));
    QByteArrayList seen;
    for (int i = 0; i < 2; ++i) {
        {
            // The inner scope destroys forced before the notice is read, so the test holds whether
            // the notice is written at once or on destruction.
            DeviceLock forced(key, runtime.path());
            ASSERT_FALSE(forced.tryLock());
            forced.goAheadWithout();
        }
        seen << notice();
        EXPECT_TRUE(seen.back().startsWith(QByteArray::number(QCoreApplication::applicationPid()) + ' '));
    }
    // Both rounds begin with the same pid and space, so the difference has to lie in what follows.
    EXPECT_NE(seen[0], seen[1]);
    holder.unlock();
    { DeviceLock owner(key, runtime.path()); } // the holder itself never announces
    // The bytes of the second forced round are still there: neither the holder's unlock nor an
    // object built and dropped without going ahead has rewritten them.
    EXPECT_EQ(notice(), seen[1]);
}

} // namespace
