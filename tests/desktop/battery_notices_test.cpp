// The low-battery notices against a real notification server: dunst on a private session bus,
// the virtual receiver (a separate process) driving the level with its `battery N F` command, and
// the host's battery watch and notifier as the program creates them. What dunst prints of each
// notice it receives is the witness.

#include "host/battery_notifier.h"
#include "host/battery_watch.h"
#include "i18n/language_service.h"
#include "state/battery_alerts.h"
#include "test_support.h"
#include "transport/device_layer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// One notice as dunst printed it. A key missing from its block leaves the field empty, so a notice
// without a body still counts.
struct Printed {
    QString summary;
    QString body;
    QString urgency;
};

// dunst -print writes one block per notice: "{", "\tkey: 'value'" lines, "}".
std::vector<Printed> printedNotices(const QString& output) {
    // Only closed blocks are returned. The output is parsed again from the start each time more
    // arrives, and a block cut off in the middle is left out until its "}" has been read, so a
    // half-printed notice is not counted early.
    std::vector<Printed> notices;
    // The quotes are optional and stay out of the capture: the lazy group leaves a closing quote
    // to the part after it, so "summary: 'end of test'" gives "end of test".
    static const QRegularExpression field(QStringLiteral("^\\t(summary|body|urgency): '?(.*?)'?$"));
    std::optional<Printed> open;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("{")) {
            open.emplace();
        } else if (line == QLatin1String("}") && open) {
            notices.push_back(*open);
            open.reset();
        } else if (open) {
            const auto m = field.match(line);
            if (!m.hasMatch())
                continue;
            // The pattern admits just three keys, so what is neither summary nor body is urgency.
            QString& target = m.captured(1) == QLatin1String("summary") ? open->summary
                              : m.captured(1) == QLatin1String("body")  ? open->body
                                                                        : open->urgency;
            target = m.captured(2);
        }
    }
    return notices;
}

class BatteryNotices : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP()
                << "no private session bus and display (the test runs under xvfb-run -a dbus-run-session)";
        auto* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(bus) << "the session bus does not answer";
        // A second server could not take the name, and the notices would go to the first one,
        // whose output the test cannot read.
        ASSERT_FALSE(bus->isServiceRegistered(FreedesktopNotifier::kService).value())
            << "a notification server already runs on this bus; the test needs its own";
        // Opened so that the file exists and has a name. It stays empty, which keeps the user's
        // own dunst settings out of the test.
        ASSERT_TRUE(dunstConfig.open());
        dunst.setProgram(QStringLiteral("dunst"));
        dunst.setArguments({QStringLiteral("-print"), QStringLiteral("-conf"), dunstConfig.fileName()});
        dunst.start();
        if (!dunst.waitForStarted(5000))
            GTEST_SKIP() << "the notification server dunst cannot start: "
                         << dunst.errorString().toStdString();
        // A started process is not yet a server. Notices can be delivered only once dunst owns the
        // bus name, so the watch is created after this wait.
        const bool serving = test::waitUntil(
            [&] {
                return dunst.state() == QProcess::Running &&
                       bus->isServiceRegistered(FreedesktopNotifier::kService).value();
            },
            10s);
        if (!serving)
            GTEST_SKIP() << "the notification server dunst did not take the bus name: "
                         << dunst.readAllStandardError().toStdString();

        // The receiver starts at 60 %, well above 15 and 5, so the readings taken before the first
        // step give no cause for a notice.
        mouse.setProgram(QStringLiteral(ORVIK_VIRTUAL_MOUSE));
        mouse.setArguments({QStringLiteral("--receiver"), QStringLiteral("--battery"), QStringLiteral("60")});
        mouse.start();
        ASSERT_TRUE(mouse.waitForStarted(5000)) << mouse.errorString().toStdString();

        devices = std::make_unique<DeviceLayer>(DeviceLayerOptions{runtime.deviceDir(), false, nullptr});
        language.start();
        watch = std::make_unique<BatteryWatch>(devices->registry(), devices->transport(), storage, language,
                                               notifier, BatteryWatchOptions{50ms, runtime.path()});
        connect();
    }
    // Also runs when SetUp() skipped or failed half way, so the watch may be null and either
    // process may never have started. The watch goes first because it was built on the devices,
    // storage, language and notifier, which are still alive here.
    void TearDown() override {
        watch.reset();
        for (QProcess* p : {&mouse, &dunst}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
        }
    }
    // Needs the watch to exist, so SetUp() calls it last. The slots run while the event loop does,
    // which in this test is inside the waits.
    void connect() {
        QObject::connect(watch.get(), &BatteryWatch::readingTaken, watch.get(),
                         [this](const QString&, int level, bool charging) {
                             last = {level, charging};
                         });
        QObject::connect(&notifier, &DesktopNotifier::answered, &notifier,
                         [this](quint32 id) { answers.push_back(id); });
        QObject::connect(&dunst, &QProcess::readyReadStandardOutput, &dunst,
                         [this] { printed += QString::fromUtf8(dunst.readAllStandardOutput()); });
    }
    // Sends one line to the virtual mouse and waits for its confirmation.
    void command(const QString& line) {
        // Only output after this point counts as the confirmation. The test sends "battery 15 0"
        // twice, and the first "ok battery 15 0" would otherwise satisfy the second wait at once.
        const qsizetype before = mouseOutput.size();
        mouse.write((line + QLatin1Char('\n')).toUtf8());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                mouseOutput += QString::fromUtf8(mouse.readAllStandardOutput());
                return mouseOutput.indexOf(QStringLiteral("ok ") + line, before) >= 0;
            },
            10s))
            << line.toStdString() << ": " << mouse.readAllStandardError().toStdString();
    }
    std::size_t dunstCount() const { return printedNotices(printed).size(); }

    test::TempRuntimeDir runtime;
    QTemporaryFile dunstConfig;
    QProcess dunst;
    QProcess mouse;
    QString mouseOutput;
    QString printed;
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    FreedesktopNotifier notifier;
    std::unique_ptr<DeviceLayer> devices;
    // Declared after the objects it was built on, so it would be destroyed before them even
    // without TearDown().
    std::unique_ptr<BatteryWatch> watch;
    BatteryReading last;
    std::vector<quint32> answers;
};

