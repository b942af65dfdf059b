// The low-battery rule: which readings of a falling, charging or switched-off battery are told.

#include "state/battery_alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvik;

namespace {

// The defaults stand for the common case: {40} is a battery in use at 40 %, with alerts on and
// nothing told. told holds the threshold expected to be announced, not the level.
struct Step {
    int level;
    bool charging = false;
    bool enabled = true;
    std::optional<int> told = std::nullopt;
};

// The steps are successive readings of one battery, so their order is part of the case.
struct Story {
    const char* name;
    std::vector<Step> steps;
};

// Being told uses a threshold up, and only a level above it arms it again. After 15 and 5 were
// told, charging to 10 passes 5 but not 15: 14 stays silent and 5 is told again. Levels outside 1
// to 100 are ignored: after 15 was told, 101 does not arm it again, so 14 is silent, and 0 does
// not use up the threshold 5.
TEST(BatteryAlertRule, TellsEachThresholdOncePerFall) {
    const Story stories[] = {
        {"a slow fall tells 15 then 5, each once",
         {{40}, {20}, {16}, {15, false, true, 15}, {14}, {15}, {10}, {6}, {5, false, true, 5}, {4}, {1}}},
        {"a first reading already low tells the lower threshold only", {{4, false, true, 5}, {3}}},
        {"a first reading between the thresholds tells 15", {{9, false, true, 15}, {6}, {5, false, true, 5}}},
        {"a jump past both thresholds tells the lower one", {{30}, {3, false, true, 5}, {2}}},
        {"charging tells nothing, also below the thresholds", {{30, true}, {15, true}, {4, true}}},
        {"a charge above 15 lets the next fall tell again",
         {{15, false, true, 15},
          {5, false, true, 5},
          {4, true},
          {12, true},
          {16, true},
          {15, false, true, 15}}},
        {"charged above 5 but not above 15 re-arms only 5",
         {{15, false, true, 15}, {5, false, true, 5}, {10, true}, {14}, {5, false, true, 5}}},
        {"a charger unplugged while low is told", {{12, true}, {12, false, true, 15}}},
        {"charging does not use up a threshold", {{30}, {14, true}, {13, false, true, 15}}},
        {"switched off tells nothing", {{15, false, false}, {5, false, false}, {30, false, false}}},
        {"switched back on while low tells once", {{14, false, false}, {13, false, true, 15}, {12}}},
        {"switching off after a notice does not re-arm it",
         {{15, false, true, 15}, {14, false, false}, {13}}},
        {"no reading changes nothing",
         {{15, false, true, 15}, {0}, {101}, {-3}, {255}, {14}, {5, false, true, 5}, {0}, {4}}},
        {"on a threshold counts as reached; only above it re-arms",
         {{5, false, true, 5}, {5}, {6}, {5, false, true, 5}}},
    };
    for (const Story& story : stories) {
        // A new rule for each story, since it remembers which thresholds were told.
        BatteryAlertRule rule;
        int n = 0;
        for (const Step& step : story.steps) {
            EXPECT_EQ(rule.take({step.level, step.charging}, step.enabled), step.told)
                << story.name << ", step " << n << " (" << step.level << " %)";
            ++n;
        }
    }
}

// Only a stored "false" is shown to turn alerts off; an absent or unreadable value leaves them on,
// so damaged storage does not silence the warning.
TEST(BatteryAlertSetting, IsOnUnlessStoredOff) {
    MemoryKeyValueStore storage;
    EXPECT_TRUE(battery_alerts::enabled(storage));
    battery_alerts::setEnabled(storage, false);
    EXPECT_EQ(storage.getItem(battery_alerts::kSettingKey), QStringLiteral("false"));
    EXPECT_FALSE(battery_alerts::enabled(storage));
    battery_alerts::setEnabled(storage, true);
    EXPECT_TRUE(battery_alerts::enabled(storage));
    storage.setItem(battery_alerts::kSettingKey, QStringLiteral("{garbled"));
    EXPECT_TRUE(battery_alerts::enabled(storage));
}

} // namespace
