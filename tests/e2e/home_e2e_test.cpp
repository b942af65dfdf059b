// The home screen of the real program: listing, plug events, the language menu, opening a device,
// the accessibility rules.

#include "program.h"

#include "barrier.h"
#include "event_loop_checker.h"
#include "qt_print.h"
#include "test_support.h"

#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::EventLoopChecker;
using test::waitUntil;

const QString kCardPicture = QStringLiteral("main button img");
const QString kLogo = QStringLiteral("role=img[name=\"Driver-Orvik\"]");

// Listings of the home page, counted from the line the screen logs for each one: its snapshot
// Listings of the home page, counted from the line the screen logs for each one: its snapshot
// cannot tell, since a listing that finds what is shown publishes nothing new.
class ListingCounter {
public:
    ListingCounter() {
        s_listings = 0;
        s_previous = qInstallMessageHandler(&ListingCounter::handle);
    }
    ~ListingCounter() { qInstallMessageHandler(s_previous); }
    ListingCounter(const ListingCounter&) = delete;
    ListingCounter& operator=(const ListingCounter&) = delete;

    int finished() const { return s_listings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && qstrcmp(context.category, "orvik.ui") == 0 &&
            message.startsWith(QLatin1String("devices ")))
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
    void SetUp() override {
        Program& p = program();
        ASSERT_TRUE(p.window && p.wiring && p.mouse && p.page);
        if (!p.mouse->endpoint().isRunning()) {
            ASSERT_TRUE(p.mouse->plug());
        }
        p.wiring->language().changeLanguage(QStringLiteral("en_US"));
        ASSERT_TRUE(page().load(bundleUrl()));
        ASSERT_TRUE(waitUntil([] { return home() != nullptr; }));
    }

    // The home page shows exactly the emulated mouse.
    void expectOneCard(std::chrono::milliseconds timeout = 5s) {
        EXPECT_TRUE(page().waitCount(kCard, 1, timeout));
        EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Found 1 devices")));
    }
};

TEST_F(HomeScreen, ListsTheMouseAsOneCardWithinASecond) {
    expectOneCard(1s);
    EXPECT_EQ(page().text(kCard), kProductName);
    EXPECT_EQ(page().valueOf(kCardPicture, QStringLiteral("e.getAttribute('src')")),
              QStringLiteral("./products/mouse_075.png"));
    EXPECT_TRUE(page().waitFor(kCardPicture, QStringLiteral("e.complete && e.naturalWidth === 356")));
    EXPECT_TRUE(page().waitFor(kLogo, QStringLiteral("e.complete && e.naturalWidth === 210")));
    page().screenshot(QStringLiteral("e2e-home-en"));
}

TEST_F(HomeScreen, PassesTheAccessibilityRules) {
    expectOneCard();
    EXPECT_TRUE(page().waitFor(kCardPicture, QStringLiteral("e.complete")));
    EXPECT_TRUE(page().accessible());
}

TEST_F(HomeScreen, UnpluggingRemovesTheCardAfterTheDebounceAndPluggingAddsIt) {
    expectOneCard();
    EventLoopChecker loop;
    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    program().mouse->unplug();
    EXPECT_TRUE(page().waitCount(kCard, 0));
    // Not before the debounce; a coarse timer may fire up to 5 % early.
    EXPECT_GE(sinceUnplug.elapsed(), HomeViewModel::kRefreshDelayMs * 95 / 100);
    EXPECT_TRUE(loop.keptRunning());
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Found 0 devices")));

    ASSERT_TRUE(program().mouse->plug());
    expectOneCard();
}

TEST_F(HomeScreen, TwoPlugEventsApartGiveOneListing) {
    expectOneCard();
    // Let the start's listings settle, then count from here.
    ASSERT_TRUE(waitUntil([] { return !home()->state().value("busy").toBool(); }));
    test::timersDue(std::chrono::milliseconds(HomeViewModel::kRefreshDelayMs));
    ListingCounter listings;

    EventLoopChecker loop;
    program().mouse->unplug();
    bool replugged = false;
    QTimer::singleShot(100, [&] { replugged = program().mouse->plug(); });
    ASSERT_TRUE(waitUntil([&] { return replugged && listings.finished() >= 1; }));
    EXPECT_TRUE(loop.keptRunning());
    // A second listing would start within one debounce delay of the last event.
    test::timersDue(std::chrono::milliseconds(HomeViewModel::kRefreshDelayMs));
    EXPECT_EQ(listings.finished(), 1);
    expectOneCard();
}

TEST_F(HomeScreen, VietnameseFromTheLanguageMenuChangesTheTextsAndTheTray) {
    expectOneCard();
    EXPECT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Add new device\"]")));

    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"English\"]")));
    ASSERT_TRUE(page().click(QStringLiteral("role=menuitemradio[name=\"Tiếng Việt\"]")));

    EXPECT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Thêm thiết bị mới\"]")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Tiếng Việt\"]")));
    EXPECT_EQ(page().evaluate(QStringLiteral("document.documentElement.lang")), QStringLiteral("vi"));
    EXPECT_EQ(program().wiring->language().lang(), QStringLiteral("vi_VN"));
    // The menu closed when the item was chosen.
    EXPECT_EQ(page().count(QStringLiteral("role=menuitemradio")), 0);
    QMenu* trayMenu = program().tray->menu();
    ASSERT_TRUE(trayMenu);
    ASSERT_EQ(trayMenu->actions().size(), 1);
    EXPECT_EQ(trayMenu->actions().front()->text(), QStringLiteral("Thoát"));
    EXPECT_TRUE(page().waitFor(kCardPicture, QStringLiteral("e.complete && e.naturalWidth === 356")));
    page().screenshot(QStringLiteral("e2e-home-vi"));
}

TEST_F(HomeScreen, ClickingTheCardOpensTheDetailAddressWithTheExactName) {
    expectOneCard();
    const QPointer<HomeViewModel> before = home();
    ASSERT_TRUE(page().click(kCard));

    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(kProductName, "!'()*"));
    const QString expected =
        bundleUrl(QStringLiteral("detail/")).toString() + QStringLiteral("?productName=") + encoded;
    QWebEnginePage* webPage = program().window->page();
    EXPECT_TRUE(waitUntil([&] { return webPage->url().toString(QUrl::FullyEncoded) == expected; }))
        << webPage->url().toString(QUrl::FullyEncoded).toStdString() << " != " << expected.toStdString();
    EXPECT_TRUE(
        page().waitFor(QStringLiteral("new URLSearchParams(location.search).get('productName') === %1")
                           .arg(QStringLiteral("'%1'").arg(kProductName))));
    // The detail page gets objects of its own; the home page's went with the old page.
    EXPECT_TRUE(waitUntil([&] { return !before; }));
}

// main() stored "vi_VN" before the program started; no test has changed the language yet here.
TEST(ProgramStart, TheTrayReadsTheStoredLanguageFromTheStart) {
    Program& p = program();
    ASSERT_TRUE(p.tray && p.wiring);
    EXPECT_EQ(p.wiring->language().lang(), QStringLiteral("vi_VN"));
    ASSERT_TRUE(p.tray->menu());
    EXPECT_EQ(p.tray->menu()->actions().front()->text(), QStringLiteral("Thoát"));
}

} // namespace
} // namespace orvik::e2e
