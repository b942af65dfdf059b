// The keyboard alone in the real window: every menu follows the menu button pattern, a recording
// ends by keyboard without the key that ends it, and the macro chips are edited by keys, each
// checked by what reaches the page, the macro and the mouse.

#include "program.h"

#include "protocol/frames.h"
#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/profile_store.h"
#include "state/web_storage.h"
#include "test_support.h"
#include "ui/detail/macro_editor_view_model.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace orvik::e2e {
namespace {

using Step = std::function<testing::AssertionResult()>;
using test::PageHarness;
using test::waitUntil;

// Clicks the selectors in the order given and stops at the first that fails, adding that selector
// to the failure so the message tells which step of a chain broke. An empty list succeeds.
testing::AssertionResult clickAll(const QStringList& selectors) {
    for (const QString& selector : selectors)
        if (auto r = page().click(selector); !r)
            return r << " (" << selector.toStdString() << ")";
    return testing::AssertionSuccess();
}

// Searches the page scope on each call instead of keeping a pointer, because a page load replaces
// the page's objects. findChild() gives null where there is no device context, and the callers
// here dereference the result at once, so the detail screen has to be open first.
DeviceContext* context() {
    return program().window->pageScope()->findChild<DeviceContext*>();
}

// A macro with a key, a delay and a not yet chosen mouse button, open in its editor.
testing::AssertionResult macroInEditor() {
    // The macro list is part of the action picker, so a mouse button has to be selected before the
    // macro tab can be clicked.
    if (auto r = clickAll({QStringLiteral(".buttons-key[data-index=\"2\"]"),
                           QStringLiteral("[data-picker-tab=\"macro\"]")});
        !r)
        return r;
    // The list goes straight into the store, with no clicks. The ids k, w and m come back as
    // data-id in the chip selectors of this file. The key has a keydown and no keyup, and the
    // mouse button a mousedown and no release, so both are still held where the macro ends; the
    // saving test counts on being asked about that.
    context()->macro().setMacroList({Macro(
        Json{{"name", "M"},
             {"type", 0},
             {"actions",
              Json::array({Json{{"id", "k"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}},
                           Json{{"id", "w"}, {"type", 2}, {"action", ""}, {"delay", 30}},
                           Json{{"id", "m"}, {"type", 3}, {"webCode", ""}, {"action", "mousedown"}}})}})});
    // The store's change reaches the page a little later, so the row has to be there before its
    // icon is clicked.
    if (auto r = page().waitCount(QStringLiteral(".macros-row"), 1); !r)
        return r;
    // Row 0 is the macro just stored. The row's delete icon has the same base class, so :not()
    // keeps the click on the other icon, which opens the editor.
    if (auto r =
            clickAll({QStringLiteral(".macros-row[data-key='0'] .macros-icon:not(.macros-icon-delete)")});
        !r)
        return r;
    // The mouse chip is the last of the three, so once it shows the whole macro is drawn.
    return page().waitVisible(QStringLiteral(".macros-event[data-id='m']"));
}

// One menu and what the shared test needs to know about it. The selectors are looked up afresh at
// each step, so they may name elements that exist only after setup has run or while the menu is
// open.
struct MenuRow {
    const char* name;
    bool home;           // on the home screen, else the detail screen
    Step setup;          // what the screen needs first
    QString trigger;     // the menu's button, reached by Tab
    QString menu;        // its menu while open
    // The expected positions are worked out from this number: the last item is items - 1, and the
    // arrows go round at it. A disabled item must not be counted, since focusedItem() leaves it
    // out too.
    int items;           // how many items it offers (enabled)
    int choose;          // the item Enter chooses, counted from 0 by ArrowDown
    QString afterChoice; // where the focus is once chosen
    // Runs after the focus has been checked, because some rows press further keys here and move
    // the focus themselves.
    Step afterwards;     // what the choice did
};

// GoogleTest finds this by the argument's type and prints the row's name in its messages; without
// it a failing row would be shown as raw bytes.
void PrintTo(const MenuRow& row, std::ostream* out) {
    *out << row.name;
}

const QString kRestoreKey = QStringLiteral(".buttons-key[data-index=\"3\"]");
// Row 1 is the second profile, so this matches nothing until secondProfile() has made one.
const QString kDots = QStringLiteral(".profiles-row[data-key='1'] .profiles-dots");

// Makes a profile the way a keyboard user does, through the create dialog, and leaves the detail
// screen with a second row whose menu can be tested.
testing::AssertionResult secondProfile() {
    if (auto r = page().click(QStringLiteral("[data-action=create]")); !r)
        return r;
    // Typed keys go to whatever has the focus, so the name field must have it before the first
    // letter is sent.
    if (auto r = page().waitFor(PageHarness::focusOn(QStringLiteral("#create-name"))); !r)
        return r;
    page().type(QStringLiteral("Game"));
    page().key(Qt::Key_Return);
    // Wait for the dialog to be gone before using the row behind it.
    if (auto r = page().waitCount(QStringLiteral("[data-dialog=create]"), 0); !r)
        return r;
    return page().waitVisible(kDots);
}
// The plus on the right of the delay chip: what it inserts lands between the delay and the mouse
// button, as the third event.
const QString kPlus = QStringLiteral(".macros-event[data-id='w'] .macros-plus-right .macros-plus-button");

// Built once, on the first call. In each row the numbers are items and then choose. Language has 2
// and 1: ArrowDown opens the menu on item 0, one more ArrowDown reaches item 1, and Enter takes
// Vietnamese.
const std::vector<MenuRow>& menuRows() {
    static const std::vector<MenuRow> rows{
        {"Language",
         true,
         {},
         QStringLiteral(".kit-menu-button"),
         QStringLiteral(".kit-menu-list"),
         2,
         1,
         QStringLiteral(".kit-menu-button"),
         [] { return page().waitFor(QStringLiteral("document.documentElement.lang.startsWith('vi')")); }},
        // Rename opens its dialog, which the menu's button opened: Escape there goes back to it.
        {"ProfileMore", false, secondProfile, kDots,
         QStringLiteral(".profiles-row[data-key='1'] .profiles-menu"), 4, 0, QStringLiteral("#rename-name"),
         [] {
             page().key(Qt::Key_Escape);
             if (auto r = page().waitCount(QStringLiteral("[data-dialog=rename]"), 0); !r)
                 return r;
             return page().waitFor(PageHarness::focusOn(kDots));
         }},
        // The label at its default again has no menu; the focus stays on it.
        {"ButtonRestore", false,
         [] {
             // A button at its default has no restore menu, so it is first given F5. Waiting for
             // the label shows that the change has arrived before the test looks for the menu.
             if (auto r = clickAll({kRestoreKey, QStringLiteral("[data-picker-tab=\"keyboard\"]"),
                                    QStringLiteral("text=F5")});
                 !r)
                 return r;
             return page().waitText(kRestoreKey + QStringLiteral(" .buttons-key-text"), QStringLiteral("F5"));
         },
         kRestoreKey, QStringLiteral(".buttons-menu"), 1, 0, kRestoreKey,
         [] {
             return page().waitText(kRestoreKey + QStringLiteral(" .buttons-key-text"),
                                    QStringLiteral("Backward"));
         }},
        // The chip inserted is there to be filled in: it has the focus, and the next key is its key.
        {"MacroInsert", false, macroInEditor, kPlus,
         QStringLiteral(".macros-event[data-id='w'] .macros-menu"), 3, 1,
         QStringLiteral(".macros-events > .macros-event:nth-child(3) .macros-key"),
         [] {
             // Three events came from macroInEditor(), so a fourth is the inserted one.
             if (!waitUntil([] { return macroEvents().size() == 4; }))
                 return testing::AssertionFailure() << "no event inserted";
             // With the key at 0 and the delay at 1, index 2 is the place right after the chip
             // whose plus was used; the mouse button has moved on to 3.
             if (macroEvents()[2].toObject().value("kind") != "key")
                 return testing::AssertionFailure() << "not a key after the chip";
             page().key(Qt::Key_B);
             if (!waitUntil([] { return macroEvents()[2].toObject().value("code") == "KeyB"; }))
                 return testing::AssertionFailure() << "the key typed did not reach the inserted chip";
             return testing::AssertionSuccess();
         }},
    };
    return rows;
}

class KeyboardMenus : public testing::TestWithParam<MenuRow> {
protected:
    void SetUp() override {
        // The callback removes what an earlier row may have left behind: the stored macros and
        // profiles of this product and changed buttons on the mouse. The rows count profiles and
        // macros from a fresh start, for instance when they look for profile row 1 or macro row 0.
        ASSERT_TRUE(openDetailScreen([] {
            program().wiring->storage().removeItem(MacroStore::storageKey(kProductName));
            program().wiring->storage().removeItem(ProfileStore::storageKey(kProductName));
            // The reset frame is handed directly to the emulated firmware, so it does not depend
            // on any screen. The reply is of no interest here.
            const frame::Frame f = frame::buttonMapReset();
            (void)program().mouse->firmware().handle(0, Bytes(f.begin(), f.end()));
        }));
        // A home row goes through the detail screen as well, for the clean-up above, and then
        // loads the home page.
        if (GetParam().home) {
            ASSERT_TRUE(page().load(bundleUrl()));
            ASSERT_TRUE(page().waitVisible(GetParam().trigger));
        }
    }
    // The position of the focused item among the enabled ones, from 0. It is -1 when the focus is
    // somewhere else and empty when the page gives no value, so neither can be taken for item 0.
    // The role prefix also matches menuitemradio, which the language menu uses.
    std::optional<int> focusedItem(const QString& menu) {
        const QVariant at =
            page().valueOf(menu, QStringLiteral("[...e.querySelectorAll('[role^=menuitem]:not(:disabled)')]"
                                                ".indexOf(document.activeElement)"));
        return at.isValid() ? std::optional<int>(at.toInt()) : std::nullopt;
    }
    // Waits for the attribute instead of reading it once, since the page may update it a moment
    // after the key.
    testing::AssertionResult expanded(const QString& trigger, bool open) {
        return page().waitFor(trigger, QStringLiteral("e.getAttribute('aria-expanded') === '%1'")
                                           .arg(open ? QStringLiteral("true") : QStringLiteral("false")));
    }
};

// Three rounds on one menu: open with ArrowDown and leave by Escape, open with ArrowUp and leave
// by Tab, then open and choose with Enter. Each round needs the menu closed and the focus on its
// button, so the order matters: Escape provides that for the second round, and a Tab back for the
// third.
TEST_P(KeyboardMenus, ArrowsMoveEscapeAndLeavingCloseAndAChoiceGivesTheFocusBack) {
    const MenuRow& row = GetParam();
    // The language row has no setup, and calling an empty std::function would throw.
    if (row.setup) {
        ASSERT_TRUE(row.setup());
    }
    ASSERT_TRUE(page().tabTo(row.trigger)) << "the keyboard reaches the menu's button";
    // An element made invisible by opacity can still take the focus, so reaching it does not show
    // that the user sees it.
    EXPECT_TRUE(page().valueOf(row.trigger, QStringLiteral("getComputedStyle(e).opacity === '1'")).toBool())
        << "it shows while it has the focus";
    EXPECT_EQ(page().valueOf(row.trigger, QStringLiteral("e.getAttribute('aria-haspopup')")).toString(),
              "menu");
    EXPECT_TRUE(expanded(row.trigger, false));

    // ArrowDown opens on the first item, ArrowUp on the last; the arrows go round, Home and End.
    page().key(Qt::Key_Down);
    ASSERT_TRUE(page().waitVisible(row.menu));
    EXPECT_TRUE(expanded(row.trigger, true));
    EXPECT_TRUE(waitUntil([&] { return focusedItem(row.menu) == 0; })) << "opened on the first item";
    // With four items the focus goes from 0 to 1, 3, 0, then round to 3 and round again to 0. With
    // a single item every move stays on 0, which is why the first entry is taken modulo the count.
    const std::pair<Qt::Key, int> moves[] = {
        {Qt::Key_Down, 1 % row.items},
        {Qt::Key_End, row.items - 1},
        {Qt::Key_Home, 0},
        {Qt::Key_Up, row.items - 1},
        {Qt::Key_Down, 0},
    };
    for (const auto& [key, to] : moves) {
        // A plain variable, because not every language standard lets a lambda capture a structured
        // binding.
        const int expected = to;
        page().key(key);
        EXPECT_TRUE(waitUntil([&] { return focusedItem(row.menu) == expected; }))
            << "key " << key << " to " << expected;
    }
    page().key(Qt::Key_Escape);
    EXPECT_TRUE(page().waitCount(row.menu, 0)) << "Escape closes";
    EXPECT_TRUE(page().waitFor(PageHarness::focusOn(row.trigger))) << "and the focus is on the button";
    EXPECT_TRUE(expanded(row.trigger, false));
    // The macro menu lies inside the editor's overlay, which must survive the Escape; the other
    // rows have no overlay at all.
    EXPECT_EQ(page().count(QStringLiteral(".macros-overlay")), row.name == std::string("MacroInsert") ? 1 : 0)
        << "Escape closed the menu only";

    page().key(Qt::Key_Up);
    ASSERT_TRUE(page().waitVisible(row.menu));
    EXPECT_TRUE(waitUntil([&] { return focusedItem(row.menu) == row.items - 1; }))
        << "opened on the last item";
    page().key(Qt::Key_Tab);
    EXPECT_TRUE(page().waitCount(row.menu, 0)) << "the focus left: closed";
    // Unlike Escape, Tab must not send the focus back to the button, or the user could not move on
    // past the menu.
    EXPECT_FALSE(page().valueOf(row.trigger, QStringLiteral("e.contains(document.activeElement)")).toBool());

    // A choice by Enter, then the focus is back on the button.
    ASSERT_TRUE(page().tabTo(row.trigger, true));
    page().key(Qt::Key_Down);
    ASSERT_TRUE(page().waitVisible(row.menu));
    for (int i = 0; i < row.choose; ++i)
        page().key(Qt::Key_Down);
    // Enter acts on the item that has the focus at that moment, so the last arrow key must have
    // taken effect first.
    ASSERT_TRUE(waitUntil([&] { return focusedItem(row.menu) == row.choose; }));
    page().key(Qt::Key_Return);
    EXPECT_TRUE(page().waitCount(row.menu, 0));
    EXPECT_TRUE(page().waitFor(PageHarness::focusOn(row.afterChoice))) << "focus after the choice";
    if (row.afterwards) {
        EXPECT_TRUE(row.afterwards());
    }
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(EveryMenu, KeyboardMenus, testing::ValuesIn(menuRows()),
                         [](const testing::TestParamInfo<MenuRow>& info) { return info.param.name; });

// Starts each test without stored macros or profiles. The button map is left alone, since these
// tests pick the mouse button by its index and not by its label.
class KeyboardMacros : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openDetailScreen([] {
            program().wiring->storage().removeItem(MacroStore::storageKey(kProductName));
            program().wiring->storage().removeItem(ProfileStore::storageKey(kProductName));
        }));
    }
};

