#pragma once

// The orvikctl program against the orvik-virtual-mouse program: each a process of its own, with a
// private runtime folder (where the virtual device's socket and the device locks live) and a
// private data folder (the program's settings store). ORVIKCTL_PATH and VIRTUAL_MOUSE_PATH name
// the programs.

#include "data/records.h"
#include "state/web_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace orvik {

constexpr int kProcessTimeoutMs = 60000; // generous: sanitizer builds start slowly

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// One stderr line, and nothing on stdout.
inline void expectOneLineFailure(const Outcome& r, int code, const QString& containing) {
    EXPECT_EQ(r.code, code);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(containing)) << qPrintable(r.err);
}

// Configuration bytes 9 to 54 as the emulator's state file holds them, two hex digits each.
inline int configByte(const Json& state, int frameByte) {
    const std::string hex = state.at("config").get<std::string>();
    return std::stoi(hex.substr(static_cast<std::size_t>(frameByte - 9) * 2, 2), nullptr, 16);
}
inline int configWord(const Json& state, int lowByte) {
    return configByte(state, lowByte) + 256 * configByte(state, lowByte + 1);
}

// How the programs reach the emulated mouse: its socket in the runtime folder, or the kernel's
// hidraw node of the emulator offered through uhid (inside the test guest).
enum class MousePath { Socket, Kernel };

// The programs' folders and processes; a test may hold two (one per path) to compare them.
class OrvikctlRig {
public:
    explicit OrvikctlRig(MousePath p = MousePath::Socket) : path(p) {}
    virtual ~OrvikctlRig() { stopAll(); }

    void setUp() {
        ASSERT_TRUE(runtime.isValid() && data.isValid() && work.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    }

    // Ends every process started (the emulators' devices go away).
    void stopAll() {
        std::vector<QProcess*> running{watcher.get()};
        for (auto& m : mice)
            running.push_back(m.get());
        for (auto* p : running) {
            if (!p || p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(kProcessTimeoutMs))
                p->kill();
        }
        mice.clear();
    }

    QString statePath(std::size_t n = 0) const {
        return work.filePath(n == 0 ? QStringLiteral("state.json") : QStringLiteral("state%1.json").arg(n));
    }
    QString storageFolder() const {
        return QDir(data.path()).filePath(QStringLiteral("com.quillmark.DriverOrvik"));
    }

    // Starts an emulator (its state in statePath(n) for the n-th one started) and waits until its
    // device is there: the socket, or the hidraw node orvikctl lists. Gives the node's path.
    QString startMouse(const QStringList& extra = {}) {
        const std::size_t n = mice.size();
        auto& m = mice.emplace_back(std::make_unique<QProcess>());
        m->setProcessEnvironment(env);
        m->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("--state-file"), statePath(n)};
        if (path == MousePath::Kernel)
            args << QStringLiteral("--uhid");
        m->start(QStringLiteral(VIRTUAL_MOUSE_PATH), args + extra);
        if (!m->waitForStarted(kProcessTimeoutMs)) {
            ADD_FAILURE() << "the virtual mouse did not start";
            return {};
        }
        static const QRegularExpression at(QStringLiteral(" at (\\S+)\\n"));
        QByteArray announced;
        QRegularExpressionMatch found;
        while (!(found = at.match(QString::fromUtf8(announced))).hasMatch()) {
            if (!m->waitForReadyRead(kProcessTimeoutMs)) {
                ADD_FAILURE() << "no announcement: " << m->readAllStandardError().constData();
                return {};
            }
            announced += m->readAllStandardOutput();
        }
        EXPECT_TRUE(QFileInfo::exists(found.captured(1))) << "no device at " << qPrintable(found.captured(1));
        return found.captured(1);
    }
    QProcess& mouse() { return *mice.front(); }

    // Started, not awaited: for commands that run side by side.
    std::unique_ptr<QProcess> start(QStringList args) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        if (path == MousePath::Socket)
            args << QStringLiteral("--virtual-only");
        p->start(QStringLiteral(ORVIKCTL_PATH), args);
        p->closeWriteChannel();
        return p;
    }
    // Starts `watch` as `watcher` and waits until it says it is watching; then reads its stdout.
    ::testing::AssertionResult startWatch() {
        watcher = start({QStringLiteral("watch")});
        QByteArray err;
        watcher->setReadChannel(QProcess::StandardError);
        while (!err.contains("watching")) {
            if (!watcher->waitForReadyRead(kProcessTimeoutMs))
                return ::testing::AssertionFailure() << "watch did not start: " << err.constData();
            err += watcher->readAllStandardError();
        }
        watcher->setReadChannel(QProcess::StandardOutput);
        return ::testing::AssertionSuccess();
    }
    static Outcome finish(QProcess& p, const QStringList& args) {
        Outcome r;
        if (!p.waitForFinished(kProcessTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "orvikctl " << qPrintable(args.join(' ')) << " did not finish";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    Outcome run(const QStringList& args) {
        auto p = start(args);
        return finish(*p, args);
    }

    Json state(std::size_t n = 0) const {
        QFile f(statePath(n));
        if (!f.open(QIODevice::ReadOnly))
            return Json::object();
        return Json::parse(f.readAll().toStdString());
    }

    std::optional<QString> stored(const QString& key) const {
        return WebStorage(storageFolder()).getItem(key);
    }
    void store(const QString& key, const QString& value) const {
        WebStorage(storageFolder()).setItem(key, value);
    }
    // Every key and value of the settings store; nothing at all when there is no store file.
    std::optional<std::map<QString, QString>> storeSnapshot() const {
        if (!QFileInfo::exists(QDir(storageFolder()).filePath(QLatin1String(WebStorage::kFileName))))
            return std::nullopt;
        WebStorage storage(storageFolder());
        std::map<QString, QString> out;
        for (const QString& key : storage.keys())
            out[key] = storage.getItem(key).value_or(QString());
        return out;
    }

    MousePath path;
    QTemporaryDir runtime, data, work;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> mice;
    std::unique_ptr<QProcess> watcher;
};

class OrvikctlProcess : public ::testing::Test, public OrvikctlRig {
protected:
    explicit OrvikctlProcess(MousePath p = MousePath::Socket) : OrvikctlRig(p) {}
    void SetUp() override { setUp(); }
    void TearDown() override { stopAll(); }
};

} // namespace orvik
