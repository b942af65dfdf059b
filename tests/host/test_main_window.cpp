/*
 * Tests the main window with the web engine parts put together by hand: a bundle table feeds a
 * scheme handler, the handler is installed on a profile, and the window is built on that profile.
 * Script results, load ends and titles arrive asynchronously, so small helpers turn them into
 * blocking waits. Objects made for a page and addresses sent outside are recorded in lists that
 * the tests inspect. Since the window uses the profile and the profile uses the handler, teardown
 * runs in the opposite order of construction.
 */
#include "host/bundle.h"
#include "host/bundle_scheme_handler.h"
#include "host/main_window.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <csignal>

namespace orvik {
namespace {

class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pageUrl MEMBER pageUrl CONSTANT)
public:
    using QObject::QObject;
    QString pageUrl;
};

class WindowTest : public testing::Test {
protected:
    WindowTest()
    {
        profile->installUrlSchemeHandler(config_scheme(), &handler);
        window = std::make_unique<MainWindow>(profile.get(), [this](const QUrl& url, QObject* scope) {
            auto* probe = new Probe(scope);
            probe->pageUrl = url.toString();
            probes.push_back(probe);
            return PageObjects{{QStringLiteral("probe"), probe}};
        });
        window->openExternal = [this](const QUrl& url) { opened.push_back(url); };
        // Qt ships the web channel script as a resource; adding it to the table lets a page fetch
        // it over the bundle scheme.
        QFile channelScript(":/qtwebchannel/qwebchannel.js");
        if (channelScript.open(QIODevice::ReadOnly))
            table.addPlain("kit/qwebchannel.js", channelScript.readAll());
    }
    ~WindowTest() override
    {
        // A profile must outlive its pages, so the window with its page goes first. The handler
        // and table, declared earlier, are destroyed after both.
        window.reset();
        profile.reset();
    }
    static QByteArray config_scheme() { return bundleUrl().scheme().toLatin1(); }

    // Runs script in the page and waits for its value. If no answer comes, the expectation fails
    // and an invalid QVariant is returned, which converts to an empty string or 0.
    QVariant js(const QString& code)
    {
        QVariant result;
        bool done = false;
        window->page()->runJavaScript(code, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; })) << code.toStdString();
        return result;
    }
    bool loadAndWait(const QString& path, const QString& query = {})
    {
        bool finished = false;
        // Connected before load(), so a quick finish is not missed. The signal's success flag is
        // ignored: true means the load ended, not that it succeeded.
        auto c = QObject::connect(window->page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        QUrl url = bundleUrl(path);
        if (!query.isEmpty())
            url.setQuery(query);
        window->load(url);
        const bool ok = waitUntil([&] { return finished; });
        // The lambda refers to a local variable, so it must not stay connected after the function
        // returns.
        QObject::disconnect(c);
        return ok;
    }
    bool waitTitle(const QString& title)
    {
        return waitUntil([&] { return window->page()->title() == title; });
    }

    // Order matters: handler is built from table, and profile must be destroyed before the handler
    // it was given, as it does not own it.
    BundleTable table{testBundle()};
    BundleSchemeHandler handler{table};
    std::unique_ptr<QWebEngineProfile> profile = std::make_unique<QWebEngineProfile>();
    std::unique_ptr<MainWindow> window;
    std::vector<QPointer<Probe>> probes;
    std::vector<QUrl> opened;
};

TEST_F(WindowTest, FixedWindowProperties)
{
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->windowTitle(), "Driver-Orvik");
    EXPECT_EQ(window->size(), QSize(1550, 810));
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(WindowTest, ServesPagesAndModuleScriptsFromTheBundle)
{
    ASSERT_TRUE(loadAndWait("module.html"));
    EXPECT_TRUE(waitTitle("module loaded"));
    ASSERT_TRUE(loadAndWait("detail", "productName=Orvik"));
    EXPECT_EQ(js("document.body.textContent.trim()").toString(), "detail page");
    EXPECT_EQ(js("location.search").toString(), "?productName=Orvik");
    ASSERT_TRUE(loadAndWait("svgs/none.svg"));
    EXPECT_EQ(js("document.title").toString(), "Driver-Orvik");
}

TEST_F(WindowTest, EachPageLoadGetsFreshObjectsAndDropsTheOld)
{
    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_TRUE(waitTitle("bridge ready"));
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(js("probe.pageUrl").toString(), bundleUrl("links.html").toString());
    // Deleting the scope nulls this pointer, as well as the first probe's, because the probe is
    // its child.
    QPointer<QObject> firstScope = window->pageScope();

    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_TRUE(waitTitle("bridge ready"));
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_TRUE(firstScope.isNull());
    EXPECT_TRUE(probes[0].isNull());
    EXPECT_FALSE(probes[1].isNull());
}

TEST_F(WindowTest, ARendererThatDiesIsStartedAgainOnTheInterfaceWithFreshObjects)
{
    window->show();
    ASSERT_TRUE(loadAndWait("links.html"));
    ASSERT_EQ(probes.size(), 1u);
    const qint64 pid = window->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    bool restarting = false;
    QObject::connect(window.get(), &MainWindow::renderProcessRestarting, [&] { restarting = true; });
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return restarting; }));
    EXPECT_TRUE(probes[0].isNull());
    // The size test guards the index: until the factory has run again there is no second entry.
    ASSERT_TRUE(waitUntil([&] { return probes.size() == 2 && probes[1]; }));
    EXPECT_TRUE(probes[1]->pageUrl.endsWith(QStringLiteral("index.html")));
    // While no renderer runs the pid is 0, so a different value alone would not prove a restart.
    EXPECT_TRUE(waitUntil([&] { return window->page()->renderProcessPid() > 0 && window->page()->renderProcessPid() != pid; }));
}

