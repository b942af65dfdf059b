// The macro editor's view model against the firmware emulator: the new-macro steps, recording,
// the event list, save / exit / reset of both overlays, and the library list's bind and delete,
// each checked in the snapshot, the library and the emulated mouse's memory.

#include "ui/detail/macro_editor_view_model.h"

#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "notice_recorder.h"
#include "state/device_context.h"
#include "state/macro_library.h"
#include "state/session_memory.h"
#include "test_support.h"
#include "transport/hid_registry.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QJsonArray>

#include <array>
#include <functional>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Builds a stored macro that presses one key for 30 ms: action type 1 is a key event, type 2 a
// pause. It shows in the event list as "KeyA down, 30, KeyA up" and counts as three actions. The
// ids d, p and u are the same in each macro built here, and tests address stored events by them,
// as removeAction("p") does.
Json keyMacroJson(const std::string& name, const std::string& code, int type = 0) {
    return Json{
        {"name", name},
        {"type", type},
        {"actions", Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", code}, {"action", "keydown"}},
                                 Json{{"id", "p"}, {"type", 2}, {"action", ""}, {"delay", 30}},
                                 Json{{"id", "u"}, {"type", 1}, {"webCode", code}, {"action", "keyup"}}})}};
}

// Runs a real DeviceContext and view model against an emulated mouse. Storage, the mouse and the
// session memory belong to the fixture, so they keep their contents across open() calls within one
// test, while the context and the view model are replaced by each call. That split lets a test
// change the stored library, or unplug, and then look at a fresh page.
class MacroEditor : public ::testing::Test {
protected:
    void SetUp() override {
        language.start();
        QString error;
        // The mouse is plugged in for all the tests, also for the one that calls open(false).
        // There only the context lacks a connection, so the firmware's counters can still show
        // that nothing was written.
        ASSERT_TRUE(mouse.plug(&error)) << error.toStdString();
    }
    // Starts a fresh page on the current storage. A library meant to be found there has to be
    // stored first, and the same goes for the firmware version, because the connection is made in
    // here.
    void open(bool connectMouse = true) {
        vm.reset(); // a page opened again: the view model goes with its context
        context = std::make_unique<DeviceContext>(rig.transport(), storage,
                                                  [this](const QString& id) { return language.t(id); });
        if (connectMouse) {
            ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s));
        }
        vm = std::make_unique<MacroEditorViewModel>(*context, language);
        vm->keepDraftsIn(memory);
        // The counter sits behind a shared pointer so that copies of the callback go on with one
        // sequence. Each open() starts it again, which is why tests can name the first inserted
        // event id1, the second id2 and so on. Events loaded from a stored macro keep the ids they
        // were stored with.
        auto n = std::make_shared<int>(0);
        vm->setIdSource([n] { return "id" + std::to_string(++*n); });
        // The recorder has to be attached to each new view model, since the one it listened to
        // before is gone.
        notices.listen(*vm);
    }
    // Writes straight to storage under the key MacroStore uses, past the view model and the
    // context, so the library can hold macros the editor itself would refuse to save.
    void storeLibrary(const Json& library) {
        storage.setItem(MacroStore::storageKey(QStringLiteral("Orvik")),
                        QString::fromStdString(library.dump()));
    }
    // With the overlay closed this gives an empty object, whose fields read as false, 0 or empty
    // text. A check that the overlay is closed therefore looks at state() itself. A field that is
    // absent is undefined, not null, so isNull() on a field holds only when the view model put an
    // explicit null there.
    QJsonObject overlay() { return vm->state().value("overlay").toObject(); }
    // Every write started has settled, and its notice is out.
    bool settled() {
        return test::waitUntil([&] { return context->writes().idle(); });
    }
    // Compact text of the event list: "KeyA down, 50, KeyA up", "0 mousedown".
    QString events() {
        QStringList out;
        // Events appear in list order. A kind other than key or mouse is printed as a bare number
        // of milliseconds, so a chip without a key shows as " down" and an armed mouse pad as "-1
        // mousedown".
        for (const auto& v : overlay().value("events").toArray()) {
            const QJsonObject e = v.toObject();
            const QString kind = e.value("kind").toString();
            if (kind == "key")
                out << e.value("code").toString() + (e.value("down").toBool() ? " down" : " up");
            else if (kind == "mouse")
                out << QString::number(e.value("button").toInt()) +
                           (e.value("down").toBool() ? " mousedown" : " mouseup");
            else
                out << QString::number(e.value("delay").toInt());
        }
        return out.join(QStringLiteral(", "));
    }
    // Offered types in the order shown, the chosen one starred: "2", "3*", "0" means three cards
    // with type 3 selected.
    QStringList typeCards() {
        QStringList out;
        for (const auto& v : overlay().value("types").toArray())
            out << QString::number(v.toObject().value("type").toInt()) +
                       (v.toObject().value("selected").toBool() ? "*" : "");
        return out;
    }
    // Feeds one keyboard event to the recorder as the page would, away from the Pause button and
    // with a fixed key text, so the code alone decides the key. The time is in milliseconds on the
    // same clock as the one given to startRecording.
    void key(const char* kind, const char* code, double at, bool repeat = false) {
        vm->recordInput(QString::fromLatin1(kind), QString::fromLatin1(code), QStringLiteral("x"), repeat, 0,
                        false, at);
    }
    // Table entries of the mouse's macro area with the key code of each macro's first record.
    std::vector<std::pair<int, int>> mouseTable() {
        std::vector<std::pair<int, int>> out;
        // An entry without records gets -1, so an empty macro can't pass for one that starts with
        // a real key. Otherwise the codes are the mouse's own: 4 for KeyA, 5 for KeyB, 6 for KeyC.
        for (const auto& [index, records] : mouse.firmware().decodedMacros())
            out.emplace_back(index, records.empty() ? -1 : records.front().code);
        return out;
    }
    frame::Slot slot(int i) { return mouse.firmware().buttons()[static_cast<std::size_t>(i)]; }
    // Polls instead of reading once, because a write reaches the emulated mouse some time after
    // the call that caused it. For a bound macro the expected slot is 0x70, the macro's index, 0
    // and its type.
    bool mouseHas(int i, frame::Slot expected) {
        return test::waitUntil([&] { return slot(i) == expected; });
    }
    // A new macro through its name and type steps, ready for events.
    void createMacro(const QString& name, int type) {
        // The name must not be empty and the type must be one the mouse is offered, or the steps
        // don't advance and the check below fails. No event ids are used up on the way, so the
        // first insert afterwards is id1.
        vm->openCreate();
        vm->confirmNewName(name);
        vm->chooseType(type);
        ASSERT_EQ(overlay().value("step").toString(), "edit");
    }
    // Notice titles in the order they came out, so comparing the whole list also proves that
    // nothing else was said.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& n : notices)
            out.push_back(n.title.toStdString());
        return out;
    }

    // Members are built in this order and destroyed in reverse. The mouse needs the rig's device
    // directory, the language service needs the storage, and the view model has to go before the
    // context it was built on. Keep the order when adding a member.
    test::VirtualHidRig rig;
    VirtualMouse mouse{wiredIdentity(), {}, rig.deviceDir()};
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    SessionMemory memory; // the program's, outliving every page
    std::unique_ptr<DeviceContext> context;
    std::unique_ptr<MacroEditorViewModel> vm;
    test::NoticeRecorder notices;
};

