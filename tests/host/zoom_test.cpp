// The window's page zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel change it, a key the page
// takes for itself does not, and a window started again on the same settings store shows the page
// at the zoom it was left at.

#include "host/bundle.h"
#include "host/bundle_scheme_handler.h"
#include "host/main_window.h"
#include "host_test_support.h"
#include "page_harness.h"
#include "state/web_storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <variant>
#include <vector>

namespace orvik {
namespace {

// Takes "=" for itself while window.capture is set, as the macro recorder takes every key.
const QByteArray kZoomPage = R"(<!doctype html><html><body><p>zoom</p><script>
window.capture = false;
addEventListener('keydown', (e) => { if (window.capture && e.key === '=') e.preventDefault(); });
</script></body></html>)";

// Ctrl is the default modifier, so Key{Qt::Key_Equal} in a row means Ctrl and the equals sign. A
// row that needs Shift as well has to name both modifiers.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
};
struct Wheel {
    int delta; // in eighths of a degree: 120 is one notch
};
using Input = std::variant<Key, Wheel>;

struct ZoomRow {
    const char* name;
    std::vector<Input> inputs;
    double expected;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name when a
// test fails, instead of the raw bytes of the struct.
void PrintTo(const ZoomRow& row, std::ostream* os) {
    *os << row.name;
}

// The window and its store, as one run of the program holds them.
class ProgramRun {
public:
    // Each object is built after the ones it is handed: the profile gets its scheme handler before
    // the window that loads pages through it, and the harness comes last because it drives the
    // window's view.
    ProgramRun(const QString& folder, BundleTable& files) : m_storage(std::make_unique<WebStorage>(folder)) {
        m_handler = std::make_unique<BundleSchemeHandler>(files);
        m_profile = std::make_unique<QWebEngineProfile>();
        m_profile->installUrlSchemeHandler(bundleUrl().scheme().toLatin1(), m_handler.get());
        m_window = std::make_unique<MainWindow>(m_profile.get(), PageObjectsFactory(), m_storage.get());
        // Replaces the opening of outside links with nothing, so a test cannot start a browser on
        // the machine it runs on.
        m_window->openExternal = [](const QUrl&) {};
        m_window->show();
        m_harness = std::make_unique<test::PageHarness>(*m_window->view());
    }
    // Tears down from user to used: the harness refers to the window's view, and the window's page
    // must be gone before its profile. The handler and the store go afterwards as ordinary
    // members, in reverse order of declaration, so they outlast everything that was given a
    // pointer to them.
    ~ProgramRun() {
        m_harness.reset();
        m_window.reset();
        m_profile.reset();
    }
    MainWindow& window() { return *m_window; }
    test::PageHarness& page() { return *m_harness; }
    WebStorage& storage() { return *m_storage; }

