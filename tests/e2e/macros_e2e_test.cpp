// The macro editor in the real window with real key and mouse events: a macro created through its
// steps, recorded, reordered by a pointer drag, saved into the emulated mouse, bound from the
// library list and deleted again.

#include "program.h"

#include "data/key_codes.h"
#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "protocol/macro_image.h"
#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/web_storage.h"
#include "test_support.h"
#include "ui/detail/macro_editor_view_model.h"

#include <QJsonArray>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Drives the macro editor through the real window and checks each result from up to three sides:
// the page's elements, the editor view model's state and the emulated mouse's firmware. Each test
// starts on the detail screen with stored macros and profiles removed and the library open for the
// middle button. The helpers send input to the page, which reaches the view model and then the
// mouse with some delay, so tests poll for a state before they rely on it. Steps within a test
// build on each other: a step that later ones need is asserted, an independent check is only
// expected.
class MacroEditorPage : public testing::Test {
protected:
    void SetUp() override {
        // Macros and profiles are removed together because a stored profile binds buttons to
        // library positions. Clearing only the macros would leave bindings to positions that hold
        // nothing.
        ASSERT_TRUE(openDetailScreen([] {
            program().wiring->storage().removeItem(MacroStore::storageKey(kProductName));
            program().wiring->storage().removeItem(ProfileStore::storageKey(kProductName));
        }));
        // The library is the Macro tab of the picker, which a selected button opens: the middle one.
        ASSERT_TRUE(page().click(QStringLiteral(".buttons-key[data-index=\"2\"]")));
        ASSERT_TRUE(page().click(QStringLiteral("[data-picker-tab=\"macro\"]")));
        // Ends only when the library can be used, so a test may click its create button or wait
        // for its rows at once.
        ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-create")));
    }
    // Looked up on each call and not kept, so a test that leaves the detail screen and opens it
    // again gets the present object. Null when there is no page scope or no editor in it.
    MacroEditorViewModel* editor() {
        QObject* scope = program().window->pageScope();
        return scope ? scope->findChild<MacroEditorViewModel*>() : nullptr;
    }
    // Needs an open detail screen, since the page scope is used without a null check.
    DeviceContext* context() { return program().window->pageScope()->findChild<DeviceContext*>(); }
    // Each call reads the present state and returns its own array. With no overlay open the chain
    // of conversions yields an empty array, so a poll on the size simply goes on waiting.
    QJsonArray events() { return editor()->state().value("overlay").toObject().value("events").toArray(); }
    // What the mouse itself holds for a button, not what the page shows. Index 1 is the right
    // button and 2 the middle one. A bound button reads 0x70 followed by the macro's library
    // position, so position 2 gives {0x70, 0x02, 0x00, 0x00} for a macro of type 0. The index is
    // not range checked.
    frame::Slot slot(int index) {
        return program().mouse->firmware().buttons()[static_cast<std::size_t>(index)];
    }
    // Gives the selector of the button's text, not the text, so that callers can hand it to
    // waitText and poll.
    QString label(int index) {
        return QStringLiteral(".buttons-key[data-index=\"%1\"] .buttons-key-text").arg(index);
    }
    // A macro pressing and releasing one key.
    static Macro keyMacro(const std::string& name, const std::string& code) {
        // There is no delay between the two actions. The ids repeat in each macro made here, so
        // they are unique only within one macro.
        return Macro(
            Json{{"name", name},
                 {"type", 0},
                 {"actions",
                  Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", code}, {"action", "keydown"}},
                               Json{{"id", "u"}, {"type", 1}, {"webCode", code}, {"action", "keyup"}}})}});
    }
    // The button at index, selected, takes the library's macro at position by a click on its row.
    testing::AssertionResult bindByClick(int index, int position) {
        // Selecting the button comes first because the library binds to the selected one. Success
        // means that the row was clicked; the mouse and the page take the binding later, so
        // callers wait on slot() or label().
        if (auto r = page().click(QStringLiteral(".buttons-key[data-index=\"%1\"]").arg(index)); !r)
            return r;
        // The list carries the index of the button it binds. Clicking a row before this index
        // changes could bind the button that was selected before.
        if (auto r = page().waitVisible(QStringLiteral(".macros-list[data-slot='%1']").arg(index)); !r)
            return r;
        // The row's data-key is the macro's position in the library, counted from 0.
        return page().click(QStringLiteral(".macros-row[data-key='%1'] .macros-row-name").arg(position));
    }
    // A new macro through its name and type steps, on the editing panel.
    testing::AssertionResult createMacro(const QString& name) { return createMacroThroughSteps(name); }
    // A dialog of the page shows, with this text.
    testing::AssertionResult dialogSays(const QString& id, const QString& text) {
        const QString dialog = QStringLiteral("[data-dialog=%1]").arg(id);
        if (auto r = page().waitVisible(dialog); !r)
            return r;
        return page().waitText(dialog + QStringLiteral(" .kit-dialog-body"), text);
    }
    // Records what `input` sends until the list holds `events`, then pauses.
    testing::AssertionResult record(const std::function<void()>& input, int events) {
        // One button starts, pauses and resumes a recording, and its text tells which comes next.
        // Input sent before it reads Pause could be missed.
        if (auto r = page().click(QStringLiteral(".macros-record")); !r)
            return r;
        if (auto r = page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")); !r)
            return r;
        input();
        // Delays count as events: one key pressed and released gives 3, namely down, delay and up.
        // The count must match exactly, so a recording that runs past it fails by time-out. The
        // parameter hides the member of the same name, hence this->.
        if (!waitUntil([&] { return this->events().size() == events; }))
            return testing::AssertionFailure() << "recorded " << this->events().size() << " events";
        if (auto r = page().click(QStringLiteral(".macros-record")); !r)
            return r;
        // Waits for the recorder itself to stop, so that what the caller sends next does not end
        // up in the macro.
        if (!waitUntil([&] { return !macroRecording(); }))
            return testing::AssertionFailure() << "still recording";
        return testing::AssertionSuccess();
    }
    // Types into the delay chip of the event with this id and leaves the field by Enter.
    testing::AssertionResult typeDelay(const QString& id, const QString& text) {
        const QString chip = QStringLiteral(".macros-event[data-id=\"%1\"] .macros-delay").arg(id);
        const QString field = chip + QStringLiteral(" .macros-delay-input");
        // A closed chip opens on a click; an open one is focused by a click on its field.
        if (auto r = page().click(page().count(field) == 0 ? chip : field); !r)
            return r;
        // Typed text goes to the element that has the focus, so the field must have it before the
        // first character is sent.
        if (auto r = page().waitFor(QStringLiteral("document.activeElement && "
                                                   "document.activeElement.matches('%1 .macros-delay-input')")
                                        .arg(chip));
            !r)
            return r;
        page().type(text);
        // Success says only that the text was entered. The new delay arrives later, or not at all
        // when the editor refuses it, so callers check the event's own value.
        page().key(Qt::Key_Return);
        return testing::AssertionSuccess();
    }
    // Sends one half of a key stroke, which lets a test hold a key for a real time or leave its
    // release out.
    void keyEvent(QTest::KeyAction action, Qt::Key key, char letter) {
        page().view().setFocus(Qt::OtherFocusReason);
        QTest::sendKeyEvent(action, page().input(), key, QChar::fromLatin1(letter), {});
    }
    void shot(const QString& name) { page().screenshot(QStringLiteral("macros-") + name); }
    // The mouse's macro n as (delay, down, code) records, and the same from the editor's events.
    std::vector<std::tuple<int, bool, int>> mouseRecords(int n) {
        // Searches by the index stored with each macro, not by place in the container. A macro
        // that is not in the mouse and one without records both give an empty vector.
        for (const auto& [index, records] : program().mouse->firmware().decodedMacros())
            if (index == n) {
                std::vector<std::tuple<int, bool, int>> out;
                for (const auto& r : records)
                    out.emplace_back(r.delay, r.down, r.code);
                return out;
            }
        return {};
    }
};