// Every key records, so the way out is the focused Pause, which Enter or Space press unrecorded.
TEST_F(KeyboardMacros, RecordingStartsAndStopsByKeyboardWithoutRecordingTheStopKey) {
    ASSERT_TRUE(clickAll(
        {QStringLiteral(".buttons-key[data-index=\"2\"]"), QStringLiteral("[data-picker-tab=\"macro\"]")}));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-create")));
    ASSERT_TRUE(createMacroThroughSteps(QStringLiteral("K")));
    const QString record = QStringLiteral(".macros-record");
    // Each run is started and stopped with the same key. The second one resumes the same macro, so
    // its expected text begins with all of the first run's.
    const std::pair<Qt::Key, const char*> runs[] = {
        {Qt::Key_Return, "KeyA down, 50, KeyA up"},
        {Qt::Key_Space, "KeyA down, 50, KeyA up, 50, KeyB down, 50, KeyB up"},
    };
    const Qt::Key letters[] = {Qt::Key_A, Qt::Key_B};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(runs[run].second);
        ASSERT_TRUE(page().tabTo(record)) << "Record is in the Tab order";
        page().key(runs[run].first);
        // A letter sent before the recording has begun would be missing from the macro.
        ASSERT_TRUE(waitUntil([&] { return macroRecording(); }));
        ASSERT_TRUE(page().waitText(record, QStringLiteral("Pause")));
        EXPECT_TRUE(page().waitText(QStringLiteral(".macros-record-hint"),
                                    QStringLiteral("Every key is recorded. Enter or Space on “Pause” stops "
                                                   "recording and is not recorded.")));
        // The button must stay enabled and in the Tab order while it records, and must point to
        // the hint, so that a screen reader tells how to stop.
        EXPECT_TRUE(page()
                        .valueOf(record, QStringLiteral(
                                             "!e.disabled && e.tabIndex >= 0 && "
                                             "e.getAttribute('aria-describedby') === 'macros-record-hint'"))
                        .toBool());
        EXPECT_TRUE(page().waitFor(PageHarness::focusOn(record))) << "the way out has the focus";
        const int before = macroEvents().size();
        page().key(letters[run]);
        // The first letter adds three events to an empty macro: down, delay, up. The second adds
        // four, because a delay is also put between the old end and the new key: 3 becomes 7.
        ASSERT_TRUE(waitUntil([&] { return macroEvents().size() == before + (before ? 4 : 3); }));
        page().key(runs[run].first);
        EXPECT_TRUE(waitUntil([&] { return !macroRecording(); })) << "stopped by keyboard";
        EXPECT_TRUE(page().waitText(record, QStringLiteral("Resume")));
        EXPECT_TRUE(page().waitCount(QStringLiteral(".macros-record-hint"), 0));
        EXPECT_TRUE(page().waitFor(PageHarness::focusOn(record)));
        // Comparing the whole text catches an extra Enter or Space at either end, which a count
        // taken before the stop key would miss.
        EXPECT_EQ(macroEventText(), runs[run].second) << "neither the start nor the stop key is in the macro";
    }
}