TEST_F(MacroEditor, ANewMacroGoesThroughTheNameAndTypeStepsToTheEditingPanel) {
    open();
    EXPECT_TRUE(vm->state().value("overlay").isNull());
    EXPECT_FALSE(vm->state().value("suppressContextMenu").toBool());
    vm->openCreate();
    EXPECT_EQ(overlay().value("step").toString(), "name");
    EXPECT_FALSE(overlay().value("showName").toBool()) << "header name, Save and Reset hidden";
    // An empty name is refused by staying on the step. The header's name field treats the same
    // input differently and falls back to a placeholder name.
    vm->confirmNewName(QString());
    EXPECT_EQ(overlay().value("step").toString(), "name");
    vm->save(); // nothing to save yet
    EXPECT_TRUE(context->macro().macroList().empty());
    vm->editName(QStringLiteral("M1"));
    EXPECT_EQ(overlay().value("nameDraftCount").toString(), "2/20") << "the name field's counter";
    EXPECT_EQ(vm->state().value("nameLimit").toInt(), 20);
    // The text passed in is what counts, not the M1 typed before it. It has 29 characters and is
    // cut to the first 20, "A name far longer th".
    vm->confirmNewName(QStringLiteral("A name far longer than twenty"));
    EXPECT_EQ(overlay().value("step").toString(), "type");
    EXPECT_EQ(overlay().value("nameDraftCount").toString(), "0/20") << "the next name starts empty";
    EXPECT_EQ(overlay().value("name").toString(), "A name far longer th");
    EXPECT_EQ(typeCards(), (QStringList{"2", "3", "0"})) << "no type 4 before firmware 2.0.0";
    EXPECT_FALSE(vm->state().value("suppressContextMenu").toBool());
    vm->chooseType(4); // not offered
    EXPECT_EQ(overlay().value("step").toString(), "type");
    vm->chooseType(3);
    EXPECT_EQ(overlay().value("step").toString(), "edit");
    EXPECT_TRUE(overlay().value("showName").toBool());
    EXPECT_EQ(overlay().value("nameCount").toString(), "20/20");
    EXPECT_EQ(typeCards(), (QStringList{"2", "3*", "0"}));
    EXPECT_TRUE(overlay().value("standardDelay").toBool());
    EXPECT_EQ(overlay().value("standardDelayMs").toInt(), 50);
    EXPECT_EQ(overlay().value("recordText").toString(), "Record");
    // The context menu is suppressed from the editing panel on, not in the name and type steps,
    // where it was still false above.
    EXPECT_TRUE(vm->state().value("suppressContextMenu").toBool());
    // A macro without events in an empty library already takes 68 bytes. The test of the full bank
    // below builds on this base figure.
    EXPECT_EQ(overlay().value("bank").toObject().value("text").toString(), "68 / 2,048 bytes");
}

TEST_F(MacroEditor, TypeFourIsOfferedFromFirmware200) {
    // Set before open(), so that the context meets this version when it connects.
    mouse.firmware().setFirmware("2.0.0");
    open();
    vm->openCreate();
    vm->confirmNewName(QStringLiteral("M"));
    // Type 4 goes in between 2 and 3 rather than at the end, and the icons below have to follow
    // the same order.
    EXPECT_EQ(typeCards(), (QStringList{"2", "4", "3", "0"}));
    QStringList icons;
    for (const auto& v : overlay().value("types").toArray())
        icons << v.toObject().value("icon").toString();
    EXPECT_EQ(icons, (QStringList{"held", "untilSameKey", "untilOtherKey", "repeated"}))
        << "each type its own picture";
    vm->chooseType(4);
    EXPECT_EQ(typeCards(), (QStringList{"2", "4*", "3", "0"}));
}

