// The macro library's changes: the bank a library must fit, the binding a button takes, the
// renumbering after a deletion, and what each change leaves in the store, the profile and the
// emulated mouse's macro area.

#include "state/macro_library.h"

#include "device_context_fixture.h"

#include "data/action_codes.h"
#include "state/profile_actions.h"

using namespace orvik;

namespace {

// A macro pressing and releasing one key with `delay` ms between: two records.
Macro keyMacro(const std::string& name, const std::string& code, int delay = 30, int type = 0) {
    // The delay takes no record of its own but becomes part of the press record before it, so
    // three actions take two records. The default type 0 is a chosen type; -1 stands for a macro
    // whose type was not chosen yet.
    return Macro(Json{
        {"name", name},
        {"type", type},
        {"actions", Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", code}, {"action", "keydown"}},
                                 Json{{"id", "p"}, {"type", 2}, {"action", ""}, {"delay", delay}},
                                 Json{{"id", "u"}, {"type", 1}, {"webCode", code}, {"action", "keyup"}}})}});
}

// A key press, then delay actions of these lengths in a row, then its release.
Macro pauseMacro(const std::vector<int>& delays) {
    // The delays all follow the same press, so they add up in its one record. That makes this
    // macro the way to reach the limit of a record's delay without using more of the bank.
    Json actions = Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", "KeyP"}, {"action", "keydown"}}});
    for (int d : delays)
        actions.push_back(Json{{"id", "p"}, {"type", 2}, {"action", "time"}, {"delay", d}});
    actions.push_back(Json{{"id", "u"}, {"type", 1}, {"webCode", "KeyP"}, {"action", "keyup"}});
    return Macro(Json{{"name", "P"}, {"type", 0}, {"actions", actions}});
}

// n events of one macro (n key actions).
Macro longMacro(int events) {
    // Presses and releases alternate, with no delays between, so that each action takes exactly
    // one record and the number of events sets the size in the bank.
    Json actions = Json::array();
    for (int i = 0; i < events; ++i)
        actions.push_back(Json{{"type", 1}, {"webCode", "KeyA"}, {"action", i % 2 ? "keyup" : "keydown"}});
    return Macro(Json{{"name", "long"}, {"type", 0}, {"actions", actions}});
}

// Type 0x70 marks a macro binding; code1 holds the macro's position in the library and code3 its
// type. The name is made from the position, so after a change "m4" still tells which macro the
// button was bound to.
KeyAssignment macroKey(int index, int code1, int code3 = 0) {
    return KeyAssignment::make(index, index, "m" + std::to_string(code1), "", 0x70, code1, 0, code3);
}

QString english(const QString& id) {
    // Stands in for the translation of the buttons' default names. An id that isn't listed comes
    // back unchanged.
    static const std::map<QString, QString> names{
        {"leftButton", "Left Button"}, {"rightButton", "Right Button"}, {"middleButton", "Middle Button"},
        {"backward", "Backward"},      {"forward", "Forward"},          {"dpi", "DPI"}};
    const auto it = names.find(id);
    return it == names.end() ? id : it->second;
}

