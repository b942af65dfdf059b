// The home page's scripts against the real bridge: the host's window offscreen on the interface
// bundle, real view models over a fake platform, driven by real clicks.

#include "page_harness.h"
#include "qt_print.h"
#include "test_support.h"

#include "data/key_value_store.h"
#include "host/app_wiring.h"
#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "transport/hid_registry.h"
#include "ui/home/home_view_model.h"
#include "ui/kit/language_view.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::test;

namespace {

// Each home page load makes a new view model over the same fake platform, so `homes` and
// `firstCards` grow with the loads of a test.
class HomePageTest : public testing::Test {
protected:
    HomePageTest() {
        language.start();
        // Set before a test loads the page, so the view model's first listing already finds the
        // device. The Cyrillic letter makes the name exercise the encoding of the address.
        platform.present = {fakeMouse(QStringLiteral("Orvik Pro Ш"))};
    }

    // What the program offers each page, with the home screen over the fake platform.
    PageObjects pageObjects(const QUrl& url, QObject* scope) {
        PageObjects objects{{LanguageView::kObjectName, new LanguageView(language, scope)}};
        // Only the root, in its three spellings, gets the home screen; the detail page that a card
        // leads to gets the language object alone, so `homes` does not grow on that navigation.
        if (const QString path = url.path(); !path.isEmpty() && path != "/" && path != "/index.html")
            return objects;
        auto* home = new HomeViewModel(platform, registry, monitor, language, scope);
        home->setPagePath(url.path());
        // The connection ends when `home` is destroyed; the fixture it captures must outlive the
        // page, which the member order below ensures.
        QObject::connect(home, &HomeViewModel::firstCardDrawn, [this] { ++firstCards; });
        homes.push_back(home);
        objects.emplace_back(HomeViewModel::kObjectName, home);
        return objects;
    }

    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    FakeHidPlatform platform;
    HidRegistry registry{&platform};
    HidMonitor monitor{&platform};
    // Guarded pointers: the objects belong to the page's scope, and an entry turns null when its
    // view model is destroyed.
    std::vector<QPointer<HomeViewModel>> homes;
    int firstCards = 0;
    // Declared after everything its callback uses, so it is destroyed first, while the platform,
    // the registry, the monitor and the language service still exist.
    PageWindow window{[this](const QUrl& url, QObject* scope) { return pageObjects(url, scope); }};
    // Refers into `window` and so must stay below it.
    PageHarness& page = window.page();
};

TEST_F(HomePageTest, ShowsTheCardsSwitchesLanguageAndOpensTheDevice) {
    ASSERT_TRUE(page.load(bundleUrl()));
    ASSERT_EQ(homes.size(), 1u);

    // Matches part of the button's name, so other text on the card does not matter.
    const QString card = QStringLiteral("role=button[name*=\"Orvik Pro Ш\"]");
    ASSERT_TRUE(page.waitVisible(card));
    EXPECT_EQ(page.count(card), 1);
    EXPECT_EQ(page.evaluate(QStringLiteral("document.title")).toString(), "Driver-Orvik");
    EXPECT_EQ(page.evaluate(QStringLiteral("document.documentElement.dataset.theme")).toString(), "dark");
    EXPECT_TRUE(page.waitVisible(QStringLiteral("text=Found 1 devices")));
    EXPECT_TRUE(page.waitVisible(QStringLiteral("role=button[name=\"Add new device\"]")));
    EXPECT_TRUE(page.waitVisible(QStringLiteral("role=button[name=\"English\"]")));
    EXPECT_TRUE(page.waitFor(QStringLiteral("document.getElementById('background').width > 0")));
    // The page's report has to cross the bridge and come out as the view model's signal, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return firstCards == 1; }));
    page.screenshot(QStringLiteral("home-en"));

    // The language menu, as the user opens and picks it.
    ASSERT_TRUE(page.click(QStringLiteral("role=button[name=\"English\"]")));
    ASSERT_TRUE(page.click(QStringLiteral("role=menuitemradio[name=\"Tiếng Việt\"]")));
    EXPECT_TRUE(page.waitVisible(QStringLiteral("role=button[name=\"Thêm thiết bị mới\"]")));
    EXPECT_TRUE(page.waitVisible(QStringLiteral("role=button[name=\"Tiếng Việt\"]")));
    // The document carries the short code while the service keeps the full one, vi_VN; both must
    // have followed the same click.
    EXPECT_EQ(page.evaluate(QStringLiteral("document.documentElement.lang")).toString(), "vi");
    EXPECT_EQ(language.lang(), QStringLiteral("vi_VN"));
    EXPECT_EQ(page.count(QStringLiteral("role=menuitemradio")), 0) << "a new language leaves the menu closed";
    page.screenshot(QStringLiteral("home-vi"));

    // Made while the view model is alive and before the click, so the signal cannot be missed.
    QSignalSpy navigate(homes.front().data(), &HomeViewModel::navigate);
    ASSERT_TRUE(page.click(card));
    ASSERT_TRUE(waitUntil([&] { return navigate.count() == 1; }));
    // The name as UTF-8 in percent form: each space is %20 and Ш, U+0428, is the two bytes D0 A8.
    // The address is compared fully encoded, since QUrl's default text form would show those
    // characters decoded.
    const QString expected = QStringLiteral("/detail/?productName=Orvik%20Pro%20%D0%A8");
    ASSERT_TRUE(waitUntil([&] { return page.page().url().toString(QUrl::FullyEncoded).endsWith(expected); }))
        << page.page().url().toString().toStdString();
    // The home screen's objects went with the page it belonged to.
    EXPECT_TRUE(waitUntil([&] { return homes.front().isNull(); }));
}

// What could draw another frame: the timers and animation frames the page has asked for and that
// have not run yet. Installed before the page's own scripts.
QWebEngineScript pendingCallbacksScript() {
    QWebEngineScript script;
    script.setName(QStringLiteral("pending-callbacks"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's scripts run in; in an isolated world they would not see
    // the replaced functions.
    script.setWorldId(QWebEngineScript::MainWorld);
    // Each wrapper records kind plus id, because timers and animation frames are numbered
    // separately: timer 3 and frame 3 must be two entries. An entry goes before its callback runs,
    // so a callback that asks for another frame leaves just the new one. An interval would never
    // leave the set, so asking for one throws.
    script.setSourceCode(QStringLiteral(R"JS(
(() => {
  const pending = window.pendingCallbacks = new Set();
  const track = (ask, cancel, kind) => {
    const asked = window[ask].bind(window);
    const cancelled = window[cancel].bind(window);
    window[ask] = (fn, ...rest) => {
      const id = asked((...a) => { pending.delete(kind + id); fn(...a); }, ...rest);
      pending.add(kind + id);
      return id;
    };
    window[cancel] = (id) => { pending.delete(kind + id); cancelled(id); };
  };
  track('setTimeout', 'clearTimeout', 'timer ');
  track('requestAnimationFrame', 'cancelAnimationFrame', 'frame ');
  window.setInterval = () => { throw new Error('no intervals on the home page'); };
})();
)JS"));
    return script;
}

// The background moves, stands still with nothing scheduled once nothing moves, wakes at the next
// pointer move, stands still once the system asks for reduced motion, and lets go of its canvas
// when the page is left.
TEST_F(HomePageTest, BackgroundMovesOnlyWhileSomethingMoves) {
    // Must come before the load: a script inserted later would not apply to the document already
    // there.
    page.page().scripts().insert(pendingCallbacksScript());
    ASSERT_TRUE(page.load(bundleUrl()));
    ASSERT_TRUE(page.waitFor(QStringLiteral("document.getElementById('background').width > 0")));
    ASSERT_TRUE(waitUntil([&] { return firstCards == 1; })) << "the first card's report is a timer too";
    EXPECT_FALSE(page.evaluate(QStringLiteral("document.getElementById('background').getContext('2d')"
                                              ".getContextAttributes().desynchronized"))
                     .toBool())
        << "a desynchronized canvas keeps the frame pipeline running";
    // The sum reads every seventh byte, which passes through all four colour channels, and weights
    // it by position, so a picture that merely shifts usually changes it too: a byte of 10 adds 70
    // at index 7 but 140 at index 14. The modulus keeps the sum an exact integer. `canvasChanged`
    // stays undefined until the timer has compared, which is what the tests wait on.
    ASSERT_TRUE(page.evaluate(QStringLiteral(R"(
        window.canvasSum = () => {
          const c = document.getElementById('background');
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let sum = 0;
          for (let i = 0; i < d.length; i += 7) sum = (sum + d[i] * (i % 251)) % 1000000007;
          return sum;
        };
        // Whether the canvas changes within the next 800 ms (several frames at the lowest rate).
        window.watchCanvas = () => {
          window.canvasChanged = undefined;
          const before = canvasSum();
          setTimeout(() => { window.canvasChanged = canvasSum() !== before; }, 800);
          return true;
        };
        true)"))
                    .toBool());

    ASSERT_TRUE(page.evaluate(QStringLiteral("watchCanvas()")).toBool());
    ASSERT_TRUE(page.waitFor(QStringLiteral("window.canvasChanged !== undefined")));
    EXPECT_TRUE(page.evaluate(QStringLiteral("window.canvasChanged")).toBool()) << "the background moves";

    // Without input it settles: nothing is left that could draw again.
    const QString nothingPending = QStringLiteral("window.pendingCallbacks.size === 0");
    // An unset or unreadable scale converts to 0 and is raised to 1, giving 30 seconds; a scale of
    // 3 gives 90.
    const auto settleTimeout = std::chrono::milliseconds(30000) *
                               std::max(1, qEnvironmentVariableIntValue("ORVIK_TEST_TIMEOUT_SCALE"));
    // On failure the message lists the callbacks still waiting.
    EXPECT_TRUE(page.waitFor(nothingPending, settleTimeout))
        << page.evaluate(QStringLiteral("[...window.pendingCallbacks].join(', ')")).toString().toStdString();
    // The picture at rest, the reference for the wake-up check below. It is taken only once
    // nothing is pending, or it could be out of date at once.
    const QVariant still = page.evaluate(QStringLiteral("canvasSum()"));

    // The pointer's first move wakes it.
    QWidget* input = page.view().focusProxy();
    // Qt WebEngine takes its input through the view's focus proxy; mouse events sent to the view
    // itself would not reach the page.
    ASSERT_NE(input, nullptr);
    QTest::mouseMove(input, QPoint(200, 300));
    QTest::mouseMove(input, QPoint(240, 320));
    EXPECT_TRUE(page.waitFor(QStringLiteral("canvasSum() !== %1").arg(still.toString())))
        << "the background moves again with the pointer";

    ASSERT_TRUE(page.devTools(
        QStringLiteral("Emulation.setEmulatedMedia"),
        {{QStringLiteral("features"),
          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("prefers-reduced-motion")},
                                 {QStringLiteral("value"), QStringLiteral("reduce")}}}}}));
    ASSERT_TRUE(page.waitFor(QStringLiteral("matchMedia('(prefers-reduced-motion: reduce)').matches")));
    // The change reaches the page's listener in the next rendering update, before its frame callbacks.
    ASSERT_TRUE(
        page.evaluate(QStringLiteral("window.updated = false; requestAnimationFrame(() => "
                                     "requestAnimationFrame(() => { window.updated = true; })); true"))
            .toBool());
    // The nested frame runs one rendering update after the first, so by now the page's listener
    // has been told of the change and frames asked for earlier have run. Watching sooner could
    // catch a last legitimate frame.
    ASSERT_TRUE(page.waitFor(QStringLiteral("window.updated")));
    ASSERT_TRUE(page.evaluate(QStringLiteral("watchCanvas()")).toBool());
    ASSERT_TRUE(page.waitFor(QStringLiteral("window.canvasChanged !== undefined")));
    EXPECT_FALSE(page.evaluate(QStringLiteral("window.canvasChanged")).toBool())
        << "the background stands still";
    // The watch's own timer has fired by now, so whatever is left would be the page's.
    EXPECT_TRUE(page.waitFor(nothingPending));
    page.screenshot(QStringLiteral("home-reduced-motion"));

    // A page left behind lives until the next garbage collection: it must not hold its buffers
    // or draw in the meantime.
    ASSERT_TRUE(page.devTools(QStringLiteral("Emulation.setEmulatedMedia"),
                              {{QStringLiteral("features"), QJsonArray{}}}));
    // An empty feature list takes the emulation back, so the next pointer move can start the
    // background again.
    ASSERT_TRUE(page.waitFor(QStringLiteral("!matchMedia('(prefers-reduced-motion: reduce)').matches")));
    QTest::mouseMove(input, QPoint(300, 320));
    // The background must be running before the page is left; otherwise the empty set below would
    // prove nothing.
    ASSERT_TRUE(page.waitFor(QStringLiteral("window.pendingCallbacks.size > 0")));
    // The event is dispatched by hand, so the document stays loaded and can still be examined
    // afterwards.
    ASSERT_TRUE(
        page.evaluate(QStringLiteral("window.dispatchEvent(new PageTransitionEvent('pagehide')); true"))
            .toBool());
    EXPECT_TRUE(page.waitFor(nothingPending));
    // Setting a canvas to zero width releases its pixel buffer.
    EXPECT_EQ(page.evaluate(QStringLiteral("document.getElementById('background').width")).toInt(), 0);
}

} // namespace