TEST_F(MacroEditor, RecordingAppliesTheRecorderRulesAndLocksTheControls) {
    open();
    createMacro(QStringLiteral("M1"), 2);
    vm->startRecording(1000);
    EXPECT_TRUE(overlay().value("recording").toBool());
    EXPECT_EQ(overlay().value("recordText").toString(), "Pause");
    // The pause between press and release was really 289.5 ms, but with the standard delay on the
    // list gets 50. The auto-repeat at 1040 adds neither an event nor a pause, and no pause is
    // written before the first event of an empty list.
    key("keydown", "KeyA", 1010.5);
    key("keydown", "KeyA", 1040, true);
    key("keyup", "KeyA", 1300);
    // The sixth argument says the event hit the Pause button. Without that rule the click that
    // ends a recording would end up in the macro.
    vm->recordInput(QStringLiteral("mousedown"), {}, {}, false, 0, true, 1400); // on Pause
    EXPECT_EQ(events(), "KeyA down, 50, KeyA up");
    // Locked while recording.
    vm->chooseType(0);
    // Each of these calls must be a no-op while recording. Their effects are checked one by one
    // below, except the inserted delay, which would show up in the next comparison of the event
    // list.
    vm->setStandardDelay(false);
    vm->startNameEdit();
    vm->save();
    vm->requestExit();
    vm->insertAction(0, QStringLiteral("delay"));
    EXPECT_EQ(overlay().value("type").toInt(), 2);
    EXPECT_TRUE(overlay().value("standardDelay").toBool());
    EXPECT_FALSE(overlay().value("nameEditing").toBool());
    EXPECT_FALSE(overlay().value("exitDialog").toBool());
    EXPECT_TRUE(context->macro().macroList().empty());
    vm->stopRecording();
    // Arrives after the stop, so it must not be recorded. The final list has no KeyB.
    key("keydown", "KeyB", 1500);
    // The button reads Resume because the list already holds events; with an empty list it would
    // read Record again, as after a reset.
    EXPECT_EQ(overlay().value("recordText").toString(), "Resume");

    vm->setStandardDelay(false);
    vm->startRecording(2000);
    // With the standard delay off, pauses are measured and cut to whole milliseconds. From the
    // start at 2000 to 2033.9 gives 33, from there to 2100.2 is 66.3 and gives 66, and the last
    // 0.8 ms gives 0. A resumed recording starts with a pause because the list is not empty.
    vm->recordInput(QStringLiteral("mousedown"), {}, {}, false, 2, false, 2033.9);
    vm->recordInput(QStringLiteral("mouseup"), {}, {}, false, 2, false, 2100.2);
    // A Shift that comes without a code is recorded as the right one.
    vm->recordInput(QStringLiteral("keydown"), {}, QStringLiteral("Shift"), false, 0, false, 2101);
    vm->stopRecording();
    EXPECT_EQ(events(), "KeyA down, 50, KeyA up, 33, 2 mousedown, 66, 2 mouseup, 0, ShiftRight down");
}

// The keyboard's way out: the hint names it while recording, and the press that takes it stops
// recording without entering the list.
TEST_F(MacroEditor, EnterOrSpaceOnTheFocusedPauseStopsRecordingUnrecorded) {
    open();
    createMacro(QStringLiteral("M1"), 2);
    EXPECT_TRUE(overlay().value("recordingHint").isNull());
    for (const char* stop : {"Enter", "Space"}) {
        SCOPED_TRACE(stop);
        vm->startRecording(1000);
        EXPECT_EQ(overlay().value("recordingHint").toString(),
                  "Every key is recorded. Enter or Space on “Pause” stops recording and is not recorded.");
        // The release of an Enter that started the recording arrives with the focus already on
        // Pause. It must neither be recorded nor stop the recording; only the press does that.
        vm->recordInput(QStringLiteral("keyup"), QStringLiteral("Enter"), {}, false, 0, true, 1001);
        // Focus on Pause doesn't block other keys: KeyA is recorded although the button has the
        // focus.
        vm->recordInput(QStringLiteral("keydown"), QStringLiteral("KeyA"), {}, false, 0, true, 1010);
        vm->recordInput(QStringLiteral("keyup"), QStringLiteral("KeyA"), {}, false, 0, true, 1020);
        vm->recordInput(QStringLiteral("keydown"), QString::fromLatin1(stop), {}, false, 0, true, 1030);
        EXPECT_FALSE(overlay().value("recording").toBool());
        EXPECT_TRUE(overlay().value("recordingHint").isNull());
        // The release that belongs to the stopping press comes after recording has ended and is
        // dropped too.
        vm->recordInput(QStringLiteral("keyup"), QString::fromLatin1(stop), {}, false, 0, true, 1040);
    }
    // Both rounds append to one list. The second round's leading 50 is the standard delay put
    // between the old events and the resumed ones.
    EXPECT_EQ(events(), "KeyA down, 50, KeyA up, 50, KeyA down, 50, KeyA up");
}

TEST_F(MacroEditor, TheEventListInsertsDeletesReordersAndEditsChips) {
    open();
    createMacro(QStringLiteral("M"), 0);
    // Ids follow the order of insertion, not the position: the key is id1, the mouse event id2 and
    // the delay id3. As the delay goes in at position 0, the list reads id3, id1, id2.
    vm->insertAction(0, QStringLiteral("key"));
    vm->insertAction(1, QStringLiteral("mouse"));
    vm->insertAction(0, QStringLiteral("delay"));
    const QJsonArray list = overlay().value("events").toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value("kind").toString(), "delay");
    EXPECT_EQ(list[1].toObject().value("code").toString(), "") << "a key chip waits for its key";
    EXPECT_EQ(list[2].toObject().value("button").toInt(), -1) << "a mouse pad armed";
    vm->setKey(QStringLiteral("id1"), QStringLiteral("KeyQ"));
    // An unknown code leaves the chip as it was, so KeyQ stays.
    vm->setKey(QStringLiteral("id1"), QStringLiteral("NoSuchKey"));
    vm->setMouseButton(QStringLiteral("id2"), 4);
    vm->toggleDirection(QStringLiteral("id2"));
    vm->setDelay(QStringLiteral("id3"), QStringLiteral("50"));
    EXPECT_EQ(events(), "50, KeyQ down, 4 mouseup");
    EXPECT_EQ(overlay().value("events").toArray()[1].toObject().value("label").toString(), "Q");
    // Moving down puts the event after its target: id3 goes from first place to behind id2.
    vm->moveAction(QStringLiteral("id3"), QStringLiteral("id2"));
    EXPECT_EQ(events(), "KeyQ down, 4 mouseup, 50");
    // An empty target and the event itself as target must both leave the order alone.
    vm->moveAction(QStringLiteral("id3"), QString());
    vm->moveAction(QStringLiteral("id3"), QStringLiteral("id3"));
    EXPECT_EQ(events(), "KeyQ down, 4 mouseup, 50");
    vm->removeAction(QStringLiteral("id2"));
    EXPECT_EQ(events(), "KeyQ down, 50");
}

