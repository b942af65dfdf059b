// The detail screen of the real program, opened from the home card, with real pointer and key
// events: the frame, the way back, unplugging, and the profiles sidebar against the emulated mouse.

#include "program.h"

#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "state/device_context.h"
#include "state/profile_manager.h"
#include "test_support.h"
#include "transport/device_lock.h"
#include "transport/hid_registry.h"

#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const QString kTab = QStringLiteral("role=tab");

// Asks the emulated mouse's firmware directly, with a config-read frame, so a test sees what the
// mouse holds and not what the page or a view model believes. Needs a mouse that answers: the
// reply and the decoded config are both dereferenced at once.
MouseConfig mouseConfig() {
    const auto f = frame::configRead();
    const auto reply = program().mouse->firmware().handle(0, Bytes(f.begin(), f.end()));
    return *frame::decodeConfig(Bytes(reply->begin(), reply->end()));
}

// Each test starts with the detail screen open and its four tabs drawn. A failed ASSERT in SetUp
// keeps the test body from running, so the tests need not check this again.
class DetailPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openDetailScreen());
        ASSERT_TRUE(page().waitCount(kTab, 4));
    }
    // Reads the labels as they are at the moment of the call, in document order, without waiting.
    // Wait for the page to settle first, as after the language change below.
    QStringList tabLabels() {
        return page()
            .evaluate(
                QStringLiteral("[...document.querySelectorAll('[role=tab]')].map(t => t.textContent.trim())"))
            .toStringList();
    }
    ProfilesViewModel* sidebar() {
        QObject* scope = program().window->pageScope();
        return scope ? scope->findChild<ProfilesViewModel*>() : nullptr;
    }
};

TEST_F(DetailPage, ShowsTheFrameWithItsTabsInOrderAndTheFirstSelected) {
    EXPECT_EQ(tabLabels(), (QStringList{"Key remapping", "DPI", "Performance", "Others"}));
    EXPECT_EQ(page().valueOf(kTab, QStringLiteral("e.getAttribute('aria-selected')")).toString(), "true");
    EXPECT_EQ(page().count(QStringLiteral("[role=tab][aria-selected=true]")), 1);
    // The panels of all four tabs are in the document at once; which one shows is decided by its
    // hidden flag, checked further down.
    for (const char* panel : {"mousekey", "mousedpi", "mouseconfig", "mousesetting"})
        EXPECT_EQ(page().count(QStringLiteral("section#%1").arg(QLatin1String(panel))), 1) << panel;
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=My device")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Charging"))); // wired
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Wired")));
    EXPECT_EQ(
        page()
            .valueOf(QStringLiteral("img[alt='Battery status']"), QStringLiteral("e.getAttribute('src')"))
            .toString(),
        "../svgs/battery_charge.svg");
    // An image that failed to load is complete too, but its naturalWidth stays 0, so only both
    // together prove that the path checked above leads to a real picture.
    EXPECT_TRUE(page().waitFor(QStringLiteral("img[alt='Battery status']"),
                               QStringLiteral("e.complete && e.naturalWidth > 0")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("detail-en"));

    ASSERT_TRUE(page().click(QStringLiteral("role=tab[name=\"DPI\"]")));
    EXPECT_TRUE(page().waitFor(QStringLiteral("[data-tab=mousedpi]"),
                               QStringLiteral("e.getAttribute('aria-selected') === 'true'")));
    // Read once, without polling: the wait for aria-selected above has to come first.
    EXPECT_EQ(page().valueOf(QStringLiteral("section#mousedpi"), QStringLiteral("e.hidden")).toBool(), false);
    EXPECT_EQ(page().valueOf(QStringLiteral("section#mousekey"), QStringLiteral("e.hidden")).toBool(), true);

    // The language changes on the open page, with no reload by the test. The locale vi_VN appears
    // in the document as "vi", and waiting for that keeps tabLabels() from reading the old labels.
    program().wiring->language().changeLanguage(QStringLiteral("vi_VN"));
    EXPECT_TRUE(page().waitFor(QStringLiteral("document.documentElement.lang === 'vi'")));
    EXPECT_NE(tabLabels().front(), "Key remapping");
    // Names a reader speaks follow the page's language, not only the visible texts.
    EXPECT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Quay lại Thiết bị của tôi\"]")));
    EXPECT_EQ(page().count(QStringLiteral("img[alt='Trạng thái pin']")), 1);
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("detail-vi"));
}