TEST_F(WindowTest, LinksOpenOutsideAndOtherOriginsAreRefused)
{
    window->show();
    ASSERT_TRUE(loadAndWait("links.html"));
    const QUrl page = window->page()->url();
    // Mouse events go to the inner widget that draws the page, which the view exposes as its focus
    // proxy once it exists.
    ASSERT_TRUE(waitUntil([&] { return window->view()->focusProxy() != nullptr; }));
    QWidget* target = window->view()->focusProxy();

    // The clicks rely on the layout of links.html, whose links sit 40 pixels apart at y 20, 60 and
    // 100.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 20)); // target _blank
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], QUrl("https://example.com/docs"));

    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 60)); // plain link, mended
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], QUrl("https://example.com/plain"));

    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 100)); // file: stays with the view
    // This waits for one answer from the page, so a forwarded address would have time to appear.
    js("1");
    EXPECT_EQ(opened.size(), 2u);

    // A script that leaves the origin is refused the same way (only our own scripts run here).
    js("location.href = 'https://example.com/scripted'");
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened[2], QUrl("https://example.com/scripted"));
    js("location.href = 'file:///etc/hostname'");
    js("1");
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(window->page()->url(), page);
}

TEST_F(WindowTest, CloseHidesAndThePageKeepsItsState)
{
    window->show();
    ASSERT_TRUE(loadAndWait("index.html"));
    // The value lives in the page's script context, so it is lost if hiding reloads the page.
    js("window.kept = 42");
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    window->show();
    EXPECT_EQ(js("window.kept").toInt(), 42);
}

TEST_F(WindowTest, PageIsDrawnIntoTheWindow)
{
    window->show();
    ASSERT_TRUE(loadAndWait("index.html"));
    // The first frames may be blank or lack the text; wait for the page's background and heading.
    QImage shot;
    const QColor background(0x0b, 0x0d, 0x12);
    // Searches the top left 400 x 120 pixels for a bright one; the background's lightness is about
    // 14, far below 180.
    auto headingDrawn = [&] {
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 400; ++x)
                if (shot.pixelColor(x, y).lightness() > 180)
                    return true;
        return false;
    };
    const bool drawn = waitUntil([&] {
        shot = window->grab().toImage();
        return !shot.isNull() && shot.pixelColor(5, 5) == background && headingDrawn();
    });
    // Saved before the assertion so that a failed run leaves a picture to look at.
    if (!shot.isNull())
        shot.save(QStringLiteral(ORVIK_SCREENSHOT_DIR "/host_window.png"));
    ASSERT_TRUE(drawn) << "no frame with the page's background and heading";
    EXPECT_EQ(shot.size(), QSize(1550, 810) * shot.devicePixelRatio());
}

TEST_F(WindowTest, WithoutATrayCloseCloses)
{
    window->setCloseHides(false);
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->isHidden());
}

} // namespace
} // namespace orvik

#include "test_main_window.moc"

namespace orvik {
namespace {

// The real interface bundle, with no page objects: its images come from the table.
TEST(InterfaceWindow, HomePageLoadsItsArtwork)
{
    BundleTable table(interfaceBundle());
    QFile channelScript(":/qtwebchannel/qwebchannel.js");
    ASSERT_TRUE(channelScript.open(QIODevice::ReadOnly));
    table.addPlain("kit/qwebchannel.js", channelScript.readAll());
    BundleSchemeHandler handler(table);
    auto profile = std::make_unique<QWebEngineProfile>();
    profile->installUrlSchemeHandler(bundleUrl().scheme().toLatin1(), &handler);
    auto window = std::make_unique<MainWindow>(profile.get(), PageObjectsFactory());
    window->show();
    window->load(bundleUrl());

    // Returns -1 when the image is absent, still loading or gives no answer, so the caller's
    // polling simply tries again until 210 arrives.
    auto imageWidth = [&](const char* selector) {
        int width = -1;
        bool done = false;
        window->page()->runJavaScript(
            QStringLiteral("(() => { const i = document.querySelector('%1'); return i && i.complete ? i.naturalWidth : -1; })()")
                .arg(QLatin1String(selector)),
            [&](const QVariant& v) {
                width = v.toInt();
                done = true;
            });
        waitUntil([&] { return done; });
        return width;
    };
    EXPECT_TRUE(waitUntil([&] { return imageWidth(".home-logo") == 210; }));
    QImage shot;
    EXPECT_TRUE(waitUntil([&] {
        shot = window->grab().toImage();
        if (shot.pixelColor(5, 5).lightness() >= 60) // the forced dark theme comes first
            return false;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 600; ++x)
                if (shot.pixelColor(x, y).lightness() > 200)
                    return true; // the logo's wordmark
        return false;
    }));
    shot.save(QStringLiteral(ORVIK_SCREENSHOT_DIR "/host_home.png"));
    // Window first, then profile; handler and table are locals declared earlier and go last.
    window.reset();
    profile.reset();
}

} // namespace
} // namespace orvik