TEST(MacroLibrary, TheBankHoldsTheTableTheEmptyRecordAndFourBytesAnEvent) {
    struct Case {
        MacroList library;
        std::size_t bytes;
        QString text;
    };
    // The size is 68 fixed bytes plus 4 for each event, so 495 events fill the bank: 68 + 1980 =
    // 2048. More macros don't add to the fixed part: 300 and 211 events make 68 + 4 * 511 = 2112.
    // The text gets a comma at the thousands.
    const Case cases[] = {
        {{}, 68, "68 / 2,048 bytes"},
        {{keyMacro("A", "KeyA")}, 76, "76 / 2,048 bytes"},
        {{longMacro(495)}, 2048, "2,048 / 2,048 bytes"}, // exactly full
        {{longMacro(496)}, 2052, "2,052 / 2,048 bytes"},
        {{longMacro(300), longMacro(211)}, 2112, "2,112 / 2,048 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto use = macros::bankUse(c.library);
        EXPECT_EQ(use.bytes, c.bytes);
        EXPECT_EQ(use.capacity, 2048u);
        EXPECT_EQ(use.fits(), c.bytes <= 2048);
        EXPECT_EQ(macros::bankUseText(use), c.text);
    }
}

TEST(MacroLibrary, AppendAndReplaceRefuseWhatTheMouseCannotHold) {
    // 32 macros of two records take only 68 + 256 = 324 bytes, so a refusal to append to this
    // library comes from the number of macros and not from the bank.
    MacroList full;
    for (int i = 0; i < 32; ++i)
        full.push_back(keyMacro("M" + std::to_string(i), "KeyA"));
    // 490 events take 68 + 1960 = 2028 bytes, which leaves 20 bytes, or room for 5 more events.
    const MacroList nearlyFull{longMacro(490)};
    struct Case {
        const char* what;
        macros::Edit edit;
        std::optional<macros::Refusal> refusal;
        std::size_t size; // of the new library when accepted
    };
    // A refused edit carries an empty library, hence the size 0, so its result must not be stored
    // without looking at refusal first. The check covers the whole new library: a macro that was
    // already there with a pause of 70000 makes the append of a good one fail.
    const Case cases[] = {
        {"append to an empty library", macros::append({}, keyMacro("A", "KeyA")), std::nullopt, 1},
        {"the 32nd macro", macros::append(MacroList(full.begin(), full.end() - 1), keyMacro("A", "KeyA")),
         std::nullopt, 32},
        {"a 33rd macro", macros::append(full, keyMacro("A", "KeyA")), macros::Refusal::LibraryFull, 0},
        {"an append past the bank", macros::append(nearlyFull, longMacro(6)), macros::Refusal::BankFull, 0},
        {"an append that just fits", macros::append(nearlyFull, longMacro(5)), std::nullopt, 2},
        {"a replace past the bank", macros::replace(nearlyFull, 0, longMacro(496)), macros::Refusal::BankFull,
         0},
        {"a replace", macros::replace(full, 31, keyMacro("Z", "KeyZ")), std::nullopt, 32},
        {"a replace of no macro", macros::replace(full, 32, keyMacro("Z", "KeyZ")),
         macros::Refusal::NoSuchMacro, 0},
        // Pauses one record holds, and what would wrap in its 16 bits.
        {"the longest pause", macros::append({}, pauseMacro({65535})), std::nullopt, 1},
        {"two pauses adding up past it", macros::append({}, pauseMacro({65535, 65535})),
         macros::Refusal::Unwritable, 0},
        {"the longest pause and an empty one", macros::append({}, pauseMacro({65535, 0})),
         macros::Refusal::Unwritable, 0},
        {"one pause past it", macros::replace({keyMacro("A", "KeyA")}, 0, pauseMacro({65536})),
         macros::Refusal::Unwritable, 0},
        {"a stored macro the mouse cannot take blocks another's save",
         macros::append({pauseMacro({70000})}, keyMacro("A", "KeyA")), macros::Refusal::Unwritable, 0},
        {"a macro saved before its type was chosen", macros::append({}, keyMacro("A", "KeyA", 30, -1)),
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.edit.refusal, c.refusal);
        EXPECT_EQ(c.edit.library.size(), c.size);
    }
    // The bank use of a refused edit is the one the new library would have had, 490 + 6 = 496
    // events, so the user can be shown by how much it is too big.
    EXPECT_EQ(macros::append(nearlyFull, longMacro(6)).bank.bytes, 68u + 4 * 496);
    // The fault names places by index from 0: the macro is the appended one at 1, and the action
    // is the second pause at 2, after the press and the first pause, where the sum goes over the
    // limit. The value is that sum, 65535 + 1.
    const macros::Edit wrapped = macros::append({keyMacro("A", "KeyA")}, pauseMacro({65535, 1}));
    ASSERT_EQ(wrapped.faults.size(), 1u);
    EXPECT_EQ(wrapped.faults[0].kind, MacroFaultKind::DelayTooLong);
    EXPECT_EQ(wrapped.faults[0].macro, 1);
    EXPECT_EQ(wrapped.faults[0].action, 2);
    EXPECT_EQ(wrapped.faults[0].value, "65536");
    EXPECT_EQ(macros::replace(full, 31, keyMacro("Z", "KeyZ")).library[31].name(), "Z");
}

TEST(MacroLibrary, NamesAreCutAtTwentyCharactersAndAnEmptyOneIsUnnamed) {
    // The length counts whole characters. Cutting at twenty UTF-16 units would leave only ten of
    // the emoji, and with an odd number of units before them it could split one in two.
    const std::pair<QString, std::string> cases[] = {
        {QString(), "未命名"},
        {QStringLiteral("Combo"), "Combo"},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst"},
        {QStringLiteral("宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏"),
         "宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏宏"},
        // Twenty characters outside the basic plane are forty UTF-16 units, and all stay.
        {QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"), "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(macros::confirmedName(typed), stored) << typed.toStdString();
}

TEST(MacroLibrary, ABindingCarriesPositionAndTypeAndAnUntypedMacroPlaysAsType0) {
    // Each pair is the macro's type and the code3 its binding gets. Only the unchosen type -1 is
    // changed, to 0; the others pass through as they are.
    const std::pair<int, int> types[] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {-1, 0}};
    for (const auto& [type, code3] : types) {
        const ButtonAction a = macros::binding(keyMacro("Fire", "KeyF", 30, type), 7);
        EXPECT_EQ(a.keyName, QStringLiteral("Fire"));
        EXPECT_EQ(a.type, 0x70);
        EXPECT_EQ(a.code1, 7);
        EXPECT_EQ(a.code2, 0);
        EXPECT_EQ(a.code3, code3) << type;
    }
}

TEST(MacroLibrary, BindingsBelowTheLimitTakeTheirMacrosNameAndType) {
    // The types 2, -1 and 4 should reach the buttons as 2, 0 and 4. Every macro binding below
    // starts with the stale type 9 and a made-up name, so a button that was left alone can be told
    // from one that was refreshed.
    const MacroList library{keyMacro("A", "KeyA", 30, 2), keyMacro("B", "KeyB", 30, -1),
                            keyMacro("C", "KeyC", 30, 4)};
    const KeyList keys{KeyAssignment::make(0, 0, "Left Button", "", 0x20, 1, 0, 0), macroKey(1, 0, 9),
                       macroKey(2, 1, 9), macroKey(3, 2, 9), macroKey(4, 5, 9)};
    // With the limit 2, only the bindings to positions 0 and 1 are refreshed. With 99, position 5
    // is below the limit but still left alone, as the library has three macros. The left button
    // has 1 in code1 as well, but its type 0x20 keeps it from being taken for a binding to B.
    const KeyList below2 = macros::withMacroBindings(keys, library, 2);
    const KeyList all = macros::withMacroBindings(keys, library, 99);
    // Position 2 is not below the limit, 5 has no macro.
    const std::pair<int, std::string> expected2[] = {
        {0, "Left Button"}, {2, "A"}, {0, "B"}, {9, "m2"}, {9, "m5"}};
    const std::pair<int, std::string> expectedAll[] = {
        {0, "Left Button"}, {2, "A"}, {0, "B"}, {4, "C"}, {9, "m5"}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::pair(below2[i].code3(), below2[i].keyName()), expected2[i]);
        EXPECT_EQ(std::pair(all[i].code3(), all[i].keyName()), expectedAll[i]);
        // A refresh may change the name and the type, but never which macro a button points to.
        EXPECT_EQ(all[i].code1(), keys[i].code1());
    }
}

TEST(MacroLibrary, DeletionRebindsItsButtonsAndMovesTheOnesBehindDown) {
    struct Row {
        int keyValue;
        KeyAssignment before;
        std::string keyName;
        int type, code1, code3;
    };
    // The macro at position 2 is deleted. Buttons bound to it get the default action for their
    // keyValue, and a binding to position 4 goes to 3 with its name and type kept. The rows are
    // not in keyValue order, so a default looked up by place in the list would be the wrong one.
    const Row rows[] = {
        {1, macroKey(1, 2, 3), "Right Button", 0x20, 0x02, 0}, // bound to the deleted macro
        {2, macroKey(2, 2, 3), "Middle Button", 0x20, 0x04, 0},
        {5, macroKey(5, 2, 3), "DPI", 0x21, 0x55, 0},
        {3, macroKey(3, 1, 2), "m1", 0x70, 1, 2}, // before it: unchanged
        {4, macroKey(4, 4, 2), "m4", 0x70, 3, 2}, // behind it: one down, still the same macro
        {6, macroKey(6, 2, 3), "m2", 0x70, 2, 3}, // no default for its keyValue: stays
    };
    KeyList keys;
    for (const auto& r : rows) {
        KeyAssignment k = r.before;
        k.set("keyValue", r.keyValue);
        keys.push_back(k);
    }
    // Its type is 0x10, so the deletion must pass it over, whatever its codes hold.
    keys.push_back(KeyAssignment::make(7, 7, "A", "", 0x10, 0, 4, 0)); // not a macro binding
    const macros::Rebound rebound = macros::afterDeletion(keys, 2, english);
    // The three resets are the right, middle and DPI buttons, and the one renumbered is the
    // binding to position 4. The button without a default is counted in neither.
    EXPECT_EQ(rebound.reset, 3);
    EXPECT_EQ(rebound.renumbered, 1);
    const KeyList& after = rebound.keys;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].keyName(), rows[i].keyName);
        EXPECT_EQ(after[i].type(), rows[i].type);
        EXPECT_EQ(after[i].code1(), rows[i].code1);
        EXPECT_EQ(after[i].code2(), 0);
        EXPECT_EQ(after[i].code3(), rows[i].code3);
        EXPECT_EQ(after[i].index(), keys[i].index());
        EXPECT_EQ(after[i].keyValue(), keys[i].keyValue());
    }
    EXPECT_EQ(after.back(), keys.back());
}

