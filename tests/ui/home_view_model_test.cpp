/*
 * Checks the home screen's view model without a page: when it lists devices, what state it offers,
 * and which signals it sends. A test puts devices on the fake platform, creates the screen and
 * compares listing counts and the state object. Creating the screen causes two listings, one at
 * once and one after the debounce, so a test that counts later listings first lets both pass.
 * Ungated calls on the fake platform finish without suspending, which is why many results are
 * checked without turning the event loop.
 */
#include "barrier.h"
#include "event_loop_checker.h"
#include "qt_print.h"
#include "test_support.h"

#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "transport/hid_registry.h"
#include "ui/home/home_view_model.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace orvik;
using namespace orvik::test;

namespace {

// One entry per card, in card order; a card without the field gives an empty string, so the length
// is still the number of cards.
QStringList cardField(const QJsonObject& state, const char* field) {
    QStringList out;
    for (const auto& card : state.value("cards").toArray())
        out << card.toObject().value(field).toString();
    return out;
}

// The screen's debounce has fired, if anything had started it.
void debounceDue() {
    // Waiting out the full delay is what lets an unchanged listing count prove that no refresh was
    // pending.
    timersDue(std::chrono::milliseconds(HomeViewModel::kRefreshDelayMs));
}

// The home screens hold on to these members and are made inside the tests, so they are gone before
// the fixture is torn down.
class HomeViewModelTest : public ::testing::Test {
protected:
    // The language starts before any screen exists, so the first state already has its texts.
    HomeViewModelTest() : language(storage, nullptr) { language.start(); }

    std::unique_ptr<HomeViewModel> makeHome() {
        return std::make_unique<HomeViewModel>(platform, registry, monitor, language);
    }

    // The start lists at once and again after the start's debounced refresh.
    std::unique_ptr<HomeViewModel> makeSettledHome() {
        auto home = makeHome();
        // Both conditions are needed: the platform counts a listing when it begins, so the count
        // alone could be reached while the screen is still busy.
        EXPECT_TRUE(
            waitUntil([&] { return platform.listings >= 2 && !home->state().value("busy").toBool(); }));
        return home;
    }

