// orvikctl's configuration words: which pass, and which are bad usage (the rules themselves are
// tested in tests/state).

#include "arguments.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvik::ctl {
namespace {

// DPI values outside any product's range, such as 60000, pass here unchanged, because the parser
// does not know the product; the other fields are held to their own ranges at once.
TEST(ConfigAssignments, ValuesAreCheckedPerFieldAndDpiValuesWaitForTheProductsRule) {
    struct Case {
        const char* word;
        // -1 can serve as the marker because no accepted word in the table yields a negative
        // value.
        int value; // -1: refused
    };
    // `0x640` shows that hexadecimal is read: 6 * 256 + 4 * 16 = 1600. The last row covers a value
    // that is no number, a word without `=`, and one without a field name.
    const Case cases[] = {
        {"report_rate=0", 0},     {"report_rate=3", 3},       {"report_rate=4", -1},
        {"report_rate=-1", -1},   {"dpi1_value=1600", 1600},  {"dpi6_value=60000", 60000},
        {"dpi2_value=10", 10},    {"dpi3_value=0x640", 1600}, {"dpi_count=0", -1},
        {"dpi_count=6", 6},       {"scroll_flag=2", -1},      {"lod_value=2", 2},
        {"key_respond=21", -1},   {"wakeup_flag=16", -1},     {"move_light_flag=1", 1},
        {"light_mode=256", -1},   {"dpi_flag=2", -1},         {"nosuch_field=1", -1},
        {"report_rate=fast", -1}, {"report_rate", -1},        {"=3", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        if (c.value < 0) {
            // The failure line is reached only when nothing was thrown. An exception of another
            // type is not caught here and fails the test too.
            try {
                parseConfigAssignments({QString::fromUtf8(c.word)});
                ADD_FAILURE() << "accepted";
            } catch (const CommandError& e) {
                EXPECT_EQ(e.code, kBadUsage);
            }
            continue;
        }
        const auto parsed = parseConfigAssignments({QString::fromUtf8(c.word)});
        // Must stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].value, c.value);
    }
}

TEST(ConfigAssignments, OtherMembersPassThroughAndTheLevelMustBeInUse) {
    const MouseConfig base(Json{
        {"report_rate", 3}, {"dpi_count", 4}, {"dpi_index", 1}, {"dpi1_value", 800}, {"vendor_extra", 7}});
    const MouseConfig next = applyConfigAssignments(
        base, parseConfigAssignments({QStringLiteral("dpi1_value=1600"), QStringLiteral("report_rate=1")}));
    // Comparing the dumped text pins the order of the members as well as their values, and shows
    // that the unknown `vendor_extra` survives.
    EXPECT_EQ(next.json().dump(),
              R"({"report_rate":1,"dpi_count":4,"dpi_index":1,"dpi1_value":1600,"vendor_extra":7})");
    // Four levels are in use, so the valid indexes are 0 to 3 and 4 is one too many.
    EXPECT_THROW(applyConfigAssignments(base, parseConfigAssignments({QStringLiteral("dpi_index=4")})),
                 CommandError);
    // The same rule from the other side: the base has index 1 selected, which a count of 1 (index
    // 0 only) would leave out of use.
    EXPECT_THROW(applyConfigAssignments(base, parseConfigAssignments({QStringLiteral("dpi_count=1")})),
                 CommandError);
    // Index 5 would be refused against the base's count of 4; it passes because the rule is
    // applied to the result of both assignments together.
    EXPECT_NO_THROW(applyConfigAssignments(
        base, parseConfigAssignments({QStringLiteral("dpi_count=6"), QStringLiteral("dpi_index=5")})));
}

TEST(ConfigAssignments, RefusalsNameTheFieldAndWhatItTakes) {
    // Returns the refusal's text, or "accepted" when nothing was thrown, so a missing refusal
    // shows up as a plain text mismatch.
    const auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const CommandError& e) {
            EXPECT_EQ(e.code, kBadUsage);
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(message([] { parseConfigAssignments({QStringLiteral("report_rate=4")}); }),
              "report_rate must be 0 to 3, not 4");
    EXPECT_EQ(message([] { parseConfigAssignments({QStringLiteral("lod_value=x")}); }),
              "lod_value wants an integer, not \"x\"");
    // `rfind(text, 0)` equal to 0 means "starts with": only the head of the field list is pinned,
    // so fields after `light_mode` can change freely.
    EXPECT_EQ(message([] {
                  parseConfigAssignments({QStringLiteral("nosuch=1")});
              }).rfind("unknown configuration field nosuch; fields: light_mode 0-255, ", 0),
              0u);
    const MouseConfig base(Json{{"dpi_count", 4}, {"dpi_index", 1}});
    // The assignment is built by hand, without the parser, so the refusal has to come from
    // `applyConfigAssignments` itself.
    EXPECT_EQ(message([&] {
                  applyConfigAssignments(base, {{"dpi_index", 4}});
              }),
              "dpi_index 4 is not one of the 4 DPI levels in use (0 to 3)");
    EXPECT_NE(configFieldRanges().indexOf(QStringLiteral("dpi1_value (the product's range, in steps of 50)")),
              -1);
    EXPECT_EQ(message([] { parseConfigAssignments({QStringLiteral("dpi_flag=2")}); }),
              "dpi_flag is never written to the mouse (it mirrors dpi_count): set dpi_count");
}

} // namespace
} // namespace orvik::ctl