// Against the emulated mouse: what its macro area holds after each change.
class MacroChanges : public test::DeviceContextTest {
protected:
    // Each macro as the mouse holds it: table entry and the key code of its records (the macros
    // here press one key each, so the code names the macro).
    std::vector<std::pair<int, int>> mouseTable() {
        std::vector<std::pair<int, int>> out;
        // The codes are USB keyboard usages, so KeyA shows as 4, KeyB as 5 and KeyC as 6. A macro
        // without records gives -1, as there is no first record to read.
        for (const auto& [index, records] : firmware().decodedMacros())
            out.emplace_back(index, records.empty() ? -1 : records.front().code);
        return out;
    }
    void finish(std::optional<QCoro::Task<WriteResult>>& written) {
        // A change that was refused has no task, and the assertion then ends this helper before
        // the empty optional is read. The task is moved out and run to its end, so each result can
        // be finished only once.
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(test::run(std::move(*written)).written());
    }
    // Returns a copy of the button as it is now. A test has to call it again after a change to see
    // the new state.
    KeyAssignment slot(int i) const { return context->mouseKeys()[static_cast<std::size_t>(i)]; }
};

TEST_F(MacroChanges, AFirstSaveWritesTheTableAndRefreshesTheBindingsBelowTheFormerLength) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList({keyMacro("A", "KeyA", 30, 2)});
    // Bound earlier with a stale type; the mouse's table has nothing yet.
    KeyList keys = context->mouseKeys();
    // The button is bound to position 0 with type 0 while the macro there has type 2. The former
    // library has one macro, so position 0 is below its length and the save of B has to correct
    // this binding too.
    keys[2] = macroKey(2, 0, 0);
    keys[2].set("keyValue", 2);
    // The function given to writeButtons gets the present buttons but ignores them, and returns
    // the list prepared above in their place.
    ASSERT_TRUE(test::run(writeButtons(*context, QStringLiteral("test"), [keys](const KeyList&) {
                    return std::optional<KeyList>(keys);
                })).written());

    auto saved = macros::saveNewMacro(*context, keyMacro("B", "KeyB", 40, 3));
    EXPECT_FALSE(saved.refusal);
    EXPECT_EQ(context->macro().macroList().size(), 1u) << "the library waits for the mouse";
    // Until the task has run, the button keeps its old type just as the library keeps its old
    // length. Both change together once the mouse has taken the write.
    EXPECT_EQ(slot(2).code3(), 0);
    finish(saved.written);
    EXPECT_EQ(context->macro().macroList().size(), 2u);
    EXPECT_EQ(slot(2).code3(), 2);
    // Saving B writes the whole table, so A, which had only been put in the library, is now on the
    // mouse as well.
    EXPECT_EQ(mouseTable(), (std::vector<std::pair<int, int>>{{0, 4}, {1, 5}}));
    // The four bytes are type, code1, code2 and code3: a macro binding to position 0 that plays as
    // type 2.
    EXPECT_EQ(firmware().buttons()[2], (frame::Slot{0x70, 0x00, 0x00, 0x02}));
    EXPECT_EQ(storedProfiles()[0].mouseKeys()[2].code3(), 2);
    const auto records = firmware().decodedMacros()[1].second;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].delay, 40);
    EXPECT_TRUE(records[0].down);
}