TEST_F(DetailPage, TheBackArrowReturnsHome) {
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name*=\"My device\"]")));
    EXPECT_TRUE(page().waitCount(kCard, 1));
}

TEST_F(DetailPage, UnpluggingReturnsHomeWhichListsTheMouseOnceItIsBack) {
    program().mouse->unplug();
    // The home view model has to exist before the cards are counted: the detail screen has no
    // cards either, so a count of 0 alone would not prove the way back.
    EXPECT_TRUE(waitUntil([] { return home() != nullptr; }, 5s));
    EXPECT_TRUE(page().waitCount(kCard, 0));
    ASSERT_TRUE(program().mouse->plug());
    EXPECT_TRUE(page().waitCount(kCard, 1));
}

// Started silent, the mouse shows no values, only that it does not answer; Retry reads it once it
// answers again.
TEST(DetailPageOfASilentMouse, SaysItDoesNotAnswerAndRetryReadsIt) {
    // The emulated mouse is shared by the tests, so it must answer again however this one ends. A
    // failed ASSERT returns early, but the destructor still runs; after a full run it merely
    // repeats the command given below.
    struct Answering {
        ~Answering() { program().mouse->runCommand(QStringLiteral("silent off")); }
    } answering;
    ASSERT_TRUE(
        openDetailScreen([] { ASSERT_TRUE(program().mouse->runCommand(QStringLiteral("silent on"))); }));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("text=The mouse does not answer"), 15s));
    // Absent, not just hidden: on a mouse that was read, this section is in the document whichever
    // tab is selected.
    EXPECT_EQ(page().count(QStringLiteral("section#mousekey")), 0);
    EXPECT_EQ(page().count(QStringLiteral("text=Charging")), 0);
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Not read")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("detail-no-answer"));

    // The mouse has to answer before Retry is clicked, or the new read would go unanswered like
    // the first.
    ASSERT_TRUE(program().mouse->runCommand(QStringLiteral("silent off")));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Retry\"]")));
    EXPECT_TRUE(page().waitCount(QStringLiteral("section#mousekey"), 1, 15s));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Charging")));
    EXPECT_EQ(page().count(QStringLiteral("text=The mouse does not answer")), 0);
}

// Another program holds the mouse when its screen opens: the screen names it and waits, then reads
// the mouse once it lets go; a program that went ahead without the lock has the mouse read again.
TEST(DetailPageOfAMouseHeldElsewhere, NamesTheHolderReadsOnceFreeAndRereadsAForcedChange) {
    Program& p = program();
    // The steps to the home card are taken one by one here, because the lock must be taken between
    // the card's appearance and the click on it. English is set since whole sentences are compared
    // below.
    ASSERT_TRUE(p.mouse->endpoint().isRunning() || p.mouse->plug());
    p.wiring->language().changeLanguage(QStringLiteral("en_US"));
    ASSERT_TRUE(page().load(bundleUrl()));
    ASSERT_TRUE(page().waitCount(kCard, 1));
    const auto entries = test::run(p.wiring->registry().devices(false, kConfigInterfaceFilters));
    ASSERT_EQ(entries.size(), 1u);
    // The key comes from the device as the window's own registry lists it, so this test and the
    // window compete for the same lock.
    const QString key = DeviceLock::keyFor(*entries.front()._device);
    DeviceLock other(key);
    ASSERT_TRUE(waitUntil([&] { return other.tryLock(); })) << "the last screen's lock is given up";

    ASSERT_TRUE(page().click(kCard));
    // Any DeviceLock on the key can tell who holds it. Here that is the lock taken above, so the
    // holder is known to exist and its description is the one the screen should show.
    const QString holder = DeviceLock::describe(*DeviceLock(key).holder());
    ASSERT_TRUE(page().waitText(
        QStringLiteral(".detail-readout-title"),
        QStringLiteral("%1 is using the mouse. The window takes it over as soon as it lets go.")
            .arg(holder)));
    EXPECT_EQ(page().count(QStringLiteral("section#mousekey")), 0);
    page().screenshot(QStringLiteral("detail-mouse-in-use"));
    // Nothing is clicked after this: the window has to notice by itself that the lock is free.
    other.unlock();
    ASSERT_TRUE(page().waitCount(QStringLiteral("section#mousekey"), 1, 10s));
    EXPECT_FALSE(DeviceLock(key).tryLock()) << "the window holds the mouse now";

    // Written straight into the firmware, past the window, so the values the window has read are
    // now out of date. Only report_rate is set anew.
    MouseConfig changed = mouseConfig();
    changed.set("report_rate", 2);
    const auto w = frame::configWrite(changed);
    ASSERT_TRUE(p.mouse->firmware().handle(0, Bytes(w.begin(), w.end())));
    {
        // The window still holds the lock at this point, so this object never tries to take it.
        // The block ends its life before the checks begin.
        DeviceLock forced(key);
        forced.goAheadWithout();
    }
    EXPECT_TRUE(page().waitVisible(
        QStringLiteral("text=Another program changed the mouse's settings; they were read again.")));
    // The message alone would not prove a new read, so the window's own copy must show the rate
    // written above. It is tested for presence first, as this can run before a config is there.
    DeviceContext* context = p.window->pageScope()->findChild<DeviceContext*>();
    ASSERT_TRUE(context);
    EXPECT_TRUE(waitUntil(
        [&] { return context->mouseConfigInfo() && context->mouseConfigInfo()->get("report_rate") == 2; },
        10s));
}

