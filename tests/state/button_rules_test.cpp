// The button rules: which action a typed name or byte text gives, the fixed left button and the read-out's
// names.

#include "state/button_rules.h"

#include "device_context_fixture.h"

#include "data/default_keys.h"
#include "i18n/language_service.h"

using namespace orvik;

namespace {

// Holds an English and a Vietnamese service side by side, because resolveAction takes two
// translators: one to recognise what was typed and one to name the result.
class Languages : public ::testing::Test {
protected:
    Languages() {
        // Stored before start(), so that the service comes up in Vietnamese. The English one has
        // nothing stored and is never started.
        viStore.setItem(LanguageService::kStorageKey, QStringLiteral("vi_VN"));
        vi.start();
    }
    // Declared before the services, which are constructed with these stores.
    MemoryKeyValueStore enStore, viStore;
    LanguageService en{enStore, nullptr};
    LanguageService vi{viStore, nullptr};
    Translator english = [this](const QString& id) { return en.t(id); };
    Translator vietnamese = [this](const QString& id) { return vi.t(id); };
};

// One typed text with the name and the four bytes expected for it. typed may be a name, a caption,
// a string id or bytes in hexadecimal.
struct ActionCase {
    const char* typed;
    const char* keyName; // in English
    int type, code1, code2, code3;
};

// Names match without regard to case, and bytes may be separated by blanks or colons or follow 0x
// without a gap. "0x30e90000" splits into 30 e9 00 00, the bytes of "Volume +", and so gets that
// name. Bytes that match no action are still accepted and are named by their own text.
TEST_F(Languages, ResolvesPickerNamesCaptionsAndBytes) {
    const ActionCase cases[] = {
        {"Middle Button", "Middle Button", 0x20, 0x04, 0, 0}, // System entry by its English name
        {"middle button", "Middle Button", 0x20, 0x04, 0, 0},
        {"middleButton", "Middle Button", 0x20, 0x04, 0, 0}, // by its string id
        {"Middle Click", "Middle Button", 0x20, 0x04, 0, 0}, // by its default-name id's text
        {"Ctrl + C", "Ctrl + C", 0x10, 0x01, 0x06, 0},       // Instruction caption
        {"ctrl+c", "Ctrl + C", 0x10, 0x01, 0x06, 0},
        {"DPI +", "DPI +", 0xF0, 0x01, 0x01, 0},
        {"Volume +", "Volume +", 0x30, 0xE9, 0x00, 0},
        {"A", "A", 0x10, 0x00, 0x04, 0}, // Keyboard caption
        {"Num -", "Num -", 0x10, 0x00, 0x56, 0},
        {"20 02 00 00", "Right Button", 0x20, 0x02, 0, 0}, // bytes, named like a reported slot
        {"0x30e90000", "Volume +", 0x30, 0xE9, 0, 0},
        {"f0:01:02:00", "DPI -", 0xF0, 0x01, 0x02, 0},
        {"21 aa 00 00", "21 aa 00 00", 0x21, 0xAA, 0, 0}, // no name: the bytes themselves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto a = resolveAction(QString::fromUtf8(c.typed), english, english, {});
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->keyName, QString::fromUtf8(c.keyName));
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(a->code1, c.code1);
        EXPECT_EQ(a->code2, c.code2);
        EXPECT_EQ(a->code3, c.code3);
    }
    // Byte text has to give exactly four bytes: two, three and five are refused, and so is 1ff,
    // which does not fit into one byte.
    for (const char* typed : {"", "Nothing like it", "20 04 00", "20 04 00 00 00", "1ff 00 00 00", "0x2004"})
        EXPECT_FALSE(resolveAction(QString::fromUtf8(typed), english, english, {})) << typed;
}

TEST_F(Languages, SystemNamesAreStoredInTheCurrentLanguageCaptionsAsTheyAre) {
    // The typed name is recognised in English, the first translator, and the result is named by
    // the second.
    const auto system = resolveAction(QStringLiteral("Middle Button"), english, vietnamese, {});
    ASSERT_TRUE(system);
    EXPECT_EQ(system->keyName, vi.t(QStringLiteral("middleButton")));
    // Makes sure the two languages really differ here; otherwise the check before it would also
    // pass with the English name.
    EXPECT_NE(system->keyName, QStringLiteral("Middle Button"));
    const auto caption = resolveAction(QStringLiteral("Ctrl + C"), english, vietnamese, {});
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->keyName, QStringLiteral("Ctrl + C"));
}

TEST_F(Languages, MacroBytesTakeTheLibraryName) {
    const MacroList library{Macro(Json{{"name", "first"}, {"type", 0}, {"actions", Json::array()}}),
                            Macro(Json{{"name", "second"}, {"type", 2}, {"actions", Json::array()}})};
    // The second byte is the position in the library, counted from 0, so 01 is the macro "second".
    const auto known = resolveAction(QStringLiteral("70 01 00 02"), english, english, library);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->keyName, QStringLiteral("second"));
    const auto beyond = resolveAction(QStringLiteral("70 05 00 00"), english, english, library);
    ASSERT_TRUE(beyond);
    // Position 5 is past the two macros, so the name is a general text with the number counted
    // from 1, here 6.
    EXPECT_EQ(beyond->keyName, english(QStringLiteral("530")) + QStringLiteral("6"));
}

