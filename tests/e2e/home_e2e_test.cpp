// The home screen of the real program: listing, plug events, the language menu, opening a device.

#include "e2e_harness.h"

#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "ui/home/home_view_model.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdio>

namespace orvik::e2e {
namespace {

const QString kCardNames =
    QStringLiteral("[...document.querySelectorAll('.device-card-name')].map((e) => e.textContent).join('|')");
const QString kAddButtonText = QStringLiteral("document.querySelector('.kit-button-label').textContent");
const QString kLanguageButtonText = QStringLiteral("document.querySelector('.kit-menu-label').textContent");
const QString kPictureLoaded = QStringLiteral(
    "(() => { const i = document.querySelector('.device-card-picture'); return !!i && i.complete && i.naturalWidth; })()");

// Listings of the home page, counted from the line the screen logs for each one: its snapshot
// cannot tell, since a listing that finds what is shown publishes nothing new.
class ListingCounter {
public:
    ListingCounter()
    {
        s_listings = 0;
        s_previous = qInstallMessageHandler(&ListingCounter::handle);
    }
    ~ListingCounter() { qInstallMessageHandler(s_previous); }
    ListingCounter(const ListingCounter&) = delete;
    ListingCounter& operator=(const ListingCounter&) = delete;

    int finished() const { return s_listings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, "orvik.ui") == 0
            && message.startsWith(QLatin1String("devices ")))
            ++s_listings;
        if (s_previous)
            s_previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }

    static inline int s_listings = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

class HomeScreen : public testing::Test {
protected:
    void SetUp() override
    {
        Harness& h = harness();
        ASSERT_TRUE(h.window && h.wiring && h.mouse);
        if (!h.mouse->server().isRunning()) {
            ASSERT_TRUE(h.mouse->plug());
        }
        h.wiring->language().changeLanguage(QStringLiteral("en_US"));
        ASSERT_TRUE(loadHome());
    }

    // The home page shows exactly the emulated mouse.
    void expectOneCard(int timeoutMs = 5000)
    {
        EXPECT_EQ(waitForValue(kCardNames, kProductName, timeoutMs).toString(), kProductName);
    }
};

TEST_F(HomeScreen, ListsTheMouseAsOneCardWithinASecond)
{
    expectOneCard(1000);
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelectorAll('.device-card').length")).toInt(), 1);
    EXPECT_EQ(waitForValue(QStringLiteral("document.getElementById('status-line').textContent"),
                           QStringLiteral("Found 1 devices")),
              QStringLiteral("Found 1 devices"));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('.device-card-picture').getAttribute('src')")),
              QStringLiteral("./products/mouse_075.png"));
    EXPECT_TRUE(waitUntil([] { return evaluate(kPictureLoaded).toInt() == 356; }));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('.home-logo').naturalWidth")).toInt(), 210);
    screenshot(QStringLiteral("e2e-home-en"));
}

TEST_F(HomeScreen, UnpluggingRemovesTheCardAfterTheDebounceAndPluggingAddsIt)
{
    expectOneCard();
    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    harness().mouse->unplug();
    EXPECT_EQ(waitForValue(kCardNames, QString()).toString(), QString());
    EXPECT_GE(sinceUnplug.elapsed(), HomeViewModel::kRefreshDelayMs);
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('status-line').textContent")),
              QStringLiteral("Found 0 devices"));

    ASSERT_TRUE(harness().mouse->plug());
    expectOneCard();
}

TEST_F(HomeScreen, TwoPlugEventsApartGiveOneListing)
{
    expectOneCard();
    // Let the start's listings settle, then count from here.
    ASSERT_TRUE(waitUntil([] { return !home()->state().value("busy").toBool(); }));
    runFor(2 * HomeViewModel::kRefreshDelayMs);
    ListingCounter listings;

    harness().mouse->unplug();
    bool replugged = false;
    QTimer::singleShot(100, [&] { replugged = harness().mouse->plug(); });
    ASSERT_TRUE(waitUntil([&] { return replugged && listings.finished() >= 1; }));
    // A second listing would start within one debounce delay of the last event.
    runFor(2 * HomeViewModel::kRefreshDelayMs);
    EXPECT_EQ(listings.finished(), 1);
    expectOneCard();
}

TEST_F(HomeScreen, VietnameseFromTheLanguageMenuChangesTheTextsAndTheTray)
{
    expectOneCard();
    EXPECT_EQ(waitForValue(kAddButtonText, QStringLiteral("Add new device")), QStringLiteral("Add new device"));
    EXPECT_EQ(evaluate(kLanguageButtonText), QStringLiteral("English"));

    ASSERT_TRUE(click(QStringLiteral(".kit-menu-button")));
    ASSERT_TRUE(waitUntil([] { return centreOf(QStringLiteral(".kit-menu-item[data-value='vi_VN']")).has_value(); }));
    ASSERT_TRUE(click(QStringLiteral(".kit-menu-item[data-value='vi_VN']")));

    EXPECT_EQ(waitForValue(kAddButtonText, QStringLiteral("Thêm thiết bị mới")), QStringLiteral("Thêm thiết bị mới"));
    EXPECT_EQ(waitForValue(kLanguageButtonText, QStringLiteral("Tiếng Việt")), QStringLiteral("Tiếng Việt"));
    EXPECT_EQ(evaluate(QStringLiteral("document.documentElement.lang")), QStringLiteral("vi"));
    EXPECT_EQ(harness().wiring->language().lang(), QStringLiteral("vi_VN"));
    // The menu closed when the item was chosen.
    EXPECT_EQ(evaluate(QStringLiteral("!!document.querySelector('.kit-menu-list:not([hidden])')")), false);
    QMenu* trayMenu = harness().tray->menu();
    ASSERT_TRUE(trayMenu);
    ASSERT_EQ(trayMenu->actions().size(), 1);
    EXPECT_EQ(trayMenu->actions().front()->text(), QStringLiteral("Thoát"));
    EXPECT_TRUE(waitUntil([] { return evaluate(kPictureLoaded).toInt() == 356; }));
    screenshot(QStringLiteral("e2e-home-vi"));
}

TEST_F(HomeScreen, ClickingTheCardOpensTheDetailAddressWithTheExactName)
{
    expectOneCard();
    const QPointer<HomeViewModel> before = home();
    ASSERT_TRUE(click(QStringLiteral(".device-card")));

    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(kProductName, "!'()*"));
    const QString expected = bundleUrl(QStringLiteral("detail/")).toString() + QStringLiteral("?productName=") + encoded;
    QWebEnginePage* page = harness().window->page();
    EXPECT_TRUE(waitUntil([&] { return page->url().toString(QUrl::FullyEncoded) == expected; }))
        << page->url().toString(QUrl::FullyEncoded).toStdString() << " != " << expected.toStdString();
    EXPECT_EQ(waitForValue(QStringLiteral("new URLSearchParams(location.search).get('productName')"), kProductName),
              kProductName);
    // Until the detail page is in the bundle the address is answered with the home page, which
    // gets fresh home objects of its own.
    EXPECT_TRUE(waitUntil([&] { return !before && home(); }));
    expectOneCard();
}

} // namespace
} // namespace orvik::e2e