TEST_F(KeyboardMacros, DelayAndMouseChipsAreEditedByKeysAndSaved) {
    ASSERT_TRUE(macroInEditor());
    const QString delay = QStringLiteral(".macros-event[data-id='w'] .macros-delay");
    const QString pad = QStringLiteral(".macros-event[data-id='m'] .macros-pad");

    // The delay chip: Enter opens its field, Enter stores what was typed and gives the chip back the focus.
    ASSERT_TRUE(page().tabTo(delay));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitFor(PageHarness::focusOn(delay + QStringLiteral(" .macros-delay-input"))));
    page().type(QStringLiteral("120"));
    page().key(Qt::Key_Return);
    // The field held 30 when it opened, so a value of exactly 120 also shows that typing replaces
    // the old number and does not add to it.
    EXPECT_TRUE(waitUntil([] { return macroEvents()[1].toObject().value("delay").toInt() == 120; }));
    EXPECT_TRUE(page().waitFor(PageHarness::focusOn(delay)));
    EXPECT_EQ(page().count(delay + QStringLiteral(" .macros-delay-input")), 0);
    // Space opens it too; Escape leaves the value as it was.
    page().key(Qt::Key_Space);
    ASSERT_TRUE(page().waitFor(PageHarness::focusOn(delay + QStringLiteral(" .macros-delay-input"))));
    page().type(QStringLiteral("7"));
    page().key(Qt::Key_Escape);
    EXPECT_TRUE(page().waitFor(PageHarness::focusOn(delay)));
    EXPECT_EQ(page().count(QStringLiteral(".macros-overlay")), 1) << "Escape closed the field only";
    EXPECT_EQ(macroEvents()[1].toObject().value("delay").toInt(), 120);

    // The mouse chip: Enter and Space take the next button, the arrows either way.
    ASSERT_TRUE(page().tabTo(pad));
    // The button starts out not chosen, and the first press takes 0. Then 1, 2, back to 1 and 0,
    // and ArrowUp from 0 goes round to 4, the last one.
    const std::pair<Qt::Key, int> presses[] = {
        {Qt::Key_Return, 0}, {Qt::Key_Space, 1}, {Qt::Key_Right, 2},
        {Qt::Key_Left, 1},   {Qt::Key_Up, 0},    {Qt::Key_Up, 4},
    };
    for (const auto& [key, button] : presses) {
        page().key(key);
        EXPECT_TRUE(waitUntil([&, b = button] {
            return macroEvents()[2].toObject().value("button").toInt() == b;
        })) << "key "
            << key << " to button " << button;
        // The page is checked as well as the event: toInt() also gives 0 for a missing value, so
        // the event alone would not prove the first press.
        EXPECT_TRUE(page().waitFor(pad, QStringLiteral("e.dataset.button === '%1'").arg(button)));
    }

    // What reaches the library once saved.
    // A and the mouse button are still held at its end: kept as they are.
    ASSERT_TRUE(
        clickAll({QStringLiteral(".macros-save"), QStringLiteral("role=button[name=\"Save as recorded\"]")}));
    // Saving must replace the one macro, not add another, and must not append releases for what is
    // still held: three actions in, three out. The size is tested first because list[0] needs an
    // entry.
    ASSERT_TRUE(waitUntil([] {
        const MacroList list = context()->macro().macroList();
        if (list.size() != 1)
            return false;
        const Json actions = list[0].json()["actions"];
        return actions.size() == 3 && actions[1]["delay"] == 120 && actions[2]["webCode"] == 4;
    }));
}

} // namespace
} // namespace orvik::e2e