TEST_F(MacroEditor, HeaderNameEditingCutsConsultsTheLibraryAndFallsBackToUnnamed) {
    storeLibrary(Json::array({keyMacroJson("Taken", "KeyT")}));
    open();
    createMacro(QStringLiteral("M"), 0);
    vm->startNameEdit();
    EXPECT_EQ(overlay().value("nameDraft").toString(), "M");
    // Taken is only a hint shown while typing. Confirming the same name further down is accepted.
    vm->editName(QStringLiteral("Taken"));
    EXPECT_TRUE(overlay().value("nameTaken").toBool());
    vm->editName(QStringLiteral("123456789012345678901234"));
    EXPECT_EQ(overlay().value("nameDraft").toString(), "12345678901234567890");
    EXPECT_EQ(overlay().value("nameDraftCount").toString(), "20/20");
    vm->cancelName(); // Escape or the cross
    EXPECT_EQ(overlay().value("name").toString(), "M");
    vm->startNameEdit();
    // Here an empty name is replaced by a fixed placeholder instead of being refused, so a macro
    // being edited is never left nameless by this field.
    vm->confirmName(QString());
    EXPECT_EQ(overlay().value("name").toString(), QStringLiteral("未命名"));
    vm->startNameEdit();
    vm->confirmName(QStringLiteral("Taken")); // duplicates stay accepted
    EXPECT_EQ(overlay().value("name").toString(), "Taken");
}

TEST_F(MacroEditor, TheFirstSaveAppendsAndWritesTheMouseLaterSavesReplaceIt) {
    storeLibrary(Json::array({keyMacroJson("A", "KeyA", 0)}));
    open();
    // Middle bound to A with a stale type: the first save refreshes it.
    vm->bindMacro(2, 0);
    ASSERT_TRUE(mouseHas(2, frame::Slot{0x70, 0, 0, 0}));
    ASSERT_TRUE(settled());
    storeLibrary(Json::array());
    // The library now says type 3 while the mouse's slot still holds type 0. Nobody binds the
    // button again, so the 3 expected in slot 2 after the save can only come from the save
    // rewriting the buttons.
    context->macro().setMacroList({Macro(keyMacroJson("A", "KeyA", 3))});

    createMacro(QStringLiteral("M1"), 2);
    vm->startRecording(0);
    key("keydown", "KeyB", 1);
    key("keyup", "KeyB", 2);
    vm->stopRecording();
    vm->save();
    // The save runs in two stages: the call marks the overlay as saving, and the library and the
    // success notice follow once the mouse has taken the write.
    EXPECT_TRUE(overlay().value("saving").toBool());
    EXPECT_TRUE(titles().empty()) << "nothing is said before the mouse answered";
    ASSERT_TRUE(settled());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Save successful"}));
    ASSERT_EQ(context->macro().macroList().size(), 2u);
    EXPECT_EQ(context->macro().macroList()[1].name(), "M1");
    ASSERT_TRUE(test::waitUntil([&] { return mouseTable().size() == 2; }));
    // Both macros are in the mouse, the old one at 0 starting with KeyA and the new one at 1
    // starting with KeyB. The whole library is written, not just the macro being saved.
    EXPECT_EQ(mouseTable(), (std::vector<std::pair<int, int>>{{0, 4}, {1, 5}}));
    EXPECT_TRUE(mouseHas(2, frame::Slot{0x70, 0, 0, 3}));

    vm->startRecording(10);
    // Pressed and never released, so the next save stops at a question. The list is now B down,
    // 50, B up, 50, C down: five actions.
    key("keydown", "KeyC", 11);
    vm->stopRecording();
    vm->save();
    ASSERT_FALSE(overlay().value("heldDialog").isNull()) << "C is still held at the end";
    vm->saveAsRecorded();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notices.back().description, "Still held at the end: C");
    ASSERT_EQ(context->macro().macroList().size(), 2u) << "replaced, not appended";
    EXPECT_EQ(context->macro().macroList()[1].actions().size(), 5u);
    // Five actions become three records, since the mouse keeps no separate record for a pause.
    ASSERT_TRUE(test::waitUntil([&] { return mouse.firmware().decodedMacros()[1].second.size() == 3; }))
        << "a later save also rewrites the mouse's table";
    vm->requestExit();
    EXPECT_TRUE(vm->state().value("overlay").isNull()) << "saved: closes without asking";
    // The suppression outlasts the overlay: closing the editor doesn't switch it off.
    EXPECT_TRUE(vm->state().value("suppressContextMenu").toBool());
}

TEST_F(MacroEditor, ExitOfAnUnsavedNewMacroAsksAndSaveAndExitNeedsAName) {
    open();
    vm->openCreate();
    vm->requestExit();
    EXPECT_TRUE(overlay().value("exitDialog").toBool());
    vm->cancelExit();
    EXPECT_FALSE(overlay().value("exitDialog").toBool());
    vm->requestExit();
    // Without a name there is nothing that could be saved, so the editor closes with a failure
    // notice. Other failed saves keep it open with the work in it.
    vm->saveAndExit(); // still without a name
    EXPECT_TRUE(vm->state().value("overlay").isNull());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Save fail"}));
    EXPECT_TRUE(context->macro().macroList().empty());

    // From the type step: the macro reaches the library without a type and binds as type 0.
    vm->openCreate();
    vm->confirmNewName(QStringLiteral("Untyped"));
    vm->requestExit();
    vm->saveAndExit();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(vm->state().value("overlay").isNull());
    ASSERT_EQ(context->macro().macroList().size(), 1u);
    // The missing type is stored as -1, which has no place in a button slot. Binding the macro
    // therefore writes 0 as the slot's last byte.
    EXPECT_EQ(context->macro().macroList()[0].type(), -1);
    vm->bindMacro(3, 0);
    EXPECT_TRUE(mouseHas(3, frame::Slot{0x70, 0, 0, 0}));

    vm->openCreate();
    vm->confirmNewName(QStringLiteral("Dropped"));
    vm->requestExit();
    // Drops the macro without touching the library, which keeps its single entry.
    vm->exitDirectly();
    EXPECT_EQ(context->macro().macroList().size(), 1u);
}