TEST_F(MacroEditorPage, RecordsReordersSavesBindsAndDeletesAMacro) {
    // The conditions polled below use editor() without a null check, so the test must stop here if
    // there is none.
    ASSERT_TRUE(editor());
    ASSERT_TRUE(page().click(QStringLiteral(".macros-create")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-step-name")));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-step-name')")));
    page().type(QStringLiteral("M1"));
    // The two characters of "M1" out of the twenty the counter shows as its limit.
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-step-count"), QStringLiteral("2/20")));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-card"), 3)) << "no type 4 on firmware 1.0.1";
    EXPECT_EQ(page()
                  .evaluate(QStringLiteral(
                      "[...document.querySelectorAll('.macros-card')].map(c => c.dataset.type).join()"))
                  .toString(),
              "2,3,0");
    shot(QStringLiteral("type-step"));
    EXPECT_TRUE(page().accessible());
    // The chosen type comes back below as the last byte of the button's slot: 0x02 here, while
    // macros of type 0 give 0x00.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-card[data-type='2']")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-record")));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-name"), QStringLiteral("M1")));

    // Standard delay 50: A down, 50, A up.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(waitUntil([&] { return macroRecording(); }));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    // One call sends press and release. With the standard delay on, the gap between them is
    // recorded as 50 whatever it really was, which makes the exact text predictable.
    page().key(Qt::Key_A);
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 3));
    EXPECT_EQ(macroEventText(), "KeyA down, 50, KeyA up");
    EXPECT_TRUE(
        page().waitText(QStringLiteral(".macros-event[data-kind=key] .macros-key"), QStringLiteral("A")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record"))); // Pause: neither its press nor release
    ASSERT_TRUE(waitUntil([&] { return !macroRecording(); }));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Resume")));
    EXPECT_EQ(macroEventText(), "KeyA down, 50, KeyA up");

    // Real gaps: the page's own time stamps say what they must be.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-check input")));
    // The click changes the checkbox in the page, while the recorder's setting is in the view
    // model's state. Recording before that has changed could still write fixed delays of 50.
    ASSERT_TRUE(waitUntil(
        [&] { return !editor()->state().value("overlay").toObject().value("standardDelay").toBool(); }));
    // Installed before the click on Resume, since that click's stamp is the start of the first
    // gap. Listening on the window in the capture phase sees the events before any handler further
    // down can stop them. The closing true only gives the script a plain result.
    page().evaluate(
        QStringLiteral("window.__stamps = []; for (const t of ['click', 'keydown', 'keyup'])"
                       " window.addEventListener(t, (e) => __stamps.push([t, e.timeStamp]), true); true"));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    // Press and release are sent apart, with a wait between them, so a real gap arises. The 3
    // events from before plus a delay and the press make 5; another delay and the release make 7.
    keyEvent(QTest::Press, Qt::Key_B, 'b');
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 5));
    keyEvent(QTest::Release, Qt::Key_B, 'b');
    ASSERT_TRUE(waitUntil([&] { return events().size() >= 7; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(waitUntil([&] { return !macroRecording(); }));
    const QVariantList stamps = page().evaluate(QStringLiteral("__stamps")).toList();
    std::vector<std::pair<QString, double>> seen;
    for (const auto& s : stamps)
        seen.emplace_back(s.toList().value(0).toString(), s.toList().value(1).toDouble());
    // At least the Resume click, the press and the release of B. The click on Pause follows them
    // and ends the loop below.
    ASSERT_GE(seen.size(), 3u);
    ASSERT_EQ(seen[0].first, "click");
    QStringList expected{"KeyA down", "50", "KeyA up"};
    double last = seen[0].second;
    // Each gap runs from the event before and is rounded down after subtracting. Stamps of 1000.2
    // for the click, 1034.9 for the press and 1101.5 for the release give 34 and 66, where
    // rounding the stamps first would give 34 and 67. The expected text is then "KeyA down, 50,
    // KeyA up, 34, KeyB down, 66, KeyB up".
    for (std::size_t i = 1; i < seen.size() && seen[i].first != "click"; ++i) {
        expected << QString::number(static_cast<int>(std::floor(seen[i].second - last)));
        expected << (seen[i].first == "keydown" ? "KeyB down" : "KeyB up");
        last = seen[i].second;
    }
    EXPECT_EQ(macroEventText(), expected.join(", ")) << "a delay first on Resume, then the real gaps";
    shot(QStringLiteral("editing-panel"));
    EXPECT_TRUE(page().accessible());

    // Reorder by a real drag: the first B press onto the first A press.
    const QString first = events()[0].toObject().value("id").toString();
    // The list is A down, 50, A up, gap, B down, gap, B up, so index 4 is the press of B. Ids are
    // kept because the drag changes the indexes.
    const QString moved = events()[4].toObject().value("id").toString();
    ASSERT_TRUE(page().pointerDrag(QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(moved),
                                   QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(first)));
    // With the press of B in front, the two measured gaps become neighbours after the release of
    // A.
    ASSERT_TRUE(waitUntil([&] { return events()[0].toObject().value("id").toString() == moved; }));
    EXPECT_EQ(events()[1].toObject().value("id").toString(), first);
    // A drop outside every event changes nothing.
    const QString order = macroEventText();
    ASSERT_TRUE(page().pointerDrag(QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(moved),
                                   QStringLiteral(".macros-head-name")));
    // Nothing is expected to change, so there is no state to wait for. A round trip through the
    // page gives it the chance to handle the drop before the comparison.
    page().evaluate(QStringLiteral("true"));
    EXPECT_EQ(macroEventText(), order);

    // Save: the mouse holds what the editor shows.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-save")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Save successful")));
    ASSERT_EQ(context()->macro().macroList().size(), 1u);
    std::vector<std::tuple<int, bool, int>> shown;
    const auto actions = context()->macro().macroList()[0].actions();
    // Turns the saved actions into one entry per key event, with the delays after it folded in.
    // For gaps of 34 and 66 the moved list gives B down without a delay, A down with 50, A up with
    // 100 and B up without a delay.
    for (const auto& e :
         macro::eventsFromActions(actions, [](const std::string& c) { return usageForWebCode(c); }))
        shown.emplace_back(e.delay == 0 ? 2 : e.delay, e.action == "keydown", e.code);
    ASSERT_TRUE(waitUntil([&] { return mouseRecords(0) == shown; }));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit Macro\"]")));
    // The overlay must be gone before the library row behind it can be dragged.
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-overlay"), 0));

    // Drag the row onto the right button's label: bound, with the button tab's notice.
    ASSERT_TRUE(page().drag(QStringLiteral(".macros-row[data-key='0'] .macros-row-name"),
                            QStringLiteral(".buttons-key[data-index=\"1\"]")));
    EXPECT_TRUE(waitUntil([&] {
        // Position 0 in the second byte and the macro's type, 2, in the last.
        return program().mouse->firmware().buttons()[1] == frame::Slot{0x70, 0x00, 0x00, 0x02};
    }));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Have set：M1")));
    EXPECT_EQ(context()->mouseKeys()[1].keyName(), "M1");

    // Bind by a click on the row, for the selected middle button, then delete it again.
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-list[data-slot='2']")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] .macros-row-name")));
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[2] == frame::Slot{0x70, 0x00, 0x00, 0x02};
    }));
    // The page takes the binding once the mouse has answered.
    EXPECT_TRUE(waitUntil([&] { return context()->mouseKeys()[2].keyName() == "M1"; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] .macros-icon-delete")));
    // The two buttons are the right one, bound by the drag, and the middle one, bound by the
    // click.
    EXPECT_TRUE(dialogSays(QStringLiteral("macros-delete"),
                           QStringLiteral("Delete the macro “M1”? 2 buttons in your configurations are bound "
                                          "to it and will go back to their default actions.")));
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=macros-delete] .kit-button-danger")));
    EXPECT_TRUE(waitUntil([&] {
        // The middle button's default slot; the right button's differs in the second byte, 0x02
        // instead of 0x04.
        return program().mouse->firmware().buttons()[2] == frame::Slot{0x20, 0x04, 0x00, 0x00};
    }));
    EXPECT_TRUE(waitUntil([&] { return context()->mouseKeys()[2].keyName() == "Middle Button"; }));
    // The right button was bound to it too: back to its default.
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[1] == frame::Slot{0x20, 0x02, 0x00, 0x00};
    }));
    EXPECT_TRUE(page().waitCount(QStringLiteral(".macros-row"), 0));
}