    // Keys go through the harness, while a wheel turn is built by hand and delivered synchronously
    // to the middle of the input widget with Ctrl held.
    void send(const Input& input) {
        if (const auto* k = std::get_if<Key>(&input)) {
            page().key(k->key, k->modifiers);
            return;
        }
        const int delta = std::get<Wheel>(input).delta;
        QWidget* target = page().input();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // The pixel delta stays empty and the turn is carried in the angle delta, where 120 is one
        // notch and a negative number turns down.
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }
    // The engine's zoom and what the page itself sees of it.
    testing::AssertionResult shows(double zoom) {
        // Input passes through the page before the window acts on it, so the zoom is polled until
        // it arrives rather than read once.
        if (!waitUntil([&] { return std::abs(window().page()->zoomFactor() - zoom) < 1e-6; }))
            return testing::AssertionFailure()
                   << "the engine's zoom is " << window().page()->zoomFactor() << ", not " << zoom;
        // Equating devicePixelRatio with the zoom holds while the display's own scale is 1; on a
        // scaled display the ratio would be the product of both.
        return page().waitFor(QStringLiteral("Math.abs(window.devicePixelRatio - %1) < 0.01").arg(zoom));
    }

private:
    std::unique_ptr<WebStorage> m_storage;
    std::unique_ptr<BundleSchemeHandler> m_handler;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<test::PageHarness> m_harness;
};

class WindowZoom : public testing::TestWithParam<ZoomRow> {
protected:
    // Both runs of a test share this table, so the page is registered once and is there again
    // after the restart.
    WindowZoom() : files(testBundle()) { files.addPlain(QStringLiteral("zoom.html"), kZoomPage); }
    QTemporaryDir folder;
    BundleTable files;
};

TEST_P(WindowZoom, ChangesWithTheKeysAndTheWheelAndSurvivesARestart) {
    ASSERT_TRUE(folder.isValid());
    const ZoomRow& row = GetParam();
    {
        // The block destroys the first run before the second one opens the same folder, so the
        // zoom can reach the second run through the stored data alone.
        ProgramRun run(folder.path(), files);
        ASSERT_TRUE(run.page().load(bundleUrl(QStringLiteral("zoom.html"))));
        // Pins the starting point: with an empty store the zoom is 1.0, and the expected values
        // below are counted from there.
        ASSERT_TRUE(run.shows(1.0));
        for (const Input& input : row.inputs)
            run.send(input);
        ASSERT_TRUE(run.shows(row.expected));
        // Another page of the same run keeps it.
        ASSERT_TRUE(run.page().load(bundleUrl(QStringLiteral("index.html"))));
        EXPECT_TRUE(run.shows(row.expected));
    }
    ProgramRun again(folder.path(), files);
    ASSERT_TRUE(again.page().load(bundleUrl(QStringLiteral("zoom.html"))));
    EXPECT_TRUE(again.shows(row.expected));
    // Compares the window's own figure as well, since the checks above ask the engine and the
    // page.
    EXPECT_NEAR(again.window().zoom(), row.expected, 1e-6);
}

// The rows fix points on the zoom ladder: one step up is 1.1, two are 1.25, five are 2.0, and
// sixteen presses stop at 3.0. In the wheel row -60 and -60 make one notch and -240 two more, so
// three steps down end at 0.75. The names become part of the test names, so they must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Host, WindowZoom,
    testing::Values(
        ZoomRow{"CtrlEqualsZoomsIn", {Key{Qt::Key_Equal}}, 1.1},
        ZoomRow{"CtrlPlusTwiceZoomsInTwoSteps",
                {Key{Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier}, Key{Qt::Key_Plus}},
                1.25},
        ZoomRow{"CtrlMinusZoomsOut", {Key{Qt::Key_Minus}}, 0.9},
        ZoomRow{
            "CtrlZeroGoesBackToActualSize", {Key{Qt::Key_Equal}, Key{Qt::Key_Equal}, Key{Qt::Key_0}}, 1.0},
        ZoomRow{"AWheelNotchUpZoomsIn", {Wheel{120}}, 1.1},
        ZoomRow{"WheelTurnsDownAddUpHalfNotchesIncluded", {Wheel{-60}, Wheel{-60}, Wheel{-240}}, 0.75},
        ZoomRow{"ZoomStopsAtItsLargestStep", std::vector<Input>(16, Key{Qt::Key_Equal}), 3.0},
        ZoomRow{"TwoHundredPercentInFiveSteps", std::vector<Input>(5, Key{Qt::Key_Equal}), 2.0}),
    [](const testing::TestParamInfo<ZoomRow>& info) { return std::string(info.param.name); });

TEST(WindowZoomKeys, AKeyThePageTakesForItselfLeavesTheZoom) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BundleTable files(testBundle());
    files.addPlain(QStringLiteral("zoom.html"), kZoomPage);
    ProgramRun run(folder.path(), files);
    ASSERT_TRUE(run.page().load(bundleUrl(QStringLiteral("zoom.html"))));
    run.page().evaluate(QStringLiteral("window.capture = true"));
    run.send(Key{Qt::Key_Equal});
    // Keys arrive in order: once the minus has zoomed out, the equals sign had its turn.
    run.send(Key{Qt::Key_Minus});
    // Tells the two outcomes apart: had the equals sign zoomed too, the steps would be 1.1 and
    // back to 1.0, not 0.9.
    EXPECT_TRUE(run.shows(0.9));
    // The store holds the zoom as a whole percentage in text, so 0.9 is kept as 90.
    EXPECT_EQ(run.storage().getItem(QString::fromLatin1(MainWindow::kZoomKey)), QStringLiteral("90"));
}

TEST(WindowZoomKeys, AStoredZoomThatIsNoNumberOrOffTheStepsIsReadSafely) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    BundleTable files(testBundle());
    // Text that is no number, a negative number and nan all give 1.0. A huge number is held to the
    // largest step, and 190 percent, which lies between steps, lands on 2.0.
    const struct {
        const char* stored;
        double shown;
    } rows[] = {{"banana", 1.0}, {"-50", 1.0}, {"nan", 1.0}, {"1e9", 3.0}, {"190", 2.0}};
    for (const auto& row : rows) {
        // The temporary store is destroyed at the end of this statement, before the run below
        // opens the same folder. Each pass overwrites the value of the pass before.
        WebStorage(folder.path())
            .setItem(QString::fromLatin1(MainWindow::kZoomKey), QLatin1String(row.stored));
        ProgramRun run(folder.path(), files);
        ASSERT_TRUE(run.page().load(bundleUrl(QStringLiteral("index.html"))));
        EXPECT_TRUE(run.shows(row.shown)) << row.stored;
    }
}

} // namespace
} // namespace orvik