TEST_F(Languages, TheReadOutNamesReportedSlotsAndKeepsTheDefaultWhereNoneIsAssigned) {
    KeyList defaults;
    // Slot i gets the code 1 << i, so the defaults all differ and a record that ended up in the
    // wrong slot would be noticed.
    for (int i = 0; i < 7; ++i)
        defaults.push_back(KeyAssignment::make(i, i, "default" + std::to_string(i), "L", 0x20, 1 << i, 0, 0));
    const MacroList library{Macro(Json{{"name", "first"}, {"type", 0}, {"actions", Json::array()}}),
                            Macro(Json{{"name", "second"}, {"type", 2}, {"actions", Json::array()}})};
    // The reported records carry bytes but no names, so a name in the result comes from the action
    // table, the library or the default record.
    const KeyList reported{
        KeyAssignment::make(0, 0, "", "", 0x20, 0x04, 0, 0), // a named action
        KeyAssignment::make(1, 1, "", "", 0x00, 0x01, 0, 0), // unassigned
        KeyAssignment::make(2, 2, "", "", 0xFF, 0x01, 2, 3), // unassigned
        KeyAssignment::make(3, 3, "", "", 0x70, 0x01, 0, 2), // the library's second macro
        KeyAssignment::make(4, 4, "", "", 0x70, 0x05, 0, 0), // a macro the library does not hold
        KeyAssignment::make(5, 5, "", "", 0x70, 0x00, 0, 0), // the first macro
    };                                                       // slot 6 not reported

    const KeyList keys = namedButtons(defaults, reported, library, english);
    // The defaults set the length: seven slots come out although only six were reported.
    ASSERT_EQ(keys.size(), defaults.size());
    EXPECT_EQ(keys[0].keyName(), en.t(QStringLiteral("middleButton")).toStdString());
    // Slot 0 changes from its default code 0x01 to the reported 0x04, while index and key value
    // stay as they were.
    EXPECT_EQ((std::array{keys[0].type(), keys[0].code1(), keys[0].index(), keys[0].keyValue()}),
              (std::array{0x20, 0x04, 0, 0}));
    EXPECT_EQ(keys[0].lang(), "L"); // the default record's other members stay
    // Compared as whole records: for an unassigned slot, neither the reported type nor its codes
    // may come through, even where they are not zero as in slot 2.
    EXPECT_EQ(keys[1], defaults[1]);
    EXPECT_EQ(keys[2], defaults[2]);
    EXPECT_EQ(keys[3].keyName(), "second");
    EXPECT_EQ((std::array{keys[3].type(), keys[3].code1(), keys[3].code2(), keys[3].code3()}),
              (std::array{0x70, 0x01, 0, 2}));
    EXPECT_NE(keys[4].keyName(), "first");
    EXPECT_NE(keys[4].keyName(), "second");
    // The bytes are kept although the library has no macro at position 5, so the assignment in the
    // mouse is not lost from view.
    EXPECT_EQ(keys[4].code1(), 0x05);
    EXPECT_EQ(keys[5].keyName(), "first");
    EXPECT_EQ(keys[6], defaults[6]);

    // Without a library no macro action takes a macro's name.
    const KeyList bare = namedButtons(defaults, reported, {}, english);
    // The same reports with an empty library: a macro's name can come only from the library passed
    // in.
    EXPECT_NE(bare[3].keyName(), "second");
    EXPECT_NE(bare[5].keyName(), "first");
}

TEST(AssignAction, OnlyTheSlotsActionChangesAndTheLeftButtonNever) {
    const KeyList keys = builtInButtonList();
    const ButtonAction copy{QStringLiteral("Ctrl + C"), 0x10, 0x01, 0x06, 0x00};

    const ButtonAssignment assigned = assignAction(keys, 2, copy);
    ASSERT_EQ(assigned.outcome, ButtonAssignment::Outcome::Assigned);
    ASSERT_EQ(assigned.keys.size(), keys.size());
    // Compares the other slots as whole records, so a side effect on a neighbour would show.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i == 2)
            continue;
        EXPECT_EQ(assigned.keys[i], keys[i]) << i;
    }
    const KeyAssignment& slot = assigned.keys[2];
    EXPECT_EQ(slot.keyName(), "Ctrl + C");
    EXPECT_EQ(slot.type(), 0x10);
    EXPECT_EQ(slot.code1(), 0x01);
    EXPECT_EQ(slot.code2(), 0x06);
    EXPECT_EQ(slot.code3(), 0x00);
    EXPECT_EQ(slot.index(), keys[2].index()); // the record keeps its place and default name
    EXPECT_EQ(slot.keyValue(), keys[2].keyValue());
    EXPECT_EQ(slot.lang(), keys[2].lang());

    // The left button is refused whatever the action, here with one that slot 2 has just accepted.
    EXPECT_EQ(assignAction(keys, kLeftButtonSlot, copy).outcome, ButtonAssignment::Outcome::LeftButtonFixed);
    // One position below the list and one beyond it; both are reported as an outcome.
    for (int missing : {-1, 42})
        EXPECT_EQ(assignAction(keys, missing, copy).outcome, ButtonAssignment::Outcome::NoSuchSlot)
            << missing;
}

} // namespace