TEST_F(BatteryNotices, TheDesktopIsToldAt15And5OncePerFallAndNeverWhileChargingOrSwitchedOff) {
    struct Step {
        const char* what;
        int level;
        bool charging;
        const char* lang = "en_US";
        bool enabled = true;
        const char* summary = nullptr; // a notice is expected with this summary
    };
    // Three steps expect a notice. 15 % gives the first, 14 % belongs to the same fall and stays
    // silent, and 5 % gives the second. 4 % and 40 % are charging, and having been above 15 %
    // makes the next 15 % count as a new fall. The last 5 % would be due but for the switch.
    const Step steps[] = {
        {"20 %", 20, false},
        {"15 %", 15, false, "en_US", true, "USB DONGLE: battery low"},
        {"14 %", 14, false},
        {"5 %", 5, false, "en_US", true, "USB DONGLE: battery low"},
        {"charging at 4 %", 4, true},
        {"charged above 15 %", 40, true},
        {"15 % again, in Vietnamese", 15, false, "vi_VN", true, "USB DONGLE: pin yếu"},
        {"switched off, 5 %", 5, false, "en_US", false},
    };
    std::vector<const Step*> told;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Language and switch are set before the level is sent, so they already apply when the
        // watch decides on this step's reading.
        language.changeLanguage(QString::fromLatin1(step.lang));
        battery_alerts::setEnabled(storage, step.enabled);
        // Counted before the command, as the answer may already arrive while command() waits for
        // its confirmation.
        const std::size_t answered = answers.size();
        command(QStringLiteral("battery %1 %2").arg(step.level).arg(step.charging ? 1 : 0));
        // A whole round after the reading came in: the watch has decided on it.
        ASSERT_TRUE(test::waitUntil([&] { return last == BatteryReading{step.level, step.charging}; }, 10s));
        // The first round to finish may have been under way when the spy was attached. The second
        // one began after the reading, so by its end a silent step has had its chance to speak.
        QSignalSpy rounds(watch.get(), &BatteryWatch::roundFinished);
        ASSERT_TRUE(test::waitUntil([&] { return rounds.size() >= 2; }, 10s));
        if (!step.summary) {
            // A notice that came later than this would still be caught by the exact count at the
            // end.
            EXPECT_EQ(answers.size(), answered);
            continue;
        }
        // Added before the waits, so told.size() is the number of blocks dunst should have printed
        // by now.
        told.push_back(&step);
        ASSERT_TRUE(test::waitUntil([&] { return answers.size() > answered; }, 10s));
        EXPECT_NE(answers.back(), 0u) << "dunst refused the notice";
        // The answer comes over the bus and the printed block through a pipe, so one can be here
        // before the other.
        ASSERT_TRUE(test::waitUntil([&] { return dunstCount() >= told.size(); }, 10s))
            << printed.toStdString();
    }

    // A last notice of the test's own: once dunst has printed it, nothing it received is missing.
    notifier.notify({QStringLiteral("end of test"), QString(), false});
    ASSERT_TRUE(test::waitUntil([&] { return dunstCount() >= told.size() + 1; }, 10s));
    const std::vector<Printed> seen = printedNotices(printed);
    // Equality, not a minimum: three expected notices and the closing one make 4 blocks, and a
    // surplus notice from any step fails here.
    ASSERT_EQ(seen.size(), told.size() + 1) << printed.toStdString();
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(told[i]->what);
        EXPECT_EQ(seen[i].summary, QString::fromUtf8(told[i]->summary));
        // Only a percent sign followed by a digit is a place marker, so the last one stays: level
        // 15 looks for "15 %".
        EXPECT_TRUE(seen[i].body.contains(QStringLiteral("%1 %").arg(told[i]->level)))
            << seen[i].body.toStdString();
        EXPECT_EQ(seen[i].urgency,
                  told[i]->level == 5 ? QStringLiteral("CRITICAL") : QStringLiteral("NORMAL"));
    }
    EXPECT_EQ(seen.back().summary, QStringLiteral("end of test"));
    std::fputs(printed.toUtf8().constData(), stdout);
}

} // namespace