TEST_F(DetailPage, ACreatedProfileIsActivatedIntoTheMouse) {
    ASSERT_TRUE(page().click(QStringLiteral("[data-action=create]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("#create-name")));
    ASSERT_TRUE(page().click(QStringLiteral("#create-name")));
    page().type(QStringLiteral("a/b"));
    EXPECT_TRUE(page().waitText(QStringLiteral("#create-name-error"), profiles::kSpecialCharacters));
    EXPECT_TRUE(page().accessible()); // the field's name, and the error and counter against the dialog
    // One Backspace for each character of "a/b". The counter below confirms the field was emptied:
    // "Game" gives 4/20, while leftovers would give up to 7/20.
    for (int i = 0; i < 3; ++i)
        page().key(Qt::Key_Backspace);
    page().type(QStringLiteral("Game"));
    EXPECT_TRUE(page().waitText(QStringLiteral(".profiles-count"), QStringLiteral("4/20")));
    page().screenshot(QStringLiteral("detail-create-dialog"));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Confirm\"]")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Configuration created successfully")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Game\"]")));

    // Give the new profile levels of its own, then load it by a click on its name.
    ProfileStore& store = program().window->pageScope()->findChild<DeviceContext*>()->profile();
    // Index 0 is the onboard configuration and 1 the profile just created. It needs a value of its
    // own, or the firmware check after the click could not tell a load from no load at all.
    MouseConfig config = store.profiles()[1].defaultConfig();
    config.set("dpi1_value", 1450);
    store.updateMouseConfig(1, config);
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Game\"]")));
    EXPECT_TRUE(waitUntil([] { return mouseConfig().get("dpi1_value") == 1450; }, 5s));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".profiles-row-active .profiles-name"),
                               QStringLiteral("e.textContent.trim() === 'Game'")));

    // Export it, delete it (after switching back) and import the exported file again.
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Onboard configuration\"]")));
    // The next clicks act on the row of "Game", which must no longer be the active one by then.
    ASSERT_TRUE(page().waitFor(QStringLiteral(".profiles-row-active .profiles-name"),
                               QStringLiteral("e.textContent.trim() === 'Onboard configuration'")));
    ASSERT_TRUE(page().click(QStringLiteral(".profiles-row[data-key='1'] .profiles-dots")));
    ASSERT_TRUE(page().click(QStringLiteral(".profiles-row[data-key='1'] [data-action=exportProfile]")));
    // The name is the profile's with ".json" added. Waiting here also makes sure the export is
    // there when it is handed to the import below.
    EXPECT_TRUE(waitUntil([] { return program().dialogs.savedName == "Game.json"; }));
    ASSERT_TRUE(page().click(QStringLiteral(".profiles-row[data-key='1'] .profiles-dots")));
    ASSERT_TRUE(page().click(QStringLiteral(".profiles-row[data-key='1'] [data-action=requestDelete]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("role=dialog")));
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=delete] .kit-button-danger")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Deleted")));
    // Only the onboard configuration is left, so a "Game" button seen after the import can only
    // come from the file.
    EXPECT_TRUE(page().waitCount(QStringLiteral(".profiles-row"), 1));

    // The next open dialog answers with what the export saved, which makes this a round trip.
    program().dialogs.nextOpen = program().dialogs.saved;
    ASSERT_TRUE(page().click(QStringLiteral("[data-action=import]")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Import successful")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"Game\"]")));
    page().screenshot(QStringLiteral("detail-profiles"));
}

} // namespace
} // namespace orvik::e2e