    MemoryKeyValueStore storage;
    LanguageService language;
    FakeHidPlatform platform;
    HidRegistry registry{&platform};
    HidMonitor monitor{&platform};
};

TEST_F(HomeViewModelTest, StartListsAtOnceAndOnceMoreAfterTheDebounce) {
    auto mouse = fakeMouse(QStringLiteral("Orvik"));
    platform.present = {mouse};
    auto home = makeHome();
    // No event loop turn lies between creation and this check: the first listing is made and its
    // card is ready when the constructor returns.
    EXPECT_EQ(platform.listings, 1);
    EXPECT_EQ(cardField(home->state(), "name"), QStringList{"Orvik"});
    EXPECT_EQ(home->state().value("statusText").toString(), "Found 1 devices");
    // The web-browser line of the catalogue speaks of a page this program is not.
    EXPECT_FALSE(home->state().contains("tip"));

    EventLoopChecker loop;
    ASSERT_TRUE(waitUntil([&] { return platform.listings == 2; }));
    EXPECT_TRUE(loop.keptRunning());
    // A further full delay without a third listing shows that the second one did not start the
    // debounce again.
    debounceDue();
    EXPECT_EQ(platform.listings, 2);
}

TEST_F(HomeViewModelTest, PlugEventsCloseTogetherGiveOneListing) {
    auto home = makeSettledHome();
    const int before = platform.listings;

    // Each plug reaches the screen twice (platform event and monitor relay); a second plug
    // 100 ms later restarts the wait, so one listing follows both.
    auto first = fakeMouse(QStringLiteral("Orvik"));
    auto second = fakeMouse(QStringLiteral("Orvik Pro"));
    EventLoopChecker loop;
    platform.plug(first);
    // Fires while waitUntil below runs the event loop, inside the wait that the first plug
    // started.
    QTimer::singleShot(100, [&] { platform.plug(second); });
    ASSERT_TRUE(waitUntil([&] { return platform.listings > before; }));
    EXPECT_TRUE(loop.keptRunning());
    debounceDue();
    // Two plugs with two notices each make four calls for a refresh, yet the count rises by one.
    EXPECT_EQ(platform.listings, before + 1);
    EXPECT_EQ(cardField(home->state(), "name"), (QStringList{"Orvik", "Orvik Pro"}));

    platform.unplug(first);
    // The unplug starts a debounce of its own: one listing for the plugs and one for this make
    // two.
    ASSERT_TRUE(waitUntil([&] { return platform.listings == before + 2; }));
    EXPECT_EQ(cardField(home->state(), "name"), QStringList{"Orvik Pro"});
}

TEST_F(HomeViewModelTest, ImagePathsArePrefixedForThePage) {
    platform.present = {fakeMouse(QStringLiteral("Orvik"))};
    auto home = makeSettledHome();
    // Pages in the root reach the pictures from ".", the detail page from one level up, with or
    // without the trailing slash: "/detail" gives "../products/mouse_075.png".
    const struct {
        const char* path;
        const char* base;
    } cases[] = {{"/", "."}, {"/index.html", "."}, {"/detail", ".."}, {"/detail/", ".."}};
    for (const auto& c : cases) {
        home->setPagePath(QString::fromLatin1(c.path));
        EXPECT_EQ(home->state().value("assetBase").toString(), c.base) << c.path;
        EXPECT_EQ(cardField(home->state(), "picture"),
                  QStringList{QString::fromLatin1(c.base) + "/products/mouse_075.png"})
            << c.path;
    }
}

TEST_F(HomeViewModelTest, CardsAreKeyedByAddressAndNameTheUnknownDevice) {
    auto named = fakeMouse(QStringLiteral("Orvik"));
    auto unnamed = fakeMouse(std::nullopt);
    platform.present = {named, unnamed};
    auto home = makeSettledHome();

    const QJsonObject state = home->state();
    // The order is the platform's. The device without a name still gets a card, with this fallback
    // text even while the language is English.
    EXPECT_EQ(cardField(state, "name"), (QStringList{"Orvik", "未知设备"}));
    EXPECT_EQ(cardField(state, "key"), (QStringList{*named->_address, *unnamed->_address}));
    EXPECT_EQ(state.value("assetBase").toString(), ".");
    EXPECT_EQ(cardField(state, "picture"),
              (QStringList{"./products/mouse_075.png", "./products/mouse_075.png"}));
    EXPECT_EQ(cardField(state, "pictureAlt"), (QStringList{"Picture of the mouse", "Picture of the mouse"}));

    // A replugged device is a new object with a new address, so a new card.
    const QString oldKey = *named->_address;
    // Copied, because the old card has to be recognised after its device is gone.
    platform.unplug(named);
    auto replugged = fakeMouse(QStringLiteral("Orvik"));
    platform.plug(replugged);
    // Until the refresh the old two cards are still shown, so the size alone would pass too early;
    // the old key must have gone as well.
    ASSERT_TRUE(waitUntil([&] {
        return cardField(home->state(), "key").size() == 2 &&
               !cardField(home->state(), "key").contains(oldKey);
    }));
    // The replugged mouse comes last because plugging appends to the platform's list.
    EXPECT_EQ(cardField(home->state(), "key"), (QStringList{*unnamed->_address, *replugged->_address}));
}

// Covers plain text, spaces, multi-byte letters, reserved characters and the marks a URI component
// leaves alone. ш, U+0448, becomes %D1%88 and ế, U+1EBF, becomes %E1%BA%BF. The plus sign must
// become %2B, as a query reader may take a bare one for a space, and & or # would cut the name
// short.
TEST(HomeNavigation, TargetEncodesTheNameAsAUriComponent) {
    const struct {
        QString name;
        QString target;
    } cases[] = {
        {"Orvik", "/detail/?productName=Orvik"},
        {"Orvik Pro X", "/detail/?productName=Orvik%20Pro%20X"},
        {"USB DONGLE", "/detail/?productName=USB%20DONGLE"},
        {"Mышь Tiếng", "/detail/?productName=M%D1%8B%D1%88%D1%8C%20Ti%E1%BA%BFng"},
        {"a&b=c/d?e#f+g%", "/detail/?productName=a%26b%3Dc%2Fd%3Fe%23f%2Bg%25"},
        {"-_.!~*'()", "/detail/?productName=-_.!~*'()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeViewModel::detailTarget(c.name), c.target) << c.name.toStdString();
}

TEST_F(HomeViewModelTest, OpeningACardNavigatesOnlyForANamedDevice) {
    auto named = fakeMouse(QStringLiteral("Orvik Pro Ш"));
    auto unnamed = fakeMouse(std::nullopt);
    platform.present = {named, unnamed};
    auto home = makeSettledHome();
    QSignalSpy navigate(home.get(), &HomeViewModel::navigate);

    // Neither call may navigate: the first card exists but has no name to put in the address, and
    // the second key belongs to no card.
    home->openDevice(*unnamed->_address);
    home->openDevice(QStringLiteral("no-such-card"));
    EXPECT_EQ(navigate.count(), 0);

    home->openDevice(*named->_address);
    ASSERT_EQ(navigate.count(), 1);
    // The signal carries the finished target, not the device's name.
    EXPECT_EQ(navigate.at(0).at(0).toString(), HomeViewModel::detailTarget(QStringLiteral("Orvik Pro Ш")));
}

TEST_F(HomeViewModelTest, TheChooserOpensOnlyFromAddDevice) {
    auto home = makeSettledHome();
    // Listings with nothing permitted ask for the chooser; outside a user action it stays shut.
    EXPECT_EQ(platform.chooserCalls, 0);
    EXPECT_EQ(home->state().value("statusText").toString(), "Found 0 devices");

    auto mouse = fakeMouse(QStringLiteral("Orvik"));
    platform.chooserPicks = {mouse};
    const int before = platform.listings;
    // The fake chooser never suspends, so the choice and the listing after it are complete when
    // this returns.
    home->addDevice();
    EXPECT_EQ(platform.chooserCalls, 1);
    ASSERT_EQ(platform.lastFilters.size(), 1u);
    EXPECT_EQ(platform.lastFilters[0].usagePage, 0xFF01);
    EXPECT_EQ(platform.lastFilters[0].usage, 0x10);
    // The pick lists at once, without the debounce.
    EXPECT_EQ(platform.listings, before + 1);
    EXPECT_EQ(cardField(home->state(), "name"), QStringList{"Orvik"});
    EXPECT_FALSE(home->state().value("busy").toBool());
    // The user action covers the call alone; were it left open, a later listing could bring up the
    // chooser by itself.
    EXPECT_FALSE(platform.inUserAction());
}

TEST_F(HomeViewModelTest, ANothingChosenOrAFailedChooserOnlyEndsTheBusyState) {
    auto home = makeSettledHome();
    const int before = platform.listings;
    // An empty choice and a chooser that throws must end alike: not busy, the button's usual text
    // back, and no new listing.
    for (bool fails : {false, true}) {
        platform.chooserError =
            fails ? std::optional<QString>(QStringLiteral("chooser failed")) : std::nullopt;
        home->addDevice();
        EXPECT_FALSE(home->state().value("busy").toBool());
        EXPECT_EQ(home->state().value("addDeviceText").toString(), "Add new device");
    }
    EXPECT_EQ(platform.chooserCalls, 2);
    EXPECT_EQ(platform.listings, before);
}

TEST_F(HomeViewModelTest, BusyWhileListingShowsOperatingAndRefusesTheChooser) {
    platform.present = {fakeMouse(QStringLiteral("Orvik"))};
    Completion<void> gate;
    // The platform's copy shares its state with the local one, so resolving the local one below
    // releases the listing. It has to be set before the screen is created, since the first listing
    // starts there.
    platform.gate = gate;
    auto home = makeHome();
    const QJsonObject busy = home->state();
    EXPECT_TRUE(busy.value("busy").toBool());
    EXPECT_EQ(busy.value("addDeviceText").toString(), "Operating...");
    EXPECT_EQ(busy.value("statusText").toString(), "Loading...");
    // Adding a device is refused while a listing runs, even though this call is a user action.
    home->addDevice();
    EXPECT_EQ(platform.chooserCalls, 0);

    // Resolving resumes the waiting listing within this call, so the result can be read on the
    // next line.
    gate.resolve();
    EXPECT_FALSE(home->state().value("busy").toBool());
    EXPECT_EQ(home->state().value("statusText").toString(), "Found 1 devices");
}

TEST_F(HomeViewModelTest, TextsFollowTheLanguageWithoutListingAgain) {
    platform.present = {fakeMouse(QStringLiteral("Orvik"))};
    auto home = makeSettledHome();
    // Taken after both starting listings, so any increase would come from the change of language.
    const int before = platform.listings;
    QSignalSpy changes(home.get(), &HomeViewModel::stateChanged);
    language.changeLanguage(QStringLiteral("vi_VN"));
    EXPECT_EQ(home->state().value("addDeviceText").toString(), "Thêm thiết bị mới");
    EXPECT_EQ(cardField(home->state(), "pictureAlt"), QStringList{"Hình ảnh con chuột"});
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(platform.listings, before);
}

TEST_F(HomeViewModelTest, ChangesOfOneTurnReachThePageAsOneSnapshot) {
    platform.present = {fakeMouse(QStringLiteral("Orvik"))};
    auto home = makeSettledHome();
    QSignalSpy changes(home.get(), &HomeViewModel::stateChanged);
    // Three changes in one turn, the last undoing the first: the page must get the final values
    // and not the steps between.
    home->setPagePath(QStringLiteral("/detail/"));
    language.changeLanguage(QStringLiteral("vi_VN"));
    home->setPagePath(QStringLiteral("/"));
    // Nothing is sent until the event loop turns, although state() is already current.
    EXPECT_EQ(changes.count(), 0);

    QCoreApplication::processEvents();
    ASSERT_EQ(changes.count(), 1);
    const QJsonObject published = changes.at(0).at(0).toJsonObject();
    EXPECT_EQ(published.value("addDeviceText").toString(), "Thêm thiết bị mới");
    // The path went to "/detail/" and back, so the base is "." again and ".." was never published.
    EXPECT_EQ(published.value("assetBase").toString(), ".");
    EXPECT_EQ(published, home->state());
    // A second turn shows that no further snapshot was queued behind the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(HomeViewModelTest, AGoneScreenNoLongerListensOrLists) {
    auto home = makeHome();
    QSignalSpy firstCard(home.get(), &HomeViewModel::firstCardDrawn);
    home->reportFirstCardDrawn();
    // A page may report more than once; only the first report becomes a signal.
    home->reportFirstCardDrawn();
    EXPECT_EQ(firstCard.count(), 1);

    home.reset(); // also drops the start's pending refresh
    const int before = platform.listings;
    // The registry and the monitor still exist and hear of the plug, so a listing now could only
    // come from a connection or timer that outlived the screen.
    platform.plug(fakeMouse(QStringLiteral("Orvik")));
    debounceDue();
    EXPECT_EQ(platform.listings, before);
}

} // namespace

TEST_F(HomeViewModelTest, TheDisconnectedNoticeStaysUntilDismissedOrACardIsOpened) {
    platform.present = {fakeMouse(QStringLiteral("Orvik"))};
    auto home = makeSettledHome();
    // Reads a fresh state on each call. The key must be there with a null value when no notice is
    // shown, because isNull() is false for a missing key.
    const auto notice = [&] { return home->state().value("disconnected"); };
    EXPECT_TRUE(notice().isNull());
    const struct {
        const char* how;
        std::function<void()> end;
    } cases[] = {{"dismissed", [&] { home->dismissDisconnected(); }},
                 {"card opened", [&] { home->openDevice(cardField(home->state(), "key").front()); }}};
    // The second round also shows that a dismissed notice can come back.
    for (const auto& c : cases) {
        home->showDisconnected();
        EXPECT_EQ(notice().toObject().value("text").toString(), "The mouse was disconnected") << c.how;
        c.end();
        EXPECT_TRUE(notice().isNull()) << c.how;
    }
}