TEST_F(MacroChanges, AnEditSaveRewritesTheTableAndTheBoundButtonsType) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList({keyMacro("A", "KeyA"), keyMacro("B", "KeyB")});
    // Binds button 3 to the macro at position 1. B has type 0, so the last byte of the slot is 0
    // until the edit below gives the macro type 4.
    auto bound = macros::bindMacro(*context, 3, 1);
    ASSERT_EQ(bound.outcome, ButtonAssignment::Outcome::Assigned);
    ASSERT_TRUE(bound.written);
    EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    EXPECT_EQ(firmware().buttons()[3], (frame::Slot{0x70, 0x01, 0x00, 0x00}));

    auto saved = macros::saveMacroAt(*context, 1, keyMacro("B2", "KeyC", 70, 4));
    finish(saved.written);
    EXPECT_EQ(context->macro().macroList()[1].name(), "B2");
    EXPECT_EQ(mouseTable(), (std::vector<std::pair<int, int>>{{0, 4}, {1, 6}}));
    EXPECT_EQ(firmware().buttons()[3], (frame::Slot{0x70, 0x01, 0x00, 0x04}));
}

TEST_F(MacroChanges, ADeletionRenumbersRebindsAndRewritesTheTable) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList(
        {keyMacro("A", "KeyA"), keyMacro("B", "KeyB"), keyMacro("C", "KeyC", 30, 3)});
    // Button 2 plays B, which is deleted below, and button 4 plays C, the macro behind it.
    for (const auto& [slotIndex, position] : {std::pair{2, 1}, std::pair{4, 2}}) {
        auto bound = macros::bindMacro(*context, slotIndex, position);
        EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    }
    auto saved = macros::saveMacroAt(*context, 0, keyMacro("A", "KeyA")); // the table as the library
    finish(saved.written);

    auto deleted = macros::deleteMacro(*context, 1);
    EXPECT_EQ(context->macro().macroList().size(), 3u) << "the library waits for the mouse";
    finish(deleted.written);
    EXPECT_EQ(slot(2).keyName(), "<middleButton>") << "named in the language of the moment";
    ASSERT_EQ(context->macro().macroList().size(), 2u);
    EXPECT_EQ(context->macro().macroList()[1].name(), "C");
    // C moves from position 2 to 1 in the mouse's table and button 4 goes with it, from 0x02 to
    // 0x01. Had only one of the two moved, the button would play another macro or none.
    EXPECT_EQ(mouseTable(), (std::vector<std::pair<int, int>>{{0, 4}, {1, 6}}));
    EXPECT_EQ(firmware().buttons()[2], (frame::Slot{0x20, 0x04, 0x00, 0x00}));
    EXPECT_EQ(firmware().buttons()[4], (frame::Slot{0x70, 0x01, 0x00, 0x03})) << "still plays C";
    EXPECT_EQ(storedProfiles()[0].mouseKeys()[4].code1(), 1);
}