// An unplug with an unsaved recording open: the home screen says the mouse went away, and the
// mouse's next detail screen offers the recording back.
TEST_F(MacroEditorPage, AnUnplugKeepsTheOpenDraftUntilTheSameMouseReturns) {
    ASSERT_TRUE(createMacro(QStringLiteral("Draft")));
    ASSERT_TRUE(record([] { page().key(Qt::Key_A); }, 3));
    // Taken before the unplug, because the editor it is read from goes away with the detail
    // screen.
    const QString recorded = macroEventText();
    program().mouse->unplug();
    // Losing the mouse closes the detail screen by itself; home() stays null until the home screen
    // has taken its place.
    ASSERT_TRUE(waitUntil([] { return home() != nullptr; }, 5s));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("text=The mouse was disconnected")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("home-disconnected"));

    ASSERT_TRUE(program().mouse->plug());
    // Plugging in leaves the home screen up. The draft is offered only after the mouse's card has
    // been opened.
    ASSERT_TRUE(page().click(kCard));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-draft-offer")));
    EXPECT_TRUE(
        page().waitText(QStringLiteral(".macros-draft-offer span"),
                        QStringLiteral("Your unsaved macro “Draft” (3 events) was kept when the mouse "
                                       "was disconnected.")));
    page().screenshot(QStringLiteral("macros-draft-offer"));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Continue editing\"]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-record")));
    // Compares the whole event text, so a lost delay or a changed order would show as well as a
    // missing event.
    EXPECT_EQ(macroEventText(), recorded);
    EXPECT_EQ(page().count(QStringLiteral(".macros-draft-offer")), 0);
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-name"), QStringLiteral("Draft")));
}

