// Key-code tables, modifier words and action naming.

#include "data/action_codes.h"
#include "data/default_keys.h"
#include "data/key_catalogue.h"
#include "data/key_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace orvik;

namespace {

// A small English catalogue; any other id comes back unchanged.
QString english(const QString& id) {
    static const std::map<QString, QString> texts{
        {"copy", "Copy"},      {"cut", "Cut"},         {"paste", "Paste"},        {"dpiSwitch", "DPI switch"},
        {"530", "Macro"},      {"leftButton", "Left"}, {"forbidden", "Disable"},  {"scrollUp", "Scroll up"},
        {"102", "Left click"}, {"126", "Volume +"},    {"volumeUp", "Volume up"}, {"dpi", "DPI"},
    };
    // Falling back to the id makes a missing translation visible in the expected texts, and lets
    // ids such as "backward" serve as names.
    auto it = texts.find(id);
    return it == texts.end() ? id : it->second;
}

QString chinese(const QString& id) {
    // Only the macro word is translated, enough to tell which translator an action name went
    // through.
    return id == QLatin1String("530") ? QStringLiteral("宏") : id;
}

} // namespace

TEST(KeyCodeTables, SizesAndCrossReferences) {
    // The sizes are fixed on purpose: adding or removing a row means changing the number here too.
    EXPECT_EQ(keyCodeUsages.size(), 123u);
    EXPECT_EQ(webCodeKeys.size(), 126u);
    EXPECT_EQ(keyCodeLabels.size(), 111u);

    std::set<std::string_view> names, usagesSeen;
    std::set<int> usages;
    for (const auto& e : keyCodeUsages) {
        // insert() reports false for a repeat, so together these two checks make the table
        // one-to-one: no key code twice and no usage twice.
        EXPECT_TRUE(names.insert(e.keyCode).second) << e.keyCode;
        EXPECT_TRUE(usages.insert(e.usage).second) << e.usage;
    }
    // These usages have no row, so a lookup by usage must cope with gaps in the numbering.
    for (int hole : {50, 100, 102, 116})
        EXPECT_FALSE(usages.count(hole)) << hole;
    std::set<std::string_view> webCodes;
    for (const auto& e : webCodeKeys) {
        // Only the web codes must be unique. There are 126 of them for 123 key codes, so some
        // share a key code.
        EXPECT_TRUE(webCodes.insert(e.webCode).second) << e.webCode;
        // A web code reaches its usage through its key code; a key code without a usage would
        // break that chain.
        EXPECT_TRUE(keyCodeUsage(e.keyCode).has_value()) << e.webCode << " -> " << e.keyCode;
    }
    for (const auto& e : keyCodeLabels)
        EXPECT_TRUE(keyCodeUsage(e.keyCode).has_value()) << e.keyCode;
    // IntlYen has a usage, 137, but is deliberately without a label, as the label cases below also
    // expect.
    for (const auto& e : webCodeLabels)
        EXPECT_NE(e.webCode, "IntlYen");
}

