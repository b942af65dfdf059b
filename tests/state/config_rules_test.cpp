// The configuration rules: member ranges, the level in use, the DPI tab's commit rule and the factory record.

#include "state/config_rules.h"

#include "device_context_fixture.h"
#include "log_capture.h"

#include <cmath>
#include <limits>

using namespace orvik;

namespace {

using Reason = ConfigRefusal::Reason;

// Every row calls checkConfigValue on its own, so other members play no part. That is why
// dpi_index 5 passes here: whether the level is in use depends on dpi_count, and only
// applyConfigChanges looks at both.
TEST(ConfigValues, EachMemberIsCheckedAgainstWhatTheMouseCanHold) {
    struct Case {
        const char* field;
        int value;
        std::optional<int> stored; // nothing: refused
        // Read only for refused rows, so a row that expects a stored value leaves it at the
        // default.
        Reason reason = Reason::OutOfRange;
    };
    const Case cases[] = {
        {"report_rate", 0, 0},
        {"report_rate", 3, 3},
        {"report_rate", 4, {}},
        {"report_rate", -1, {}},
        {"dpi_count", 0, {}},
        {"dpi_count", 6, 6},
        {"dpi_flag", 7, {}},
        {"dpi_index", 5, 5},
        {"dpi_index", 6, {}},
        {"scroll_flag", 2, {}},
        {"lod_value", 0, {}},
        {"lod_value", 2, 2},
        {"key_respond", 20, 20},
        {"key_respond", 21, {}},
        {"wakeup_flag", 16, {}},
        {"move_light_flag", 15, 15},
        {"light_mode", 256, {}},
        {"sensor_flag", 255, 255},
        // DPI values are clamped to what the frame carries, not refused.
        {"dpi1_value", 1600, 1600},
        {"dpi6_value", 60000, 50000},
        {"dpi2_value", 10, 50},
        {"nosuch_field", 1, {}, Reason::UnknownField},
        {"dpi7_value", 800, {}, Reason::UnknownField},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + std::to_string(c.value));
        const CheckedValue checked = checkConfigValue(c.field, c.value);
        // A refusal has to name the field and repeat the value as it was passed in, not a clamped
        // one. The loop then moves on, because a refused check has no value worth comparing.
        if (!c.stored) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.refusal->reason, c.reason);
            EXPECT_EQ(checked.refusal->field, c.field);
            EXPECT_EQ(checked.refusal->value, c.value);
            continue;
        }
        ASSERT_TRUE(checked.ok());
        EXPECT_EQ(checked.value, *c.stored);
    }
    // An out-of-range refusal also carries the permitted range. For key_respond that is 0 to 20,
    // in line with the rows above where 20 is taken and 21 refused.
    const auto range = checkConfigValue("key_respond", 99).refusal;
    ASSERT_TRUE(range);
    EXPECT_EQ(range->min, 0);
    EXPECT_EQ(range->max, 20);
}

// The input is deliberately out of order and holds one member, something_else, that the result
// must drop.
TEST(FactoryConfig, TheDefinitionsMembersInTheMousesOrderWithTheFlagFromTheCount) {
    const MouseConfig defaults(Json{{"light_mode", 2},
                                    {"dpi_count", 4},
                                    {"dpi_flag", 6},
                                    {"report_rate", 1},
                                    {"dpi1_value", 400},
                                    {"dpi_index", 0},
                                    {"sensor_flag", 53},
                                    {"something_else", 7}});
    const MouseConfig factory = factoryConfig(defaults);
    std::vector<std::string> members;
    for (const auto& [k, v] : factory.json().items())
        members.push_back(k);
    // The comparison is by position, so it checks the order as well as the selection. The members
    // come out in a fixed order of their own, neither that of the input nor alphabetical.
    EXPECT_EQ(members, (std::vector<std::string>{"report_rate", "dpi_index", "dpi_flag", "dpi_count",
                                                 "dpi1_value", "sensor_flag", "light_mode"}));
    // The definition gives dpi_flag 6 and dpi_count 4; the count wins, so the flag becomes 4.
    EXPECT_EQ(factory.get("dpi_flag"), 4);
    EXPECT_EQ(factory.get("light_mode"), 2);
    // A member missing from the definition stays missing instead of being filled with zero. By the
    // same rule an empty definition gives an empty record.
    EXPECT_FALSE(factory.has("move_light_flag"));
    EXPECT_TRUE(factoryConfig(MouseConfig(Json::object())).json().empty());
}