TEST_F(MacroEditor, AnEditSaveReplacesTheMacroAndExitWithoutSavingDropsTheChanges) {
    storeLibrary(Json::array({keyMacroJson("A", "KeyA", 0), keyMacroJson("B", "KeyB", 2)}));
    open();
    vm->bindMacro(4, 1);
    ASSERT_TRUE(mouseHas(4, frame::Slot{0x70, 1, 0, 2}));
    ASSERT_TRUE(settled());
    vm->openEdit(1);
    EXPECT_EQ(overlay().value("step").toString(), "edit");
    EXPECT_EQ(overlay().value("mode").toString(), "edit");
    EXPECT_EQ(events(), "KeyB down, 30, KeyB up");
    vm->chooseType(3);
    // The id comes from the stored macro. Both macros here use the same ids, so the removal has to
    // stay within the one being edited.
    vm->removeAction(QStringLiteral("p"));
    vm->save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(context->macro().macroList()[1].type(), 3);
    EXPECT_EQ(context->macro().macroList()[1].actions().size(), 2u);
    // The button follows the type change from 2 to 3 without being bound again.
    EXPECT_TRUE(mouseHas(4, frame::Slot{0x70, 1, 0, 3}));
    ASSERT_TRUE(test::waitUntil([&] { return mouseTable().size() == 2; }));
    EXPECT_EQ(mouse.firmware().decodedMacros()[1].second.size(), 2u);
    vm->requestExit();
    EXPECT_TRUE(vm->state().value("overlay").isNull());

    vm->openEdit(0);
    // Two kinds of change are made and then abandoned: an event, which must not reach the library,
    // and the standard delay switch, which must not carry over to the next opening.
    vm->insertAction(0, QStringLiteral("key"));
    vm->setStandardDelay(false);
    vm->requestExit();
    EXPECT_TRUE(overlay().value("exitDialog").toBool());
    vm->exitDirectly();
    EXPECT_EQ(context->macro().macroList()[0].actions().size(), 3u);
    vm->openEdit(0);
    EXPECT_TRUE(overlay().value("standardDelay").toBool()) << "the panel starts checked at 50 each time";
    vm->insertAction(0, QStringLiteral("delay"));
    vm->requestExit();
    vm->saveAndExit();
    // Save and exit closes only when the write has succeeded. Closing earlier would lose the work
    // if the mouse failed to answer.
    EXPECT_FALSE(vm->state().value("overlay").isNull()) << "open until the mouse took it";
    ASSERT_TRUE(settled());
    EXPECT_TRUE(vm->state().value("overlay").isNull());
    EXPECT_EQ(context->macro().macroList()[0].actions().size(), 4u);
}

TEST_F(MacroEditor, ResetAsksThenEmptiesTheListWithoutSaving) {
    storeLibrary(Json::array({keyMacroJson("A", "KeyA")}));
    open();
    vm->openEdit(0);
    vm->requestReset();
    EXPECT_TRUE(overlay().value("resetDialog").toBool());
    vm->cancelReset();
    EXPECT_EQ(events(), "KeyA down, 30, KeyA up");
    vm->requestReset();
    vm->confirmReset();
    // Reset changes only the open list. The stored macro keeps its three actions until a save, as
    // the last check shows.
    EXPECT_EQ(events(), "");
    EXPECT_EQ(overlay().value("recordText").toString(), "Record");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Has been reset"}));
    EXPECT_EQ(context->macro().macroList()[0].actions().size(), 3u);
}

TEST_F(MacroEditor, ALibraryPastTheBankIsRefusedWithHowFullItWouldBe) {
    // Sized to land just past the bank. At 4 bytes an event, 490 stored events and 6 new ones take
    // 1,984 bytes, and with the base of 68 that makes 2,052. Five new events would come to exactly
    // 2,048.
    Json actions = Json::array();
    for (int i = 0; i < 490; ++i)
        actions.push_back(
            Json{{"id", std::to_string(i)}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}});
    storeLibrary(Json::array({Json{{"name", "Big"}, {"type", 0}, {"actions", actions}}}));
    open();
    // Taken after connecting, so the comparison at the end counts only what the refused saves
    // would have written.
    const int commits = mouse.firmware().macroCommits();
    createMacro(QStringLiteral("More"), 0);
    for (int i = 0; i < 6; ++i)
        vm->insertAction(0, QStringLiteral("key"));
    EXPECT_EQ(overlay().value("bank").toObject().value("text").toString(), "2,052 / 2,048 bytes");
    EXPECT_TRUE(overlay().value("bank").toObject().value("over").toBool());
    // The six chips have no key chosen either, yet the notice is about the size, so that check
    // answers first. The refusal is immediate and needs no wait for the mouse.
    vm->save();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "error");
    EXPECT_EQ(notices[0].title, "Save fail");
    EXPECT_EQ(notices[0].description, "2,052 / 2,048 bytes");
    EXPECT_EQ(context->macro().macroList().size(), 1u);
    vm->requestExit();
    vm->saveAndExit();
    EXPECT_FALSE(vm->state().value("overlay").isNull()) << "the work stays open";
    EXPECT_EQ(mouse.firmware().macroCommits(), commits);
}