TEST(KeyCodeTables, UsageForWebCode) {
    struct Case {
        const char* webCode;
        // Empty for a code the tables do not list. Case counts: "KeyA" is known, "keya" is not.
        std::optional<int> usage;
    } cases[] = {
        {"NumpadComma", 54},    {"AudioVolumeMute", 168},
        {"AudioVolumeUp", 169}, {"AudioVolumeDown", 170},
        {"F24", 115},           {"KeyA", 4},
        {"Digit0", 39},         {"ShiftRight", 229},
        {"OSLeft", 227},        {"MetaRight", 231},
        {"IntlYen", 137},       {"NumpadEqual", 103},
        {"Fn", std::nullopt},   {"", std::nullopt},
        {"keya", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both argument types, plain text and QString, must give the same answer.
        EXPECT_EQ(usageForWebCode(c.webCode), c.usage) << c.webCode;
        EXPECT_EQ(usageForWebCode(QString::fromLatin1(c.webCode)), c.usage) << c.webCode;
    }
}

TEST(KeyCodeTables, LabelForWebCode) {
    struct Case {
        const char* webCode;
        // An empty label covers two situations: a code with no usage, such as "Fn", and a known
        // key without a caption, such as "IntlYen". The label alone cannot tell them apart.
        QString label;
    } cases[] = {
        {"NumpadDivide", "÷"}, {"F14", ""},         {"", ""},
        {"IntlYen", ""},       {"F13", "F13"},      {"Digit1", "1 !"},
        {"Backslash", "\\ |"}, {"Quote", "' \""},   {"ArrowRight", "→"},
        {"IntlRo", "/"},       {"MetaLeft", "WIN"}, {"NumpadComma", ", <"},
        {"Numpad0", "Num 0"},  {"Fn", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labelForWebCode(c.webCode), c.label) << c.webCode;
        EXPECT_EQ(labelForWebCode(QString::fromLatin1(c.webCode)), c.label) << c.webCode;
    }
}

TEST(ActionCodes, ModifierNames) {
    struct Case {
        // The low four bits are the left-hand modifiers and the high four the right-hand ones,
        // each in the order Ctrl, Shift, Alt, Win. 0x11 is therefore both Ctrl keys and gives a
        // single "CTRL".
        int byte;
        // The words come in the fixed order CTRL, WIN, ALT, SHIFT, which is not the order of the
        // bits: 0x09 has bits 0 and 3 and gives CTRL, WIN.
        QStringList words;
    } cases[] = {
        {0x00, {}},        {0x11, {"CTRL"}},        {0xFF, {"CTRL", "WIN", "ALT", "SHIFT"}},
        {0x22, {"SHIFT"}}, {0x09, {"CTRL", "WIN"}}, {0x46, {"ALT", "SHIFT"}},
        {0x80, {"WIN"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modifierNames(c.byte), c.words) << c.byte;
}

TEST(ActionCodes, WebButtonBits) {
    struct Case {
        const char* button;
        // The browser counts middle as 1 and right as 2, while the mouse report has right at 0x02
        // and middle at 0x04, so the bit is not simply 1 shifted by the button number. Buttons
        // past "4" have none.
        std::optional<std::uint8_t> bit;
    } cases[] = {{"0", 0x01}, {"1", 0x04},         {"2", 0x02},       {"3", 0x08},
                 {"4", 0x10}, {"5", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(buttonBitForWebButton(QString::fromLatin1(c.button)), c.bit) << c.button;
}

TEST(ActionName, Cases) {
    const SystemList systemList = translatedSystemList(english);
    ASSERT_EQ(systemList.size(), 27u);
    // The first entry's name is the translation of id "102", made when the list is built.
    EXPECT_EQ(systemList.front().name, QStringLiteral("Left click"));

    struct Case {
        int type, code1, code2, code3;
        // An empty text means that no source could name the action.
        QString expected;
    } cases[] = {
        {0x10, 0x01, 0x06, 0x00, "Copy"}, // systemKey wins over "Ctrl + C"
        {0x10, 0x01, 0x1B, 0x00, "Cut"},
        {0x10, 0x00, 0x04, 0x00, "A"},        // Keyboard caption, untranslated
        {0x10, 0x04, 0x3D, 0x00, "Alt + F4"}, // Other caption
        {0x10, 0x00, 0xE3, 0x00, "Left Windows"},
        {0x70, 0, 0, 0, "Macro1"},
        {0x70, 31, 0, 2, "Macro32"},
        {0x21, 0x61, 0, 0, ""}, // fire key: in no table
        {0x21, 0xAA, 0, 0, ""},
        {0xF0, 0x01, 0x03, 0, "DPI switch"},
        {0xF0, 0x01, 0x01, 0, "DPI +"},
        {0x20, 0x00, 0x00, 0, "Disable"}, // Other `forbidden`
        {0x20, 0x01, 0x00, 0, "Left"},
        {0x21, 0x38, 0x01, 0, "Scroll up"},
        {0x30, 0xE9, 0x00, 0, "Volume up"},
        // Keyboard actions no catalogue lists: modifier words and the Keyboard caption.
        {0x10, 0x03, 0x04, 0x00, "CTRL+SHIFT+A"},
        {0x10, 0x05, 0x00, 0x00, "CTRL+ALT"},
        {0x10, 0x00, 0x68, 0x00, ""}, // F13: no caption
        {0x10, 0x02, 0x68, 0x00, "SHIFT"},
        {0x10, 0x00, 0x04, 0x01, "A"}, // code3 set: no catalogue tuple, still named by its usage
        {0x30, 0x01, 0x01, 0, ""},
        {0x00, 0, 0, 0, ""},
        {0xFF, 0xFF, 0xFF, 0xFF, ""},
    };
    // For type 0x10, code1 holds the modifier bits and code2 the key usage: 0x03 with 0x04 gives
    // CTRL and SHIFT, then "A". Type 0x70 adds one to code1, so 31 becomes "Macro32". A catalogue
    // name is preferred to the assembled one, which is why Ctrl with usage 0x06 reads "Copy".
    for (const auto& c : cases)
        EXPECT_EQ(actionName(systemList, c.type, c.code1, c.code2, c.code3, english), c.expected)
            << std::hex << c.type << "/" << c.code1 << "/" << c.code2 << "/" << c.code3;

    // The list was built with English texts, yet the macro word is Chinese: it comes from the
    // translator passed to this call.
    EXPECT_EQ(actionName(systemList, 0x70, 0, 0, 0, chinese), QStringLiteral("宏1"));
}

TEST(ActionName, SystemListIsTheLastSource) {
    // An entry found only in the system list names the action by its lang's translation.
    SystemList custom{{"Shown", "X", "126", 0x30, 0x01, 0x05, 0}, {"Bare", "Y", "", 0x30, 0x02, 0x05, 0}};
    // The translation of "126" wins over the stored name "Shown".
    EXPECT_EQ(actionName(custom, 0x30, 0x01, 0x05, 0, english), QStringLiteral("Volume +"));
    // With no lang to translate, the stored name is used.
    EXPECT_EQ(actionName(custom, 0x30, 0x02, 0x05, 0, english), QStringLiteral("Bare"));
}

TEST(DefaultKeys, BuiltInListAndDefinitionSlots) {
    const KeyList list = builtInButtonList();
    // Fatal on a mismatch, because the loop below indexes ten entries.
    ASSERT_EQ(list.size(), 10u);
    const char* names[] = {"leftButton", "rightButton", "middleButton", "backward",        "forward",
                           "110_dpi",    "108",         "109",          "111_dpisubtract", "fireKey"};
    // The ids do not follow slot order: backward in slot 3 has 107 and forward in slot 4 has 106.
    const char* langs[] = {"102",    "104", "105", "107", "106", "110_dpi", "108", "109", "111_dpisubtract",
                           "fireKey"};
    // Type and code1 of each slot; code2 and code3 are zero throughout.
    const int actions[][2] = {{0x20, 0x01}, {0x20, 0x02}, {0x20, 0x04}, {0x20, 0x08}, {0x20, 0x10},
                              {0x21, 0x55}, {0x21, 0xAA}, {0x21, 0xAA}, {0x21, 0xAA}, {0x21, 0x61}};
    for (int i = 0; i < 10; ++i) {
        const auto& k = list[static_cast<std::size_t>(i)];
        EXPECT_EQ(k.json(),
                  KeyAssignment::make(i, i, names[i], langs[i], actions[i][0], actions[i][1], 0, 0).json())
            << i;
    }
    EXPECT_TRUE(defaultActionForKeyValue(5).has_value());
    EXPECT_EQ(defaultActionForKeyValue(5)->definitionKeyName, "dpi");
    // Slot 6 is in the built-in list but has no default action, so having an entry there does not
    // imply a default.
    EXPECT_FALSE(defaultActionForKeyValue(6).has_value());
    EXPECT_FALSE(defaultActionForKeyValue(-1).has_value());
}

TEST(DefaultKeys, SlotTakesBackItsDefaultAfterMacroDelete) {
    // A slot holding a macro (type 0x70), plus a member the program does not know, to show what
    // survives the restore.
    KeyAssignment slot(Json{{"index", 3},
                            {"keyValue", 3},
                            {"keyName", "My macro"},
                            {"lang", "107"},
                            {"type", 0x70},
                            {"code1", 2},
                            {"code2", 0},
                            {"code3", 4},
                            {"extra", true}});
    auto restored = withDefaultAction(slot, english);
    ASSERT_TRUE(restored.has_value());
    // Only the name, the type and the codes are replaced; type 32 is 0x20. The index, the lang,
    // the unknown member and the member order stay as they were.
    EXPECT_EQ(
        restored->json().dump(),
        R"({"index":3,"keyValue":3,"keyName":"backward","lang":"107","type":32,"code1":8,"code2":0,"code3":0,"extra":true})");
    KeyAssignment dpiSlot = KeyAssignment::make(5, 5, "m", "110_dpi", 0x70, 0, 0, 0);
    // The restored name goes through the translator: "dpi" becomes "DPI".
    EXPECT_EQ(withDefaultAction(dpiSlot, english)->keyName(), "DPI");
    // Slot 7 has no default to return to, so the result is empty and callers must check it before
    // use.
    EXPECT_FALSE(
        withDefaultAction(KeyAssignment::make(7, 7, "m", "109", 0x70, 0, 0, 0), english).has_value());
}