TEST_F(MacroChanges, WhatTheMouseCannotHoldIsRefusedAndNothingChanges) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList({longMacro(490)});
    // Every attempt below is refused, so the count must be the same at the end: a refusal is
    // decided before any command goes to the mouse.
    const int before = firmware().commandsHandled();
    auto saved = macros::saveNewMacro(*context, longMacro(6));
    EXPECT_EQ(saved.refusal, macros::Refusal::BankFull);
    EXPECT_EQ(saved.bank.bytes, 2052u);
    EXPECT_FALSE(saved.written);
    EXPECT_EQ(context->macro().macroList().size(), 1u);
    auto edited = macros::saveMacroAt(*context, 0, longMacro(500));
    EXPECT_EQ(edited.refusal, macros::Refusal::BankFull);
    EXPECT_EQ(context->macro().macroList()[0].actions().size(), 490u);
    // This macro adds only two events, which makes 492 and fits the bank, so the refusal comes
    // from its pause of 65535 + 1 and not from the size.
    auto wrapping = macros::saveNewMacro(*context, pauseMacro({65535, 1}));
    EXPECT_EQ(wrapping.refusal, macros::Refusal::Unwritable);
    ASSERT_EQ(wrapping.faults.size(), 1u);
    EXPECT_EQ(wrapping.faults[0].kind, MacroFaultKind::DelayTooLong);
    EXPECT_FALSE(wrapping.written);
    EXPECT_EQ(context->macro().macroList().size(), 1u);
    EXPECT_EQ(firmware().commandsHandled(), before);
}