TEST_F(MacroEditor, TheLibraryListBindsDeletesAndStopsCreatingAt32) {
    Json library = Json::array();
    // Each macro starts with its own key, A, B or C, so the mouse's table shows which ones survive
    // a delete. Only M2 has type 3, which makes its slot recognisable after it moves.
    for (int i = 0; i < 3; ++i)
        library.push_back(
            keyMacroJson("M" + std::to_string(i), std::string("Key") + char('A' + i), i == 2 ? 3 : 0));
    storeLibrary(library);
    open();
    const QJsonArray rows = vm->state().value("library").toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].toObject().value("name").toString(), "M2");
    // A row's drag data binds its macro as a click on it does.
    const auto dragged = parseActionPayload(rows[2].toObject().value("payload").toString().toStdString());
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->keyName, "M2");
    EXPECT_EQ((std::array{dragged->type, dragged->code1, dragged->code2, dragged->code3}),
              (std::array{0x70, 2, 0, 3}));

    // Button 0 is the left button and refuses any binding with a notice. The list is cleared
    // afterwards so that the silence of the two accepted bindings can be checked.
    vm->bindMacro(0, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Left button modification not allowed"}));
    notices.clear();
    vm->bindMacro(2, 1);
    vm->bindMacro(4, 2);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(notices.empty()) << "a click in the library shows no notice";
    EXPECT_TRUE(mouseHas(2, frame::Slot{0x70, 1, 0, 0}));
    EXPECT_TRUE(mouseHas(4, frame::Slot{0x70, 2, 0, 3}));
    EXPECT_EQ(context->mouseKeys()[2].keyName(), "M1");

    // Asked first, with the count of buttons that go back to their default.
    vm->deleteMacro(1);
    EXPECT_EQ(
        vm->state().value("deleteDialog").toObject().value("text").toString(),
        QStringLiteral("Delete the macro “M1”? 1 button in your configurations is bound to it and will go "
                       "back to its default action."));
    vm->cancelDelete();
    EXPECT_TRUE(vm->state().value("deleteDialog").isNull());
    EXPECT_EQ(context->macro().macroList().size(), 3u);
    // Deleting index 1 moves M2 from index 2 to 1. A button bound to the deleted macro goes back
    // to its default, while one bound to a later macro must have its index lowered, or it would
    // play the wrong macro or none.
    vm->deleteMacro(1);
    vm->confirmDelete();
    EXPECT_TRUE(vm->state().value("deleteDialog").isNull());
    EXPECT_TRUE(notices.empty()) << "nothing is said before the mouse answered";
    ASSERT_TRUE(settled());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "success");
    EXPECT_EQ(notices[0].title, QStringLiteral("Macro “M1” deleted"));
    EXPECT_EQ(notices[0].description,
              "Buttons back to their default action: 1. Buttons moved with their macro to its new place: 1. "
              "Configurations changed: 1.");
    EXPECT_EQ(context->mouseKeys()[2].keyName(), "Middle Button");
    EXPECT_TRUE(mouseHas(2, frame::Slot{0x20, 0x04, 0, 0}));
    // Button 4 still plays M2, now under index 1 and with its type 3 kept.
    EXPECT_TRUE(mouseHas(4, frame::Slot{0x70, 1, 0, 3}));
    ASSERT_TRUE(test::waitUntil([&] { return mouseTable().size() == 2; }));
    // What is left starts with KeyA at 0 and KeyC at 1, so the table was packed together and has
    // no gap at the old place.
    EXPECT_EQ(mouseTable(), (std::vector<std::pair<int, int>>{{0, 4}, {1, 6}}));

    EXPECT_TRUE(vm->state().value("canCreate").toBool());
    MacroList full = context->macro().macroList();
    // Filled directly through the store, since only the limit matters here. At 32 macros the flag
    // turns off and openCreate itself does nothing, so the limit doesn't rest on the page hiding
    // its button.
    while (full.size() < 32)
        full.push_back(Macro(keyMacroJson("X", "KeyX")));
    context->macro().setMacroList(full);
    EXPECT_FALSE(vm->state().value("canCreate").toBool());
    vm->openCreate();
    EXPECT_TRUE(vm->state().value("overlay").isNull());
}

TEST_F(MacroEditor, WithoutAMouseNothingIsSaved) {
    open(false);
    createMacro(QStringLiteral("Offline"), 0);
    vm->insertAction(0, QStringLiteral("delay"));
    vm->save();
    // With no connection the save fails before it touches the library, so the macro is not kept on
    // the computer either.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(context->macro().macroList().empty());
    EXPECT_EQ(titles(), (std::vector<std::string>{"Save fail"}));
    EXPECT_EQ(mouse.firmware().macroCommits(), 0);
}

TEST_F(MacroEditor, AKeyStillHeldAtSaveIsOfferedItsRelease) {
    open();
    createMacro(QStringLiteral("Switch"), 0);
    // Alt+Tab: the window manager took Tab and with it Alt's release.
    vm->startRecording(0);
    key("keydown", "AltLeft", 1);
    vm->stopRecording();
    vm->save();
    EXPECT_EQ(
        overlay().value("heldDialog").toObject().value("text").toString(),
        "Still held down at the end of the macro: ALT. Played like this, the macro leaves them held. Add "
        "their releases at the end?");
    EXPECT_TRUE(context->macro().macroList().empty()) << "nothing saved while asking";
    // Cancelling returns to the editor with the recorded event still there; the save and exit
    // below raises the same question again.
    vm->cancelHeld();
    EXPECT_TRUE(overlay().value("heldDialog").isNull());
    EXPECT_TRUE(context->macro().macroList().empty());

    vm->requestExit();
    vm->saveAndExit();
    ASSERT_FALSE(overlay().value("heldDialog").isNull()) << "Save and exit asks too";
    // The answer carries on with what raised the question, here the save followed by the exit. The
    // release is appended straight after the press, without a pause, which gives two actions.
    vm->addReleases();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(vm->state().value("overlay").isNull()) << "then exits";
    ASSERT_EQ(context->macro().macroList().size(), 1u);
    const auto actions = context->macro().macroList()[0].actions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].webCode(), "AltLeft");
    EXPECT_EQ(actions[1].action(), "keyup");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Save successful");
    EXPECT_EQ(notices[0].description, "Releases added at the end: ALT");
    ASSERT_TRUE(test::waitUntil([&] { return mouseTable().size() == 1; }));
    const auto records = mouse.firmware().decodedMacros()[0].second;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[1].down) << "the mouse releases Alt";
}