// A recording longer than the window keeps the Pause button and the newest event on screen.
TEST_F(MacroEditorPage, ALongRecordingKeepsPauseAndTheNewestEventInView) {
    ASSERT_TRUE(createMacro(QStringLiteral("Long")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(waitUntil([&] { return macroRecording(); }));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    // Letters, then digits: more rows of chips than the window has room for.
    for (int i = 0; i < 36; ++i) {
        // Steps 0 to 25 send A to Z and steps 26 to 35 send 0 to 9, for instance step 27 sends the
        // 1.
        page().key(static_cast<Qt::Key>(i < 26 ? Qt::Key_A + i : Qt::Key_0 + i - 26));
        // The first key gives 3 events, each later one 4, as a delay comes before its press: step
        // 0 ends at 3, step 1 at 7 and step 35 at 143. Waiting in each step keeps the keys from
        // running ahead of the recorder.
        ASSERT_TRUE(waitUntil([&] { return events().size() >= 4 * i + 3; })) << i;
    }
    ASSERT_GE(events().size(), 143);
    // scrollHeight counts the content that is scrolled out of sight too. If the list fitted the
    // window, the two checks below would pass without any scrolling.
    EXPECT_GT(
        page().evaluate(QStringLiteral("document.querySelector('.macros-events').scrollHeight")).toInt(),
        page().evaluate(QStringLiteral("innerHeight")).toInt())
        << "the list is taller than the window";
    // What is drawn at the button's centre is the button, inside the window.
    EXPECT_TRUE(page().waitFor(
        QStringLiteral("(() => { const b = document.querySelector('.macros-record').getBoundingClientRect();"
                       " const hit = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);"
                       " return b.bottom <= innerHeight && !!hit && !!hit.closest('.macros-record'); })()")));
    // Both conditions are needed: the last event must lie inside the list's visible box, and that
    // box must end inside the window. Polled, because the list may scroll a moment after the event
    // was added.
    EXPECT_TRUE(page().waitFor(QStringLiteral(
        "(() => { const list = document.querySelector('.macros-events').getBoundingClientRect();"
        " const last = [...document.querySelectorAll('.macros-event')].at(-1).getBoundingClientRect();"
        " return last.top >= list.top && last.bottom <= list.bottom && list.bottom <= innerHeight; })()")));
    shot(QStringLiteral("long-recording"));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    EXPECT_TRUE(waitUntil([&] { return !macroRecording(); }));
}

TEST_F(MacroEditorPage, RightClicksRecordWithoutAContextMenuAndChipsAreEdited) {
    ASSERT_TRUE(page().click(QStringLiteral(".macros-create")));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-step-name')")));
    page().type(QStringLiteral("Mouse"));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().click(QStringLiteral(".macros-card[data-type='0']")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    // Listens in the bubbling phase, after the elements below have had their chance to cancel the
    // event, and counts only the menus that nobody cancelled.
    page().evaluate(QStringLiteral("window.__menus = 0; window.addEventListener('contextmenu', (e) => {"
                                   " if (!e.defaultPrevented) __menus++; }); true"));
    const auto spot = page().centreOf(QStringLiteral(".macros-panel-row"));
    ASSERT_TRUE(spot);
    // Clicks 300 pixels below the centre of the panel's row, away from the row's own controls.
    page().rightClick(*spot + QPoint(0, 300));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 3; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    // 2 is the DOM's number for the right mouse button. A click is recorded like a key: down, the
    // standard delay, up.
    EXPECT_EQ(macroEventText(), "2 mousedown, 50, 2 mouseup");
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 3));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".macros-event[data-kind=mouse] .macros-pad"),
                               QStringLiteral("e.dataset.button === '2'")));
    EXPECT_EQ(page().evaluate(QStringLiteral("__menus")).toInt(), 0);

    // The plus at the right of the delay inserts a key after it, which waits for its key.
    const QString delay = events()[1].toObject().value("id").toString();
    // Hovering the event shows its plus buttons.
    const auto over = page().centreOf(QStringLiteral(".macros-event[data-id='%1']").arg(delay));
    ASSERT_TRUE(over);
    page().hover(*over);
    // The plus buttons become usable only under the pointer. A click sent before they are opaque
    // and accept the pointer could miss them.
    ASSERT_TRUE(page().waitFor(
        QStringLiteral(".macros-event[data-id='%1'] .macros-plus-right .macros-plus-button").arg(delay),
        QStringLiteral(
            "getComputedStyle(e).opacity === '1' && getComputedStyle(e).pointerEvents !== 'none'")));
    ASSERT_TRUE(page().click(
        QStringLiteral(".macros-event[data-id='%1'] .macros-plus-right .macros-plus-button").arg(delay)));
    ASSERT_TRUE(page().click(QStringLiteral("role=menuitem[name=\"Insert keyboard keys\"]")));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }));
    // Inserted to the right of the delay at index 1, the new key takes index 2 and the release of
    // the mouse button moves to 3.
    const QString inserted = events()[2].toObject().value("id").toString();
    ASSERT_TRUE(page().click(QStringLiteral(".macros-event[data-id='%1'] .macros-key").arg(inserted)));
    // The key goes to the focused element, so without this wait Q might not reach the chip.
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-key')")));
    page().key(Qt::Key_Q);
    EXPECT_TRUE(waitUntil([&] { return events()[2].toObject().value("code").toString() == "KeyQ"; }));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-event[data-id='%1'] .macros-key").arg(inserted),
                                QStringLiteral("Q")));
    // The delay chip: typed 0 stores 50, typed 120 stores 120.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-event[data-id='%1'] .macros-delay").arg(delay)));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-delay-input')")));
    page().type(QStringLiteral("120"));
    page().key(Qt::Key_Return);
    // The delay is still at index 1, because the key was inserted after it.
    EXPECT_TRUE(waitUntil([&] { return events()[1].toObject().value("delay").toInt() == 120; }));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit Macro\"]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("[data-dialog=macros-exit]")));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit directly\"]")));
    EXPECT_TRUE(page().waitCount(QStringLiteral(".macros-overlay"), 0));
    // Leaving directly drops the work: nothing from the overlay has reached the library.
    EXPECT_TRUE(context()->macro().macroList().empty());
}