TEST(ConfigChanges, OtherMembersPassThroughAndTheLevelMustBeInUse) {
    // Four levels are in use, so the valid indexes are 0 to 3, and level 1 is selected. The cases
    // below are judged against these two numbers.
    const MouseConfig base(Json{
        {"report_rate", 3}, {"dpi_count", 4}, {"dpi_index", 1}, {"dpi1_value", 800}, {"vendor_extra", 7}});
    const CheckedConfig next = applyConfigChanges(base, {{"dpi1_value", 1600}, {"report_rate", 1}});
    ASSERT_TRUE(next.ok());
    // Comparing the dumped text checks order too: the changed members keep their old places
    // although the changes name dpi1_value before report_rate, and vendor_extra survives
    // untouched.
    EXPECT_EQ(next.config.json().dump(),
              R"({"report_rate":1,"dpi_count":4,"dpi_index":1,"dpi1_value":1600,"vendor_extra":7})");

    // The level rule looks at the configuration after all changes are applied. Index 5 would fail
    // against the old count of 4, but passes when the same change raises the count to 6.
    const struct {
        std::vector<ConfigChange> changes;
        bool refused;
    } level[] = {
        {{{"dpi_index", 4}}, true},                    // beyond the four levels in use
        {{{"dpi_count", 1}}, true},                    // leaves the selected level out
        {{{"dpi_count", 6}, {"dpi_index", 5}}, false}, // both at once
        {{{"dpi_index", 3}}, false},
    };
    for (const auto& c : level) {
        const CheckedConfig checked = applyConfigChanges(base, c.changes);
        EXPECT_EQ(!checked.ok(), c.refused) << c.changes.front().field;
        // The expected limit is read from the configuration returned with the refusal, so that has
        // to be filled in even when the change is refused. For dpi_index 4 with a count of 4 the
        // limit is 3.
        if (checked.refusal) {
            EXPECT_EQ(checked.refusal->reason, Reason::LevelNotInUse);
            EXPECT_EQ(checked.refusal->max, checked.config.get("dpi_count") - 1);
        }
    }
    // A refused value stops the whole change.
    const CheckedConfig refused = applyConfigChanges(base, {{"report_rate", 9}});
    // A report_rate of 9 breaks the range of the member itself, so the reason is OutOfRange and
    // not LevelNotInUse, although both come from the same call.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal->reason, Reason::OutOfRange);
}

// In order: lowest and highest DPI, number of levels, index of the selected level, slider marks.
// The empty list makes dpiSliderMarks work out the marks itself.
DpiConfig orvikRange() {
    return DpiConfig{200, 24000, 6, 2, {}};
}
// Kept in ascending order, as the tests replace one entry and expect the sorted result at a known
// index.
constexpr DpiLevels kOrvikLevels{1200, 2400, 3200, 4800, 6400, 12000};
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

TEST(DpiCommit, TypedValuesAreClampedAndRoundedUpToTheStep) {
    const struct {
        // Nothing typed and not-a-number are separate inputs, but both have to end at the minimum.
        std::optional<double> typed;
        int stored;
    } cases[] = {
        {1234, 1250},       {150, 200},
        {99999, 24000},     {std::nullopt, 200},
        {kNotANumber, 200}, {1250, 1250},
        {1200.5, 1250},     {-5, 200},
        {1e12, 24000},      {std::numeric_limits<double>::infinity(), 24000},
    };
    // The values 1e12 and infinity do not fit an int, so the bounds have to be applied while the
    // value is still a double; converting first would be undefined behaviour. A fraction also
    // counts towards rounding up: 1200.5 becomes 1250.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? std::to_string(*c.typed) : std::string("not a number"));
        EXPECT_EQ(commitDpiValue(c.typed, orvikRange(), kOrvikLevels, 0).value, c.stored);
    }
    // Bounds that are no multiple of the step: rounding goes up from the minimum, the maximum caps.
    const DpiConfig odd{220, 24010, 6, 2, {}};
    // The typed 100 is first raised to the minimum 220 and then rounded up to the next multiple of
    // 50, which is 250.
    EXPECT_EQ(commitDpiValue(100, odd, kOrvikLevels, 0).value, 250);
    // Here rounding gives 24050, which is past the maximum, so the cap has to come after the
    // rounding and leaves 24010.
    EXPECT_EQ(commitDpiValue(24001, odd, kOrvikLevels, 0).value, 24010);
    // Without bounds the slider's 200 to 12000 hold.
    EXPECT_EQ(commitDpiValue(std::nullopt, DpiConfig{}, kOrvikLevels, 0).value, 200);
    EXPECT_EQ(commitDpiValue(30000, DpiConfig{}, kOrvikLevels, 0).value, 12000);
}