TEST_F(MacroEditor, WhatTheMouseCannotPlayIsRefusedSayingWhereAndWhy) {
    // Builds a press, the given pauses in a row and the release. The press is event 1, so the
    // first pause is event 2 and the second event 3, which are the numbers the expected messages
    // name.
    const auto pauses = [](const std::string& name, std::vector<int> delays) {
        Json actions =
            Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", "KeyP"}, {"action", "keydown"}}});
        for (std::size_t i = 0; i < delays.size(); ++i)
            actions.push_back(
                Json{{"id", "p" + std::to_string(i)}, {"type", 2}, {"action", "time"}, {"delay", delays[i]}});
        actions.push_back(Json{{"id", "u"}, {"type", 1}, {"webCode", "KeyP"}, {"action", "keyup"}});
        return Json{{"name", name}, {"type", 0}, {"actions", actions}};
    };
    struct Case {
        const char* what;
        Json stored;
        std::string description;
    };
    // Pauses that follow one event are added up, and the sum must fit in 65,535 ms. 65,535 and 1
    // make 65,536, reported at the pause that goes over. A pause of 0 counts as 10 ms, hence
    // 65,545. A single 65,536 is refused on its own, before any adding.
    const Case cases[] = {
        {"two pauses in a row", Json::array({pauses("Long", {65535, 1})}),
         "Macro “Long”, event 3: the pauses after one event add up to 65,536 ms, more than the 65,535 ms the "
         "mouse can hold"},
        {"the longest pause and an empty one", Json::array({pauses("Long", {65535, 0})}),
         "Macro “Long”, event 3: the pauses after one event add up to 65,545 ms, more than the 65,535 ms the "
         "mouse can hold"},
        {"one pause past it", Json::array({pauses("Long", {65536})}),
         "Macro “Long”, event 2: the delay 65536 is not a whole number of milliseconds from 0 to 65,535"},
        {"a key chip left without its key",
         Json::array(
             {Json{{"name", "Long"},
                   {"type", 0},
                   {"actions",
                    Json::array({Json{{"id", "k"}, {"type", 1}, {"webCode", ""}, {"action", "keydown"}}})}}}),
         "Macro “Long”, event 1: no key chosen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeLibrary(c.stored);
        notices.clear();
        open();
        const int commits = mouse.firmware().macroCommits();
        // Its own edit.
        vm->openEdit(0);
        // Nothing was changed, but the save still checks the macro. The notice is expected at
        // once, without waiting for the mouse.
        vm->save();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, "error");
        EXPECT_EQ(notices[0].title, "Save fail");
        EXPECT_EQ(notices[0].description.toStdString(), c.description);
        vm->exitDirectly();
        // Another macro's save writes the whole library, the stored one with it.
        createMacro(QStringLiteral("New"), 0);
        // The new macro is empty and fine in itself. The message names the stored one, because a
        // save has to send every macro to the mouse.
        vm->save();
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[1].description.toStdString(), c.description);
        EXPECT_EQ(context->macro().macroList().size(), 1u);
        vm->exitDirectly();
        // Neither of the two refused saves may have committed anything to the mouse's macro area.
        EXPECT_EQ(mouse.firmware().macroCommits(), commits);
    }

    // The delete's rewrite of what is left.
    storeLibrary(Json::array({keyMacroJson("A", "KeyA"), pauses("Long", {65535, 1})}));
    // Deleting the good macro would leave one the mouse can't play, so the delete is refused as a
    // whole: both macros stay and the button keeps its macro binding.
    notices.clear();
    open();
    vm->bindMacro(2, 0);
    ASSERT_TRUE(mouseHas(2, frame::Slot{0x70, 0, 0, 0}));
    vm->deleteMacro(0);
    vm->confirmDelete();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Macro not deleted");
    EXPECT_EQ(notices[0].description.toStdString(), cases[0].description);
    EXPECT_EQ(context->macro().macroList().size(), 2u);
    EXPECT_EQ(context->mouseKeys()[2].type(), 0x70);
}

TEST_F(MacroEditor, DelayFieldsKeepTheirValueForTextThatIsNoDelayAndSayWhy) {
    open();
    createMacro(QStringLiteral("M"), 0);
    vm->insertAction(0, QStringLiteral("delay"));
    vm->setDelay(QStringLiteral("id1"), QStringLiteral("120"));
    // The refused texts come first because the event's delay carries over from round to round: it
    // must still be 120 for them. Then 65535 and 7 are accepted in turn. The typed range starts at
    // 1, although a recording can produce a pause of 0.
    const std::pair<const char*, int> cases[] = {{"abc", 120},   {"", 120},        {"0", 120},
                                                 {"65536", 120}, {"65535", 65535}, {"7", 7}};
    for (const auto& [typed, kept] : cases) {
        SCOPED_TRACE(typed);
        notices.clear();
        vm->setDelay(QStringLiteral("id1"), QString::fromLatin1(typed));
        EXPECT_EQ(events(), QString::number(kept));
        vm->setStandardDelayMs(QString::fromLatin1(typed));
        // 120 marks the refused texts. For those the standard delay keeps its own value, 50, and
        // otherwise it takes the typed one. It is set back to 50 right after, so each round starts
        // the same.
        EXPECT_EQ(overlay().value("standardDelayMs").toInt(), kept == 120 ? 50 : kept);
        vm->setStandardDelayMs(QStringLiteral("50"));
        if (kept != 120)
            continue;
        // The event's field and the standard delay's field each give their own notice. The reset
        // to 50 is valid input and adds none.
        ASSERT_EQ(notices.size(), 2u) << "one for each field";
        EXPECT_EQ(notices[0].kind, "error");
        EXPECT_EQ(notices[0].title, "Delay not changed");
        EXPECT_EQ(notices[0].description,
                  "Enter a whole number of milliseconds from 1 to 65,535; the delay keeps its value.");
    }
    EXPECT_EQ(overlay().value("delayLimits").toObject(),
              (QJsonObject{{"min", 1}, {"max", 65535}, {"digits", 5}}));
}

TEST_F(MacroEditor, ARenamedMacroIsShownUnderItsNewNameOnItsButtonsAndAskedAboutInTheDeleteDialog) {
    storeLibrary(Json::array({keyMacroJson("A", "KeyA", 2)}));
    open();
    vm->bindMacro(3, 0);
    vm->bindMacro(4, 0);
    ASSERT_TRUE(mouseHas(4, frame::Slot{0x70, 0, 0, 2}));
    // Created after both bindings, so the new configuration has them too. Two buttons in two
    // configurations make the 4 that the delete dialog counts.
    context->profile().createProfile("X", 0);
    vm->openEdit(0);
    vm->startNameEdit();
    vm->confirmName(QStringLiteral("Dash"));
    vm->save();
    ASSERT_TRUE(settled());
    // The buttons keep their own copy of the macro's name, so a rename has to reach the current
    // buttons and every configuration, including the one not in use.
    EXPECT_EQ(context->mouseKeys()[3].keyName(), "Dash");
    EXPECT_EQ(context->mouseKeys()[4].keyName(), "Dash");
    for (const Profile& p : context->profile().profiles())
        EXPECT_EQ(p.mouseKeys()[3].keyName(), "Dash") << p.name();
    vm->requestExit();

    vm->deleteMacro(0);
    EXPECT_EQ(
        vm->state().value("deleteDialog").toObject().value("text").toString(),
        QStringLiteral("Delete the macro “Dash”? 4 buttons in your configurations are bound to it and will "
                       "go back to their default actions."));
    vm->confirmDelete();
    ASSERT_TRUE(settled());
    // No button moved, because no macro stood behind the deleted one. Both configurations were
    // changed.
    EXPECT_EQ(notices.back().description,
              "Buttons back to their default action: 4. Buttons moved with their macro to its new place: 0. "
              "Configurations changed: 2.");
    for (const Profile& p : context->profile().profiles())
        EXPECT_EQ(p.mouseKeys()[4].keyName(), "Forward") << p.name();
    EXPECT_TRUE(mouseHas(4, frame::Slot{0x20, 0x10, 0, 0}));
}