TEST_F(MacroEditorPage, ARenamedBoundMacroIsShownUnderItsNewNameOnItsButton) {
    // Puts the macro into the library directly, since its creation is not the subject here. The
    // page follows later, hence the wait for the row.
    context()->macro().setMacroList({keyMacro("Old", "KeyA")});
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-row"), 1));
    ASSERT_TRUE(bindByClick(2, 0));
    ASSERT_TRUE(page().waitText(label(2), QStringLiteral("Old")));

    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] [aria-label='Edit Old']")));
    ASSERT_TRUE(page().click(QStringLiteral("[aria-label='Rename Macro']")));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-name-input')")));
    page().type(QStringLiteral("Dash"));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-name"), QStringLiteral("Dash")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-save")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Save successful")));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit Macro\"]")));

    // The button's text comes from a name kept with the binding, apart from the macro's own, so
    // the rename has to be carried over to it.
    EXPECT_TRUE(page().waitText(label(2), QStringLiteral("Dash")));
    const auto stored = program().wiring->storage().getItem(ProfileStore::storageKey(kProductName));
    ASSERT_TRUE(stored);
    // The stored text is an array of profiles: the first one, its middle button, the name shown on
    // it.
    EXPECT_EQ(Json::parse(stored->toStdString())[0]["mouseKeys"][2]["keyName"], "Dash");
    // The slot refers to the macro by position, so a new name leaves it as it was.
    EXPECT_EQ(slot(2), (frame::Slot{0x70, 0x00, 0x00, 0x00}));
}

