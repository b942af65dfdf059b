/*
 * Exercises the main window against a small test bundle in a real web engine page. The fixture's
 * window is given a factory that makes one probe object per page load, and its external-open hook
 * is replaced by one that records addresses, so the tests can see object lifetimes and refused
 * navigations from outside. Pages are loaded and scripted through the harness, and later effects
 * are awaited by polling. A last test, outside the fixture, loads the default bundle address and
 * looks for the logo in the drawn pixels.
 */
#include "host/bundle.h"
#include "host/bundle_scheme_handler.h"
#include "host/main_window.h"
#include "host_test_support.h"
#include "page_harness.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <csignal>

namespace orvik {
namespace {

// Parented to the page's scope, so deleting the scope deletes it and clears the QPointer the
// fixture keeps; the property lets page script read back the address the factory was given.
class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pageUrl MEMBER pageUrl CONSTANT)
public:
    using QObject::QObject;
    QString pageUrl;
};

class WindowTest : public testing::Test {
protected:
    WindowTest() {
        window().openExternal = [this](const QUrl& url) { opened.push_back(url); };
    }

    MainWindow& window() { return app.window(); }
    bool loadAndWait(const QString& path, const QString& query = {}) {
        QUrl url = bundleUrl(path);
        if (!query.isEmpty())
            url.setQuery(query);
        return page.load(url);
    }
    bool waitTitle(const QString& title) {
        return waitUntil([&] { return window().page()->title() == title; });
    }

    // Declared before the window, whose callbacks append to these lists, so both lists outlive it
    // on teardown.
    std::vector<QPointer<Probe>> probes;
    std::vector<QUrl> opened;
    test::PageWindow app{[this](const QUrl& url, QObject* scope) {
                             auto* probe = new Probe(scope);
                             probe->pageUrl = url.toString();
                             probes.push_back(probe);
                             return PageObjects{{QStringLiteral("probe"), probe}};
                         },
                         testBundle()};
    test::PageHarness& page = app.page();
};

TEST_F(WindowTest, FixedWindowProperties) {
    EXPECT_EQ(window().objectName(), "main");
    EXPECT_EQ(window().windowTitle(), "Driver-Orvik");
    EXPECT_EQ(window().size(), QSize(1550, 810));
    // Fits 1920 x 1080 at twice the scale with its frame and a task bar.
    EXPECT_EQ(window().minimumSize(), QSize(800, 450));
    EXPECT_EQ(window().maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(WindowTest, ServesPagesAndModuleScriptsFromTheBundle) {
    ASSERT_TRUE(loadAndWait("module.html"));
    EXPECT_TRUE(waitTitle("module loaded"));
    // The address has no file suffix, yet it must reach the detail page and leave the query
    // visible to script.
    ASSERT_TRUE(loadAndWait("detail", "productName=Orvik"));
    EXPECT_EQ(page.evaluate("document.body.textContent.trim()").toString(), "detail page");
    EXPECT_EQ(page.evaluate("location.search").toString(), "?productName=Orvik");
    ASSERT_TRUE(loadAndWait("svgs/none.svg"));
    EXPECT_EQ(page.evaluate("document.title").toString(), "Driver-Orvik");
}

// SIGKILL gives the renderer no chance to clean up, so the window has to notice the loss on its
// own. The old objects must be gone by the time the restart is announced, and the new ones belong
// to the start page, not to links.html.
TEST_F(WindowTest, ARendererThatDiesIsStartedAgainOnTheInterfaceWithFreshObjects) {
    window().show();
    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_EQ(probes.size(), 1u);
    const qint64 pid = window().page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    bool restarting = false;
    QObject::connect(&window(), &MainWindow::renderProcessRestarting, [&] { restarting = true; });
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return restarting; }));
    EXPECT_TRUE(probes[0].isNull());
    ASSERT_TRUE(waitUntil([&] { return probes.size() == 2 && probes[1]; }));
    EXPECT_TRUE(probes[1]->pageUrl.endsWith(QStringLiteral("index.html")));
    EXPECT_TRUE(waitUntil([&] {
        const qint64 now = window().page()->renderProcessPid();
        // A pid of 0 means no renderer is running, so both conditions are needed to prove a new
        // process.
        return now > 0 && now != pid;
    }));
}