// The mouse sleeps through the save: nothing reaches the library, the editor stays open with the
// work, and the save once it wakes goes through.
TEST_F(MacroEditor, ASaveTheMouseDidNotTakeKeepsTheWorkOpen) {
    open();
    createMacro(QStringLiteral("Asleep"), 0);
    vm->startRecording(0);
    key("keydown", "KeyA", 1);
    key("keyup", "KeyA", 2);
    vm->stopRecording();
    // Silenced only after the connection is up, so the save starts normally and then gets no
    // answer.
    mouse.setSilent(true);
    vm->requestExit();
    vm->saveAndExit();
    vm->save(); // while the first is pending: ignored
    // The failure shows only once the write has given up waiting, so this wait is longer than the
    // default. The single notice afterwards proves that the second save was ignored and not
    // queued.
    ASSERT_TRUE(test::waitUntil([&] { return !notices.empty(); }, 5s));
    ASSERT_TRUE(settled());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "error");
    EXPECT_EQ(notices[0].title, "Save fail");
    EXPECT_EQ(notices[0].description, "The mouse did not take the macros; the library on this computer is "
                                      "unchanged. Save again.");
    EXPECT_TRUE(context->macro().macroList().empty());
    // This test stores no library beforehand, so the missing key shows that the failed save wrote
    // nothing to storage at all.
    EXPECT_FALSE(storage.getItem(MacroStore::storageKey(QStringLiteral("Orvik"))));
    EXPECT_EQ(overlay().value("name").toString(), "Asleep");
    // The flag has to be cleared on failure too, or the retry below would be ignored as a save
    // still pending.
    EXPECT_FALSE(overlay().value("saving").toBool());

    mouse.setSilent(false);
    vm->save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(titles().back(), "Save successful");
    ASSERT_EQ(context->macro().macroList().size(), 1u);
    EXPECT_EQ(mouse.firmware().decodedMacros().size(), 1u);
}

} // namespace

// An unplug keeps an open edit whose events were not saved, in memory, for the same mouse's next
// page, which offers it back: as the edit of its macro, or as a new one.
TEST_F(MacroEditor, AnUnplugKeepsAnUnsavedDraftForTheNextPageOfTheSameMouse) {
    storeLibrary(Json::array({keyMacroJson("A", "KeyA", 0)}));
    // Each case edits on its own fresh page. The mode is null where no draft is expected, and it
    // is never read there because the loop moves on first. The saved case comes last, as it adds a
    // macro to the stored library.
    const struct {
        const char* what;
        std::function<void()> edit;
        bool kept;
        const char* mode;
    } cases[] = {
        {"new, recorded",
         [&] {
             createMacro(QStringLiteral("M1"), 2);
             vm->startRecording(1000);
             key("keydown", "KeyQ", 1010);
             key("keyup", "KeyQ", 1100);
             vm->stopRecording();
         },
         true, "new"},
        {"edit, changed",
         [&] {
             vm->openEdit(0);
             vm->insertAction(0, QStringLiteral("delay"));
         },
         true, "edit"},
        {"edit, unchanged", [&] { vm->openEdit(0); }, false, nullptr},
        {"new, no events", [&] { createMacro(QStringLiteral("M2"), 2); }, false, nullptr},
        {"saved",
         [&] {
             createMacro(QStringLiteral("M3"), 2);
             vm->insertAction(0, QStringLiteral("delay"));
             vm->save();
             ASSERT_TRUE(settled());
         },
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        // Guards the rounds against each other: a draft left over from the case before would make
        // this one's result meaningless.
        ASSERT_TRUE(vm->state().value("draftOffer").isNull());
        c.edit();
        const QString before = events();
        const QString name = overlay().value("name").toString();
        // The unplug comes while the editor is open. The draft goes to the session memory, which
        // the fixture keeps while open() replaces the context and the view model.
        context->disconnectMouse();
        open();
        const QJsonValue offer = vm->state().value("draftOffer");
        ASSERT_EQ(!offer.isNull(), c.kept);
        if (!c.kept)
            continue;
        EXPECT_TRUE(offer.toObject().value("text").toString().contains(name));
        // Restoring leads straight to the editing panel with the same name and events, skipping
        // the name and type steps also for a new macro, and it takes the offer away.
        vm->restoreDraft();
        EXPECT_EQ(overlay().value("mode").toString(), c.mode);
        EXPECT_EQ(overlay().value("step").toString(), "edit");
        EXPECT_EQ(overlay().value("name").toString(), name);
        EXPECT_EQ(events(), before);
        EXPECT_TRUE(vm->state().value("draftOffer").isNull());
        // Leaving the restored draft without saving must not bring the offer back.
        vm->exitDirectly();
        EXPECT_TRUE(vm->state().value("draftOffer").isNull()) << "offered once";
    }
    // Discarded, it is gone for good.
    open();
    vm->openEdit(0);
    vm->insertAction(0, QStringLiteral("delay"));
    context->disconnectMouse();
    open();
    ASSERT_FALSE(vm->state().value("draftOffer").isNull());
    vm->discardDraft();
    EXPECT_TRUE(vm->state().value("draftOffer").isNull());
    // A further page checks that discarding cleared the session memory and not just the offer on
    // the page where it was done.
    open();
    EXPECT_TRUE(vm->state().value("draftOffer").isNull());
}
