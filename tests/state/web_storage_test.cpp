/*
 * These tests drive the SQLite-backed store through real files in temporary folders and read
 * results back through a second store opened on the same folder. They cover exact text round
 * trips, unusable files moved aside, the in-memory fallback and the default folder. The last test
 * runs a separate writer process, kills it again and again, and compares what is left with
 * stateAfter(), which works out the expected contents from the write count alone.
 */
#include "state/web_storage.h"

#include "log_capture.h"
#include "store_writer_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <map>

namespace orvik {
namespace {

using test::LogCapture;

QStringList movedAside(const QString& folder) {
    return QDir(folder).entryList(
        {QString::fromLatin1(WebStorage::kFileName) + QStringLiteral(".unreadable-*")}, QDir::Files,
        QDir::Name);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT returns from this helper only; the calling test goes on with the failure
// recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The fixture makes only the temporary directory. folder() does not exist until a store creates
// it, so opening a store there also tests that step.
class WebStorageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("com.quillmark.DriverOrvik")); }
    QString file() const { return QDir(folder()).filePath(QString::fromLatin1(WebStorage::kFileName)); }
};

TEST_F(WebStorageTest, ValuesPersistAcrossReopen) {
    {
        WebStorage s(folder());
        ASSERT_TRUE(s.isPersistent());
        EXPECT_EQ(s.filePath(), file());
        s.setItem("language", "en_US");
        s.setItem("macro_Orvik M1", "[]");
        s.setItem("macro_Orvik M1", "[{\"name\":\"a\"}]");
        s.setItem("gone", "x");
        s.removeItem("gone");
        s.removeItem("never there");
    }
    // The first store was closed at the end of its scope, so these values can only come from the
    // file.
    WebStorage s(folder());
    EXPECT_EQ(s.getItem("language"), QStringLiteral("en_US"));
    EXPECT_EQ(s.getItem("macro_Orvik M1"), QStringLiteral("[{\"name\":\"a\"}]"));
    EXPECT_EQ(s.getItem("gone"), std::nullopt);
    EXPECT_EQ(s.keys(), (QStringList{"language", "macro_Orvik M1"}));
    EXPECT_TRUE(movedAside(folder()).isEmpty());
}

TEST_F(WebStorageTest, AnyTextRoundTripsExactly) {
    QString big;
    big.reserve(1 << 20);
    while (big.size() < (1 << 20))
        big += QString::fromUtf8("x有é😀\"'\\\n");
    // Keys must stay distinct, because the final check compares the number of stored keys with the
    // number of cases. Values come back as optionals, so a missing key fails even where the
    // expected text is empty.
    const std::pair<QString, QString> cases[] = {
        {"empty value", ""},
        {"", "empty key"},
        {"vk_mouse_profiles_USB DONGLE", "spaces in the key"},
        {"quotes", "'\"`; DROP TABLE items; --"},
        {"backslashes", "\\\\ \\u0000 \\n"},
        {QString::fromUtf8("有线连接"), QString::fromUtf8("2.4G连接 Tiếng Việt")},
        {"astral", QString::fromUtf8("😀𝄞𐍈 and combining é")},
        {"controls", QString::fromUtf8("\t\r\n\x01\x1f\x7f")},
        {"separators", QString::fromUtf8("\u2028\u2029\uFEFF\uFFFD\uFFFF")},
        {"rtl", QString::fromUtf8("שלום مرحبا")},
        {"one megabyte", big},
    };
    {
        WebStorage s(folder());
        for (const auto& [k, v] : cases)
            s.setItem(k, v);
        for (const auto& [k, v] : cases)
            EXPECT_EQ(s.getItem(k), v) << k.toStdString();
    }
    WebStorage reopened(folder());
    for (const auto& [k, v] : cases)
        EXPECT_EQ(reopened.getItem(k), v) << k.toStdString();
    EXPECT_EQ(reopened.keys().size(), static_cast<qsizetype>(std::size(cases)));
}

// A file under the store's name that SQLite cannot use: kept under a new name, fresh store used.
TEST_F(WebStorageTest, UnusableFileIsMovedAsideAndReplaced) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"text file", [](const QString& p) { writeFile(p, "language=en_US\nnot a database at all\n"); }},
        {"random bytes",
         [](const QString& p) {
             // A fixed formula gives the same bytes in each run: 7, 138, 13 and so on, wrapping at
             // 256.
             QByteArray b(9000, '\0');
             for (int i = 0; i < b.size(); ++i)
                 b[i] = static_cast<char>((i * 131 + 7) & 0xff);
             writeFile(p, b);
         }},
        {"damaged pages",
         [](const QString& p) {
             {
                 // 40 values of 3000 characters spread the data over many pages, and the scope
                 // closes the store before its file is read and damaged.
                 WebStorage s(QFileInfo(p).path());
                 for (int i = 0; i < 40; ++i)
                     s.setItem(QStringLiteral("key%1").arg(i), QString(3000, QChar('v')));
             }
             QByteArray b = readAll(p);
             ASSERT_GT(b.size(), 3 * 4096);
             // The first 4096 bytes, SQLite header included, stay intact, so the file still looks
             // like a database and the damage shows only further in.
             for (int i = 4096; i < b.size(); i += 7)
                 b[i] = static_cast<char>(0xA5);
             writeFile(p, b);
         }},
        {"foreign table",
         [](const QString& p) {
             // This is a valid database whose items table has other columns, so being readable by
             // SQLite is not enough to be accepted.
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(p).constData(), &db), SQLITE_OK);
             sqlite3_exec(db, "CREATE TABLE items (a INTEGER, b BLOB)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseDir;
        const QString f = caseDir.filePath(QString::fromLatin1(WebStorage::kFileName));
        c.make(f);
        // Read before the store opens the file, so the copy moved aside can be compared with it
        // byte for byte.
        const QByteArray original = readAll(f);
        // Journal files left beside the bad file must not be applied to the fresh store.
        QFile::remove(f + "-wal");
        QFile::remove(f + "-shm");

        LogCapture log;
        {
            WebStorage s(caseDir.path());
            EXPECT_TRUE(s.isPersistent());
            EXPECT_TRUE(s.keys().isEmpty());
            s.setItem("language", "vi_VN");
        }
        EXPECT_FALSE(log.warnings().isEmpty());
        const QStringList aside = movedAside(caseDir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readAll(QDir(caseDir.path()).filePath(aside[0])), original);

        // A second opening must accept the fresh file: the value is still there and no second file
        // has been moved aside.
        WebStorage again(caseDir.path());
        EXPECT_EQ(again.getItem("language"), QStringLiteral("vi_VN"));
        EXPECT_EQ(movedAside(caseDir.path()).size(), 1);
    }
}