TEST_F(MacroChanges, ARenameReachesTheBoundButtonsOfEveryProfile) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList({keyMacro("A", "KeyA"), keyMacro("B", "KeyB")});
    auto bound = macros::bindMacro(*context, 3, 1);
    EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    // The profile is made after the binding, so it starts with the same bound button. Without that
    // order there would be nothing to rename in a profile that isn't active.
    context->profile().createProfile("X", 0);

    auto saved = macros::saveMacroAt(*context, 1, keyMacro("Renamed", "KeyB", 30, 3));
    EXPECT_EQ(storedProfiles()[1].mouseKeys()[3].keyName(), "B") << "the store waits for the mouse";
    finish(saved.written);
    EXPECT_EQ(slot(3).keyName(), "Renamed");
    EXPECT_EQ(firmware().buttons()[3], (frame::Slot{0x70, 0x01, 0x00, 0x03}));
    // Both the active profile and X must have the new name and type, although only the active
    // one's buttons are on the mouse.
    for (const Profile& p : storedProfiles()) {
        SCOPED_TRACE(p.name());
        EXPECT_EQ(p.mouseKeys()[3].keyName(), "Renamed");
        EXPECT_EQ(p.mouseKeys()[3].code3(), 3);
    }
}

TEST_F(MacroChanges, ADeletionRenumbersEveryStoredProfileAndCountsWhatItChanged) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList(
        {keyMacro("A", "KeyA"), keyMacro("B", "KeyB"), keyMacro("C", "KeyC"), keyMacro("D", "KeyD")});
    auto bound = macros::bindMacro(*context, 1, 2); // right button plays C
    EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    auto table = macros::saveMacroAt(*context, 0, keyMacro("A", "KeyA"));
    finish(table.written);
    // Profile X, not active: right plays C, middle A, forward D.
    context->profile().createProfile("X", 0);
    // These bindings are put only into the stored profile X and don't go to the mouse. The
    // function works on its own copy of the list, so the copy has to be returned to take effect.
    context->profile().setProfiles([](ProfileList list) {
        KeyList keys = list[1].mouseKeys();
        for (const auto& [i, position] : {std::pair{2, 0}, std::pair{4, 3}}) {
            keys[static_cast<std::size_t>(i)].set("type", 0x70);
            keys[static_cast<std::size_t>(i)].set("code1", position);
        }
        list[1].setMouseKeys(keys);
        return list;
    });

    // Deleting A at position 0 resets the middle button of X. C on the right button moves from 2
    // to 1 in both profiles, and D on the forward button of X from 3 to 2. That makes one reset,
    // three renumbered and two profiles.
    const auto planned = macros::plannedDeletion(*context, 0);
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->name, "A");
    EXPECT_EQ(planned->reset, 1);
    EXPECT_EQ(planned->renumbered, 3);
    EXPECT_EQ(planned->profiles, 2);
    // With four macros the last position is 3, so 4 has no plan to offer.
    EXPECT_FALSE(macros::plannedDeletion(*context, 4));

    auto deleted = macros::deleteMacro(*context, 0);
    // The plan can be shown before the user agrees, so its numbers must be the ones the deletion
    // then reports.
    EXPECT_EQ(deleted.deletion.reset, planned->reset);
    EXPECT_EQ(deleted.deletion.renumbered, planned->renumbered);
    EXPECT_EQ(deleted.deletion.profiles, planned->profiles);
    finish(deleted.written);
    const ProfileList stored = storedProfiles();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].mouseKeys()[1].code1(), 1);
    EXPECT_EQ(stored[1].mouseKeys()[1].code1(), 1);
    EXPECT_EQ(stored[1].mouseKeys()[2].type(), 0x20) << "bound to the deleted macro: its default";
    EXPECT_EQ(stored[1].mouseKeys()[4].code1(), 2);

    // Loading X gives the mouse C, which is now at position 1, not D.
    const ProfileActivation activation = test::run(activateProfile(*context, 1));
    EXPECT_EQ(activation.outcome, ProfileActivation::Outcome::Activated);
    EXPECT_EQ(firmware().buttons()[1], (frame::Slot{0x70, 0x01, 0x00, 0x00}));
    EXPECT_EQ(mouseTable()[1], (std::pair<int, int>{1, 6}));
}

