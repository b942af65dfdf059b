// The real window on a virtual X display and a private session bus with at-spi2-core's
// accessibility bus: what a screen reader reads of the detail screen, and that the web engine
// builds nothing for it while no assistive technology runs. ORVIK_DESKTOP_AT says whether one runs
// from the start ("start": with_atspi.sh says so before the program starts), appears later
// ("later") or never ("none").

#include "program.h"
#include "run_in_program.h"
#include "test_support.h"

#include "host/engine_accessibility.h"
#include "host/host_app.h"
#include "state/web_storage.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

constexpr char kPython[] = "/usr/bin/python3";
// The extended layout: the Performance tab has the sensor's switches.
const QString kMouseName = QStringLiteral("Cobalt Pro");

QString g_skip; // why the desktop services are missing; empty when they run
QString g_mode; // ORVIK_DESKTOP_AT

bool setStatus(const char* property, bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QString::fromLatin1(property)
         << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Why the desktop services a screen reader needs are missing; empty when they run.
QString missingDesktop() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no X display or no session bus (run under xvfb-run and dbus-run-session)");
    if (!QDBusConnection::sessionBus()
             .interface()
             ->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
             .value())
        return QStringLiteral("no accessibility bus (at-spi-bus-launcher, package at-spi2-core)");
    QProcess probe;
    probe.start(QString::fromLatin1(kPython),
                {QStringLiteral("-c"),
                 // Found, not imported: a client of the bus counts as an assistive technology.
                 QStringLiteral(
                     "import importlib.util, sys; sys.exit(importlib.util.find_spec('pyatspi') is None)")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return QStringLiteral("no pyatspi (package python3-pyatspi)");
    return {};
}

struct Node {
    int depth = 0;
    QString role, name, description;
    QStringList states;
    std::optional<double> value;
    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
};

// The program's tree as a screen reader reads it, from another process: the program answers on
// its own event loop, which keeps running while the reader works.
std::vector<Node> readTree(QString* error) {
    QProcess reader;
    reader.start(QString::fromLatin1(kPython),
                 {QStringLiteral(ORVIK_ATSPI_TREE), QString::number(QCoreApplication::applicationPid())});
    const bool done = test::waitUntil([&reader] { return reader.state() == QProcess::NotRunning; },
                                      test::scaledTimeout(60s));
    std::vector<Node> nodes;
    if (!done || reader.exitCode() != 0) {
        *error = QString::fromUtf8(reader.readAllStandardError());
        reader.kill();
        reader.waitForFinished();
        return nodes;
    }
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        Node n;
        n.depth = o.value("depth").toInt();
        n.role = o.value("role").toString();
        n.name = o.value("name").toString();
        n.description = o.value("description").toString();
        for (const auto& s : o.value("states").toArray())
            n.states << s.toString();
        if (o.contains("value"))
            n.value = o.value("value").toDouble();
        nodes.push_back(n);
    }
    return nodes;
}

const Node* find(const std::vector<Node>& tree, const QString& role, const QString& name) {
    for (const Node& n : tree)
        if (n.role == role && n.name == name)
            return &n;
    return nullptr;
}

EngineAccessibility& engine() {
    auto* found = qApp->findChild<EngineAccessibility*>();
    if (!found)
        throw std::runtime_error("the host made no EngineAccessibility");
    return *found;
}

testing::AssertionResult openPerformanceTab() {
    e2e::Program& p = e2e::program();
    p.wiring->language().changeLanguage(QStringLiteral("en_US"));
    if (auto r = e2e::page().load(bundleUrl()); !r)
        return r;
    const QString card = QStringLiteral("role=button[name*=\"%1\"]").arg(kMouseName);
    if (auto r = e2e::page().click(card); !r)
        return r;
    if (auto r = e2e::page().waitVisible(QStringLiteral("text=Onboard configuration")); !r)
        return r;
    if (auto r = e2e::page().click(QStringLiteral("role=tab[name=\"Performance\"]")); !r)
        return r;
    return e2e::page().waitVisible(QStringLiteral(".kit-switch"));
}

class ScreenReader : public testing::Test {
protected:
    void SetUp() override {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << g_skip.toStdString();
        ASSERT_TRUE(openPerformanceTab());
    }

    // What the page shows, read from its DOM, against what the accessibility bus says.
    void expectTreeNamesTheDetailScreen() {
        auto& page = e2e::page();
        const QStringList tabs =
            page.evaluate(QStringLiteral("[...document.querySelectorAll('[role=tab].detail-tab')].map((t) => "
                                         "t.textContent.trim())"))
                .toStringList();
        ASSERT_FALSE(tabs.isEmpty());
        const QString sliderName =
            page.valueOf(QStringLiteral(".perf-range"), QStringLiteral("e.getAttribute('aria-label')"))
                .toString();
        const double sliderValue =
            page.valueOf(QStringLiteral(".perf-range"), QStringLiteral("Number(e.value)")).toDouble();
        const QString switchName = page.text(QStringLiteral(".perf-row-title"));
        const bool switchOn =
            page.valueOf(QStringLiteral(".kit-switch"), QStringLiteral("e.getAttribute('aria-checked')"))
                .toString() == "true";
        const QString profile =
            page.valueOf(QStringLiteral(".profiles-name[aria-current=true]"), QStringLiteral("e.title"))
                .toString();
        ASSERT_FALSE(profile.isEmpty());

        QString error;
        const std::vector<Node> tree = readTree(&error);
        ASSERT_FALSE(tree.empty()) << error.toStdString();
        for (const QString& tab : tabs) {
            const Node* n = find(tree, "page tab", tab);
            ASSERT_TRUE(n) << "no tab " << tab.toStdString();
            EXPECT_EQ(n->has("selected"), tab == "Performance") << tab.toStdString();
        }
        const Node* slider = find(tree, "slider", sliderName);
        ASSERT_TRUE(slider) << "no slider " << sliderName.toStdString();
        ASSERT_TRUE(slider->value.has_value());
        EXPECT_EQ(*slider->value, sliderValue);
        // Qt 6.4 hands a switch on as a push button; its state is its description, and checked when on.
        const Node* toggle = find(tree, "push button", switchName);
        ASSERT_TRUE(toggle) << "no switch " << switchName.toStdString();
        EXPECT_EQ(toggle->description, switchOn ? "on" : "off");
        EXPECT_EQ(toggle->has("checked"), switchOn);
        const Node* active = find(tree, "push button", profile);
        ASSERT_TRUE(active) << "no profile " << profile.toStdString();
        EXPECT_EQ(active->description, "Active profile");
    }
};

TEST_F(ScreenReader, ReadsTheDetailScreen) {
    if (g_mode == "none") {
        // Nothing reads a tree: the engine is not asked to build one.
        EXPECT_FALSE(engine().on());
        EXPECT_FALSE(QAccessible::isActive());
        return;
    }
    if (g_mode == "later") {
        EXPECT_FALSE(engine().on());
        ASSERT_TRUE(setStatus("ScreenReaderEnabled", true));
        ASSERT_TRUE(test::waitUntil([] { return engine().on(); }, test::scaledTimeout(10s)));
        // Qt 6.4's own bridge does not follow the status: without it the tree has no reader.
        if (!QAccessible::isActive())
            GTEST_SKIP()
                << "Qt's AT-SPI bridge was not connected at start; the engine is on, no tree to read";
    }
    EXPECT_TRUE(engine().on());
    expectTreeNamesTheDetailScreen();
}

} // namespace

int main(int argc, char** argv) {
    g_mode = qEnvironmentVariable("ORVIK_DESKTOP_AT", QStringLiteral("start"));
    // The accessibility bridge is the X platform's; offscreen has none.
    return e2e::runTestsInProgram(argc, argv, {"xcb", QStringLiteral("en_US")}, [](WiringOptions&) {
        g_skip = missingDesktop();
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = kMouseName;
        identity.productId = 0x0C0B;
        return std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
    });
}