TEST_F(MacroEditorPage, DeletingABoundMacroAsksThenRenumbersEveryProfile) {
    // The positions are A 0, B 1 and C 2. Deleting A moves B to 0 and C to 1, so a binding to C
    // has to follow while one to A has to go.
    context()->macro().setMacroList({keyMacro("A", "KeyA"), keyMacro("B", "KeyB"), keyMacro("C", "KeyC")});
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-row"), 3));
    ASSERT_TRUE(bindByClick(2, 2)); // middle plays C
    ASSERT_TRUE(waitUntil([&] { return slot(2) == frame::Slot{0x70, 0x02, 0x00, 0x00}; }));
    // Waits for the mouse and then for the page before the next binding starts, so that the two do
    // not overlap.
    ASSERT_TRUE(page().waitText(label(2), QStringLiteral("C"))) << "kept once the mouse took it";
    ASSERT_TRUE(bindByClick(1, 0)); // right plays A
    ASSERT_TRUE(waitUntil([&] { return slot(1) == frame::Slot{0x70, 0x00, 0x00, 0x00}; }));
    ASSERT_TRUE(page().waitText(label(1), QStringLiteral("A")));
    // A second profile with the same buttons, not active.
    context()->profile().createProfile("X", 0);
    ASSERT_TRUE(page().waitVisible(QStringLiteral("role=button[name=\"X\"]")));

    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] .macros-icon-delete")));
    EXPECT_TRUE(dialogSays(QStringLiteral("macros-delete"),
                           QStringLiteral("Delete the macro “A”? 2 buttons in your configurations are bound "
                                          "to it and will go back to their default actions.")));
    shot(QStringLiteral("delete-dialog"));
    EXPECT_TRUE(page().accessible());
    EXPECT_EQ(context()->macro().macroList().size(), 3u) << "nothing changes before the answer";
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=macros-delete] .kit-button-danger")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Macro “A” deleted")));
    // Back to default is the right button in both profiles, moved is the middle button in both,
    // and so both configurations changed.
    EXPECT_TRUE(
        page().waitVisible(QStringLiteral("text=Buttons back to their default action: 2. Buttons moved "
                                          "with their macro to its new place: 2. Configurations "
                                          "changed: 2.")));
    // C was at position 2 and is now at 1. The right button, which played A, has its default slot
    // again.
    EXPECT_TRUE(waitUntil([&] { return slot(2) == frame::Slot{0x70, 0x01, 0x00, 0x00}; }));
    EXPECT_EQ(slot(1), (frame::Slot{0x20, 0x02, 0x00, 0x00}));

    // X loaded into the mouse (its buttons, then its configuration) plays C, now at position 1.
    const int handled = program().mouse->firmware().commandsHandled();
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"X\"]")));
    ASSERT_TRUE(page().waitFor(QStringLiteral(".profiles-row-active .profiles-name"),
                               QStringLiteral("e.textContent.trim() === 'X'")));
    ASSERT_TRUE(waitUntil([&] { return program().mouse->firmware().commandsHandled() >= handled + 2; }));
    EXPECT_EQ(slot(2), (frame::Slot{0x70, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(page().waitText(label(2), QStringLiteral("C")));
    EXPECT_TRUE(page().waitText(label(1), QStringLiteral("Right Button")));
    EXPECT_TRUE(waitUntil([&] {
        const auto records = mouseRecords(1);
        // The third field is the key code. An empty result is ruled out first, since front() needs
        // at least one record.
        return !records.empty() && std::get<2>(records.front()) == 6; // KeyC
    }));
}

TEST_F(MacroEditorPage, APauseLongerThanTheMouseHoldsIsRefusedAtSave) {
    ASSERT_TRUE(createMacro(QStringLiteral("Long")));
    ASSERT_TRUE(record([] { page().key(Qt::Key_A); }, 3));

    // The recorded 50 becomes 1; a second delay after it takes the longest pause: 65,536 in all.
    const QString first = events()[1].toObject().value("id").toString();
    ASSERT_TRUE(typeDelay(first, QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([&] { return events()[1].toObject().value("delay").toInt() == 1; }));
    const auto over = page().centreOf(QStringLiteral(".macros-event[data-id='%1']").arg(first));
    ASSERT_TRUE(over);
    page().hover(*over);
    ASSERT_TRUE(page().click(
        QStringLiteral(".macros-event[data-id='%1'] .macros-plus-right .macros-plus-button").arg(first)));
    ASSERT_TRUE(page().click(QStringLiteral("role=menuitem[name=\"Insert delay time\"]")));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }));
    const QString second = events()[2].toObject().value("id").toString();
    // The field takes no more than one record's pause: 65,536 is refused and the delay kept.
    ASSERT_TRUE(typeDelay(second, QStringLiteral("65536")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Delay not changed")));
    // An inserted delay starts at 0, and the refused entry leaves it there.
    EXPECT_EQ(events()[2].toObject().value("delay").toInt(), 0);
    // The largest value the field takes. Each delay is now valid by itself and only their sum, 1 +
    // 65,535 = 65,536, is one too many, so the refusal has to come when saving.
    ASSERT_TRUE(typeDelay(second, QStringLiteral("65535")));
    ASSERT_TRUE(waitUntil([&] { return events()[2].toObject().value("delay").toInt() == 65535; }));

    // Taken before the save, so that the comparison below shows that the refused macro was not
    // written to the mouse.
    const int commits = program().mouse->firmware().macroCommits();
    ASSERT_TRUE(page().click(QStringLiteral(".macros-save")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Save fail")));
    // Event 3 counts from 1 and includes the delays: A down, 1, 65,535. It is the delay at which
    // the sum passes the limit.
    EXPECT_TRUE(page().waitVisible(QStringLiteral(
        "text=Macro “Long”, event 3: the pauses after one event add up to 65,536 ms, more than "
        "the 65,535 ms the mouse can hold")));
    shot(QStringLiteral("pause-refused"));
    EXPECT_TRUE(context()->macro().macroList().empty());
    EXPECT_EQ(program().mouse->firmware().macroCommits(), commits);
    EXPECT_FALSE(editor()->state().value("overlay").isNull()) << "the work stays open";
}

TEST_F(MacroEditorPage, AnAltLeftDownAtTheEndOfARecordingIsOfferedItsRelease) {
    ASSERT_TRUE(createMacro(QStringLiteral("Switch")));
    // Alt+Tab: the window manager keeps Tab and the release of Alt.
    ASSERT_TRUE(record(
        [&] {
            page().view().setFocus(Qt::OtherFocusReason);
            QTest::sendKeyEvent(QTest::Press, page().input(), Qt::Key_Alt, QChar(), {});
        },
        1));
    // Sent after the pause, so it is not recorded, and it keeps Alt from staying pressed in the
    // page for what follows.
    QTest::sendKeyEvent(QTest::Release, page().input(), Qt::Key_Alt, QChar(), {});
    EXPECT_EQ(macroEventText(), "AltLeft down");

    ASSERT_TRUE(page().click(QStringLiteral(".macros-save")));
    ASSERT_TRUE(dialogSays(QStringLiteral("macros-held"),
                           QStringLiteral("Still held down at the end of the macro: ALT. Played like this, "
                                          "the macro leaves them held. Add their releases at the end?")));
    shot(QStringLiteral("held-dialog"));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Add releases and save\"]")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Releases added at the end: ALT")));
    // The release is added directly after the press, with no delay event between them.
    EXPECT_EQ(macroEventText(), "AltLeft down, AltLeft up");
    // Left Alt is the modifier bit 0x04: pressed, then released as the macro's last record.
    EXPECT_TRUE(waitUntil([&] {
        // Neither event has a delay after it, so both records hold 2, as in the comparison after
        // the first test's save.
        return mouseRecords(0) == std::vector<std::tuple<int, bool, int>>{{2, true, 0x04}, {2, false, 0x04}};
    }));
}

} // namespace
} // namespace orvik::e2e