TEST_F(MacroChanges, ADeletionThatWouldWriteAnUnwritableLibraryChangesNothing) {
    ASSERT_TRUE(connect());
    // Deleting A would leave only the macro with the pause of 70000, more than the 65535 one
    // record holds. The table is written as a whole, so the deletion is refused although A itself
    // is fine.
    context->macro().setMacroList({keyMacro("A", "KeyA"), pauseMacro({70000})});
    auto bound = macros::bindMacro(*context, 2, 0);
    EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    // Taken after the binding is written, so that the comparison below covers just the deletion.
    // The button must still be bound to A, since A stays in the library.
    const ProfileList before = storedProfiles();
    const int commands = firmware().commandsHandled();

    auto deleted = macros::deleteMacro(*context, 0);
    EXPECT_EQ(deleted.refusal, macros::Refusal::Unwritable);
    ASSERT_FALSE(deleted.faults.empty());
    EXPECT_EQ(deleted.faults[0].name, "P");
    EXPECT_FALSE(deleted.written);
    EXPECT_EQ(context->macro().macroList().size(), 2u);
    EXPECT_EQ(slot(2).type(), 0x70);
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), before[0].mouseKeys());
    EXPECT_EQ(firmware().commandsHandled(), commands);
}

TEST_F(MacroChanges, WithoutAMouseNothingChanges) {
    ASSERT_TRUE(connect());
    context->macro().setMacroList({keyMacro("A", "KeyA")});
    auto bound = macros::bindMacro(*context, 2, 0);
    EXPECT_TRUE(test::run(std::move(*bound.written)).written());
    context->disconnectMouse();
    // Connecting and binding have already sent messages; clearing them leaves only what is sent
    // after the disconnection.
    sent.clear();
    const KeyList keys = context->mouseKeys();
    const ProfileList stored = storedProfiles();

    auto saved = macros::saveNewMacro(*context, keyMacro("B", "KeyB"));
    // A missing mouse is not a refusal: the library itself is fine, so a task is returned, and the
    // missing mouse shows only in the outcome of running it.
    ASSERT_TRUE(saved.written);
    EXPECT_EQ(test::run(std::move(*saved.written)).outcome, WriteResult::Outcome::NoMouse);
    auto deleted = macros::deleteMacro(*context, 0);
    ASSERT_TRUE(deleted.written);
    EXPECT_EQ(test::run(std::move(*deleted.written)).outcome, WriteResult::Outcome::NoMouse);
    // Still one macro, which holds for both calls: the new one wasn't added and the old one wasn't
    // removed. The library follows only a write that reached the mouse.
    EXPECT_EQ(context->macro().macroList().size(), 1u);
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(storedProfiles(), stored);
    EXPECT_TRUE(sent.empty());

    // These two answers don't depend on a mouse. Button 0 is refused although position 0 has a
    // macro, and position 5 is reported as having none, since the library holds only A.
    EXPECT_EQ(macros::bindMacro(*context, 0, 0).outcome, ButtonAssignment::Outcome::LeftButtonFixed);
    EXPECT_TRUE(macros::bindMacro(*context, 2, 5).noSuchMacro);
}

} // namespace