TEST_F(WebStorageTest, FolderThatCannotHoldAStoreFallsBackToMemory) {
    // No folder can be created below a plain file, whatever rights the test runs with.
    const QString blocker = dir.filePath("plain-file");
    writeFile(blocker, "x");
    LogCapture log;
    WebStorage s(blocker + "/sub");
    EXPECT_FALSE(s.isPersistent());
    EXPECT_FALSE(log.warnings().isEmpty());
    s.setItem("language", "en_US");
    EXPECT_EQ(s.getItem("language"), QStringLiteral("en_US"));
}

TEST_F(WebStorageTest, DefaultFolderFollowsXdgDataHome) {
    // A null array means the variable was unset, which is restored differently from set but empty.
    // The check in between is an EXPECT, so a failure still reaches the restoring code.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    EXPECT_EQ(WebStorage::defaultFolder(), dir.filePath("com.quillmark.DriverOrvik"));
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

// The state after the first `count` writes of the writer's sequence.
std::map<QString, QString> stateAfter(long long count, int keys) {
    std::map<QString, QString> out;
    // Only the last `keys` writes are still visible, since later ones replace earlier ones. With
    // count 7 and 5 keys, n runs from 2 to 6 and fills k2, k3, k4, k0 and k1; with count 3 it
    // starts at 0 and gives three keys.
    for (long long n = std::max(0LL, count - keys); n < count; ++n)
        out[test::writerKey(n, keys)] = test::writerValue(n);
    return out;
}

// SIGKILL lands at varied points of a stream of writes (including while the store is being
// opened and recovered). Each write is its own transaction, so what survives is exactly the
// state after some number of completed writes, never less than the writer had acknowledged.
TEST_F(WebStorageTest, KilledWriterLeavesEveryKeyWithItsPreviousOrNewValue) {
    constexpr int kKeys = 5;
    constexpr int kRuns = 30;
    // Counts the writes known to have survived so far; as n starts at 0, it is also the next
    // writer's first n.
    long long completed = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        // Every sixth run kills the writer without waiting for a line; the others wait for 1 to 23
        // lines, for example 14 in run 1 and 4 in run 2.
        const int linesBeforeKill = run % 6 == 0 ? 0 : 1 + (run * 13) % 23;
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(ORVIK_STORE_WRITER),
                     {folder(), QString::number(completed), QString::number(kKeys)});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // Until a line is read, the last write known to be stored is the one before this run's
        // start.
        long long acknowledged = completed - 1;
        for (int lines = 0; lines < linesBeforeKill;) {
            // One wake-up may bring part of a line or several lines, so waiting happens only when
            // no whole line is buffered.
            if (!writer.canReadLine()) {
                ASSERT_TRUE(writer.waitForReadyRead(30000)) << "writer stopped early";
                continue;
            }
            acknowledged = writer.readLine().trimmed().toLongLong();
            ++lines;
        }
        writer.kill();
        // The writer must be gone before the store is opened here, or it could still be changing
        // the file.
        ASSERT_TRUE(writer.waitForFinished(10000));

        WebStorage store(folder());
        // Each value begins with its n and a bar, so the largest prefix names the last stored
        // write. An empty store leaves -1, which makes survived 0.
        long long last = -1;
        for (const QString& key : store.keys()) {
            const QString value = store.getItem(key).value_or(QString());
            last = std::max(last, value.section('|', 0, 0).toLongLong());
        }
        const long long survived = last + 1;
        // More may survive than was acknowledged: a write can be committed before its line is
        // printed or read here.
        EXPECT_GE(survived, acknowledged + 1);
        EXPECT_GE(survived, completed);
        const auto expected = stateAfter(survived, kKeys);
        // Equal sizes, together with finding each expected key below, rule out extra keys.
        EXPECT_EQ(store.keys().size(), static_cast<qsizetype>(expected.size()));
        for (const auto& [key, value] : expected) {
            const auto found = store.getItem(key);
            ASSERT_TRUE(found.has_value()) << key.toStdString();
            // Comparing inside EXPECT_TRUE keeps values of up to hundreds of kilobytes out of the
            // failure message.
            EXPECT_TRUE(*found == value) << key.toStdString() << " holds a value no completed write produced";
        }
        completed = survived;
    }
    // A kill must never make the next opening treat the file as unusable.
    EXPECT_TRUE(movedAside(folder()).isEmpty());
    EXPECT_GT(completed, kRuns);
}

} // namespace
} // namespace orvik