TEST(DpiCommit, TheSixLevelsAreSortedAndTheSelectionFollowsTheValue) {
    // Level 2 changes from 3200 to 5000. Sorting places it after 4800, so the selection moves from
    // index 2 to 3 to stay on the value just typed.
    const DpiCommit moved = commitDpiValue(5000, orvikRange(), kOrvikLevels, 2);
    EXPECT_EQ(moved.levels, (DpiLevels{1200, 2400, 4800, 5000, 6400, 12000}));
    EXPECT_EQ(moved.selected, 3);

    // A value equal to another level's selects the first of the two.
    const DpiCommit equal = commitDpiValue(2400, orvikRange(), kOrvikLevels, 4);
    // The replaced level 4 held 6400. Afterwards 2400 stands at indexes 1 and 2, and the selection
    // is the lower one.
    EXPECT_EQ(equal.levels, (DpiLevels{1200, 2400, 2400, 3200, 4800, 12000}));
    EXPECT_EQ(equal.selected, 1);

    // Levels beyond the count in use take part in the sort too.
    const DpiCommit high = commitDpiValue(20000, orvikRange(), kOrvikLevels, 0);
    // The first level, 1200, is replaced by 20000 and travels to the end, so every other level
    // moves down by one index.
    EXPECT_EQ(high.levels, (DpiLevels{2400, 3200, 4800, 6400, 12000, 20000}));
    EXPECT_EQ(high.selected, 5);
}

TEST(DpiCommit, TheConfigurationTakesTheIndexAndTheSixValuesOnly) {
    const MouseConfig config(Json{{"report_rate", 2},
                                  {"dpi_count", 6},
                                  {"dpi_index", 2},
                                  {"dpi1_value", 1200},
                                  {"dpi2_value", 2400},
                                  {"dpi3_value", 3200},
                                  {"dpi4_value", 4800},
                                  {"dpi5_value", 6400},
                                  {"dpi6_value", 12000},
                                  {"vendor_extra", 1}});
    // Confirms the starting levels, since the expected text below only follows if the commit
    // starts from exactly these six.
    ASSERT_EQ(dpiLevels(config), kOrvikLevels);
    const MouseConfig next = withDpiCommit(config, commitDpiValue(5000, orvikRange(), dpiLevels(config), 2));
    // The count, report_rate and vendor_extra keep their values, and no member changes place.
    EXPECT_EQ(next.json().dump(),
              R"({"report_rate":2,"dpi_count":6,"dpi_index":3,"dpi1_value":1200,)"
              R"("dpi2_value":2400,"dpi3_value":4800,"dpi4_value":5000,"dpi5_value":6400,)"
              R"("dpi6_value":12000,"vendor_extra":1})");
}

// With maxima of 24000 and 16200 the marks run from the minimum in steps of 4000 and end on the
// maximum. With 12000 and 8000 the fixed list from 200 to 12000 is used, even where it reaches
// beyond the bounds. Marks given by the definition are used as they are.
TEST(DpiSlider, MarksAreTheDefinitionsOrGeneratedFromTheBounds) {
    const struct {
        DpiConfig range;
        std::vector<int> marks;
    } cases[] = {
        {{200, 24000, 6, 2, {}}, {200, 4200, 8200, 12200, 16200, 20200, 24000}},
        {{200, 12000, 6, 2, {}},
         {200, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000}},
        {{400, 8000, 6, 2, {}},
         {200, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000}},
        // The last step lands on the maximum: it is not doubled.
        {{200, 16200, 6, 2, {}}, {200, 4200, 8200, 12200, 16200}},
        {{200, 24000, 6, 2, {200, 12000, 24000}}, {200, 12000, 24000}},
        // No bounds: the slider's 200 to 12000.
        {{}, {200, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.min) + ".." + std::to_string(c.range.max));
        EXPECT_EQ(dpiSliderMarks(c.range), c.marks);
    }
    // A default-constructed range stands for "no bounds" and falls back to the same 200 and 12000
    // that commitDpiValue uses.
    EXPECT_EQ(dpiBounds(DpiConfig{}).min, 200);
    EXPECT_EQ(dpiBounds(DpiConfig{}).max, 12000);
    EXPECT_EQ(dpiBounds(orvikRange()).max, 24000);
}