TEST_F(WindowTest, EachPageLoadGetsFreshObjectsAndDropsTheOld) {
    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_TRUE(waitTitle("bridge ready"));
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(page.evaluate("probe.pageUrl").toString(), bundleUrl("links.html").toString());
    QPointer<QObject> firstScope = window().pageScope();

    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_TRUE(waitTitle("bridge ready"));
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_TRUE(firstScope.isNull());
    EXPECT_TRUE(probes[0].isNull());
    EXPECT_FALSE(probes[1].isNull());
}

TEST_F(WindowTest, LinksOpenOutsideAndOtherOriginsAreRefused) {
    ASSERT_TRUE(loadAndWait("links.html"));
    const QUrl shown = window().page()->url();

    ASSERT_TRUE(page.click(R"(role=link[name="blank"])")); // target _blank
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], QUrl("https://example.com/docs"));

    ASSERT_TRUE(page.click(R"(role=link[name="plain"])")); // plain link, mended
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], QUrl("https://example.com/plain"));

    ASSERT_TRUE(page.click(R"(role=link[name="file"])")); // file: stays with the view
    // A round trip through the page gives a wrongly forwarded address time to show up before the
    // count is checked.
    page.evaluate("1");
    EXPECT_EQ(opened.size(), 2u);

    // A script that leaves the origin is refused the same way (only our own scripts run here).
    page.evaluate("location.href = 'https://example.com/scripted'");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened[2], QUrl("https://example.com/scripted"));
    page.evaluate("location.href = 'file:///etc/hostname'");
    page.evaluate("1");
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(window().page()->url(), shown);
}

TEST_F(WindowTest, CloseHidesAndThePageKeepsItsState) {
    window().show();
    ASSERT_TRUE(loadAndWait("index.html"));
    // A script variable is lost on a reload, so reading 42 later shows that the page survived.
    page.evaluate("window.kept = 42");
    // close() returns false because the window refuses the close event and hides instead.
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isHidden());
    window().show();
    EXPECT_EQ(page.evaluate("window.kept").toInt(), 42);
}

TEST_F(WindowTest, PageIsDrawnIntoTheWindow) {
    window().show();
    ASSERT_TRUE(loadAndWait("index.html"));
    // The first frames may be blank or lack the text; wait for the page's background and heading.
    QImage shot;
    // This colour has a lightness of about 14 out of 255, so the threshold of 180 below is met by
    // bright text and not by the background.
    const QColor background(0x0b, 0x0d, 0x12);
    auto headingDrawn = [&] {
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 400; ++x)
                if (shot.pixelColor(x, y).lightness() > 180)
                    return true;
        return false;
    };
    const bool drawn = waitUntil([&] {
        shot = window().grab().toImage();
        return !shot.isNull() && shot.pixelColor(5, 5) == background && headingDrawn();
    });
    if (!shot.isNull())
        shot.save(QStringLiteral(ORVIK_SCREENSHOT_DIR "/host_window.png"));
    ASSERT_TRUE(drawn) << "no frame with the page's background and heading";
    // The grab is in device pixels: at a ratio of 2 it measures 3100 x 1620.
    EXPECT_EQ(shot.size(), QSize(1550, 810) * shot.devicePixelRatio());
}

TEST_F(WindowTest, WithoutATrayCloseCloses) {
    window().setCloseHides(false);
    window().show();
    EXPECT_TRUE(window().close());
    EXPECT_TRUE(window().isHidden());
}

} // namespace
} // namespace orvik

#include "main_window_test.moc"

namespace orvik {
namespace {

// The real interface bundle, with no page objects: its images come from the table.
TEST(InterfaceWindow, HomePageLoadsItsArtwork) {
    test::PageWindow app{PageObjectsFactory()};
    MainWindow& window = app.window();
    ASSERT_TRUE(app.page().load(bundleUrl()));
    // A broken image also counts as complete, so the natural width of 210 is what proves the
    // picture was decoded.
    EXPECT_TRUE(
        app.page().waitFor(R"(role=img[name="Driver-Orvik"])", "e.complete && e.naturalWidth === 210"));
    QImage shot;
    EXPECT_TRUE(waitUntil([&] {
        shot = window.grab().toImage();
        // Checking the corner first keeps a still-white page from passing as a bright logo.
        if (shot.pixelColor(5, 5).lightness() >= 60) // the forced dark theme comes first
            return false;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 600; ++x)
                if (shot.pixelColor(x, y).lightness() > 200)
                    return true; // the logo's wordmark
        return false;
    }));
    shot.save(QStringLiteral(ORVIK_SCREENSHOT_DIR "/host_home.png"));
}

} // namespace
} // namespace orvik
