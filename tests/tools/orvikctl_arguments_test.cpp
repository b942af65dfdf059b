// orvikctl's argument rules: which action a typed name or byte text gives, and which configuration
// assignments pass.

#include "arguments.h"

#include "data/key_value_store.h"
#include "i18n/language_service.h"

#include <gtest/gtest.h>

namespace orvik::ctl {
namespace {

class Languages : public ::testing::Test {
protected:
    Languages() {
        viStore.setItem(LanguageService::kStorageKey, QStringLiteral("vi_VN"));
        vi.start();
    }
    MemoryKeyValueStore enStore, viStore;
    LanguageService en{enStore, nullptr};
    LanguageService vi{viStore, nullptr};
    Translator english = [this](const QString& id) { return en.t(id); };
    Translator vietnamese = [this](const QString& id) { return vi.t(id); };
};

struct ActionCase {
    const char* typed;
    const char* keyName; // in English
    int type, code1, code2, code3;
};

TEST_F(Languages, ResolvesPickerNamesCaptionsAndBytes) {
    const ActionCase cases[] = {
        {"Middle Button", "Middle Button", 0x20, 0x04, 0, 0}, // System entry by its English name
        {"middle button", "Middle Button", 0x20, 0x04, 0, 0},
        {"middleButton", "Middle Button", 0x20, 0x04, 0, 0}, // by its string id
        {"Middle Click", "Middle Button", 0x20, 0x04, 0, 0}, // by its default-name id's text
        {"Ctrl + C", "Ctrl + C", 0x10, 0x01, 0x06, 0},        // Instruction caption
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
    for (const char* typed : {"", "Nothing like it", "20 04 00", "20 04 00 00 00", "1ff 00 00 00", "0x2004"})
        EXPECT_FALSE(resolveAction(QString::fromUtf8(typed), english, english, {})) << typed;
}

TEST_F(Languages, SystemNamesAreStoredInTheCurrentLanguageCaptionsAsTheyAre) {
    const auto system = resolveAction(QStringLiteral("Middle Button"), english, vietnamese, {});
    ASSERT_TRUE(system);
    EXPECT_EQ(system->keyName, vi.t(QStringLiteral("middleButton")));
    EXPECT_NE(system->keyName, QStringLiteral("Middle Button"));
    const auto caption = resolveAction(QStringLiteral("Ctrl + C"), english, vietnamese, {});
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->keyName, QStringLiteral("Ctrl + C"));
}

TEST_F(Languages, MacroBytesTakeTheLibraryName) {
    const MacroList library{Macro(Json{{"name", "first"}, {"type", 0}, {"actions", Json::array()}}),
                            Macro(Json{{"name", "second"}, {"type", 2}, {"actions", Json::array()}})};
    const auto known = resolveAction(QStringLiteral("70 01 00 02"), english, english, library);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->keyName, QStringLiteral("second"));
    const auto beyond = resolveAction(QStringLiteral("70 05 00 00"), english, english, library);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->keyName, english(QStringLiteral("530")) + QStringLiteral("6"));
}

TEST(ConfigAssignments, ValuesAreCheckedPerFieldAndDpiIsClamped) {
    struct Case {
        const char* word;
        int value; // -1: refused
    };
    const Case cases[] = {
        {"report_rate=0", 0},      {"report_rate=3", 3},         {"report_rate=4", -1},   {"report_rate=-1", -1},
        {"dpi1_value=1600", 1600}, {"dpi6_value=60000", 50000},  {"dpi2_value=10", 50},   {"dpi3_value=0x640", 1600},
        {"dpi_count=0", -1},       {"dpi_count=6", 6},           {"scroll_flag=2", -1},   {"lod_value=2", 2},
        {"key_respond=21", -1},    {"wakeup_flag=16", -1},       {"move_light_flag=1", 1}, {"light_mode=256", -1},
        {"nosuch_field=1", -1},    {"report_rate=fast", -1},     {"report_rate", -1},     {"=3", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        if (c.value < 0) {
            try {
                parseConfigAssignments({QString::fromUtf8(c.word)});
                ADD_FAILURE() << "accepted";
            } catch (const CommandError& e) {
                EXPECT_EQ(e.code, kBadUsage);
            }
            continue;
        }
        const auto parsed = parseConfigAssignments({QString::fromUtf8(c.word)});
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].value, c.value);
    }
}

TEST(ConfigAssignments, OtherMembersPassThroughAndTheLevelMustBeInUse) {
    const MouseConfig base(Json{{"report_rate", 3}, {"dpi_count", 4}, {"dpi_index", 1}, {"dpi1_value", 800},
                                {"vendor_extra", 7}});
    const MouseConfig next =
        applyConfigAssignments(base, parseConfigAssignments({QStringLiteral("dpi1_value=1600"), QStringLiteral("report_rate=1")}));
    EXPECT_EQ(next.json().dump(),
              R"({"report_rate":1,"dpi_count":4,"dpi_index":1,"dpi1_value":1600,"vendor_extra":7})");
    EXPECT_THROW(applyConfigAssignments(base, parseConfigAssignments({QStringLiteral("dpi_index=4")})), CommandError);
    EXPECT_THROW(applyConfigAssignments(base, parseConfigAssignments({QStringLiteral("dpi_count=1")})), CommandError);
    EXPECT_NO_THROW(applyConfigAssignments(
        base, parseConfigAssignments({QStringLiteral("dpi_count=6"), QStringLiteral("dpi_index=5")})));
}

} // namespace
} // namespace orvik::ctl