TEST(DpiSelection, OnlyALevelInUseIsSelected) {
    const MouseConfig config(
        Json{{"dpi_count", 4}, {"dpi_index", 1}, {"dpi1_value", 800}, {"light_mode", 3}});
    const auto third = withDpiSelection(config, 3);
    ASSERT_TRUE(third);
    // Only dpi_index changes, from 1 to 3, the last of the four levels in use. Index 4 and
    // negative ones give nothing instead of being clamped.
    EXPECT_EQ(third->json().dump(), R"({"dpi_count":4,"dpi_index":3,"dpi1_value":800,"light_mode":3})");
    EXPECT_FALSE(withDpiSelection(config, 4));
    EXPECT_FALSE(withDpiSelection(config, -1));
    // A count the mouse cannot hold still leaves one level to select.
    EXPECT_TRUE(withDpiSelection(MouseConfig(Json{{"dpi_count", 0}}), 0));
    // A count of 0 is treated as 1, so index 0 is accepted and index 1 is already too high.
    EXPECT_FALSE(withDpiSelection(MouseConfig(Json{{"dpi_count", 0}}), 1));
}

// The preset values come from kOrvikLevels, so a configuration reset to these presets can be
// compared with that constant.
std::vector<DpiPreset> orvikGroups() {
    std::vector<DpiPreset> out;
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#800080"};
    for (int i = 0; i < 6; ++i)
        out.push_back({QString::number(i), i, kOrvikLevels[static_cast<std::size_t>(i)], colours[i],
                       QString::fromLatin1(colours[i]) + "1a"});
    return out;
}

TEST(DpiDefaults, TheDefinitionsLevelsCountAndSelection) {
    const auto defaults = dpiDefaults(orvikGroups(), orvikRange());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->count, 6);
    EXPECT_EQ(defaults->selected, 2);
    EXPECT_EQ(defaults->value, 3200);
    // Count, selection and all six levels differ from the defaults, so a member that the reset
    // misses shows up. The light and scroll members must come through unchanged.
    const MouseConfig before(Json{{"light_mode", 4},
                                  {"dpi_count", 3},
                                  {"dpi_index", 0},
                                  {"dpi1_value", 400},
                                  {"dpi2_value", 800},
                                  {"dpi3_value", 1600},
                                  {"dpi4_value", 50},
                                  {"dpi5_value", 50},
                                  {"dpi6_value", 50},
                                  {"scroll_flag", 1}});
    const MouseConfig after = withDpiDefaults(before, *defaults);
    EXPECT_EQ(after.get("dpi_index"), 2);
    EXPECT_EQ(after.get("dpi_count"), 6);
    EXPECT_EQ(dpiLevels(after), kOrvikLevels);
    EXPECT_EQ(after.get("light_mode"), 4);
    EXPECT_EQ(after.get("scroll_flag"), 1);

    // A selection beyond the definition's levels falls on its last; a count the mouse cannot hold
    // is brought into its range.
    std::vector<DpiPreset> two = orvikGroups();
    two.resize(2);
    // Two presets with a wanted index of 4 and a count of 9: the index falls to 1, whose value is
    // 2400, and the count is cut to 6.
    const auto few = dpiDefaults(two, DpiConfig{200, 24000, 9, 4, {}});
    ASSERT_TRUE(few);
    EXPECT_EQ(few->selected, 1);
    EXPECT_EQ(few->value, 2400);
    EXPECT_EQ(few->count, 6);
    const MouseConfig partial = withDpiDefaults(before, *few);
    // Only the two levels that have presets are overwritten; the other four keep 1600 and 50 from
    // the configuration before.
    EXPECT_EQ(dpiLevels(partial), (DpiLevels{1200, 2400, 1600, 50, 50, 50}));
}

TEST(DpiDefaults, NothingWithoutLevelsOrRangeAndTheReasonIsLogged) {
    // Has to exist before the calls below, as it collects the warnings they write. Each call
    // leaves out one of the two inputs, so the order of the messages shows which check spoke.
    test::LogCapture log;
    EXPECT_FALSE(dpiDefaults({}, orvikRange()));
    EXPECT_FALSE(dpiDefaults(orvikGroups(), DpiConfig{}));
    EXPECT_EQ(log.warnings(), (QStringList{"mouseDPIGroups is empty or not loaded, cannot reset to defaults.",
                                           "mouseDPIInfo is not loaded, cannot reset to defaults."}));
}

} // namespace
