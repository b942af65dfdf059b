#pragma once

// What a device configuration may hold and how a change of it is checked: the range of each
// member, the DPI level in use and the DPI tab's rule for a typed value. The window and orvikctl
// both call these; the change reaches the mouse through state/mouse_writes.h.

#include "data/device_definition.h"
#include "data/records.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The values a member can take on the mouse (one byte, or a nibble of a shared byte).
struct ConfigFieldRange {
    std::string_view field;
    int min = 0;
    int max = 0;
};

bool isConfigField(std::string_view field);
// dpi1_value to dpi6_value.
bool isDpiValueField(std::string_view field);
// The range of a member that has one; nothing for the DPI values (clamped, not refused) and for
// names that are no member.
std::optional<ConfigFieldRange> configFieldRange(std::string_view field);

struct ConfigChange {
    std::string field;
    int value = 0;
};

struct ConfigRefusal {
    enum class Reason { UnknownField, OutOfRange, LevelNotInUse };
    Reason reason = Reason::UnknownField;
    std::string field;
    int value = 0;
    // OutOfRange: the member's range. LevelNotInUse: 0 and the last level in use.
    int min = 0;
    int max = 0;
};

struct CheckedValue {
    int value = 0;
    std::optional<ConfigRefusal> refusal;
    bool ok() const { return !refusal; }
};

// A DPI value passes the protocol's clamp; any other member must lie in its range.
CheckedValue checkConfigValue(std::string_view field, int value);

struct CheckedConfig {
    MouseConfig config;
    std::optional<ConfigRefusal> refusal;
    bool ok() const { return !refusal; }
};

// base with every change checked and applied; members not named pass through unchanged. When
// dpi_index or dpi_count is named, the index must be one of the levels in use.
CheckedConfig applyConfigChanges(const MouseConfig& base, const std::vector<ConfigChange>& changes);

using DpiLevels = std::array<int, 6>;

struct DpiCommit {
    int value = 0;      // what the selected level holds now
    DpiLevels levels{}; // the six values, ascending
    int selected = 0;   // the first level holding value
};

// The DPI tab's commit of a typed value: not a number (nothing) becomes the range's minimum; the
// value is clamped to the range, rounded up to a multiple of 50 and capped at the maximum; it
// replaces the selected level, and all six levels are sorted. A range without bounds (0) is
// taken as 200 to 12000, as the slider does.
DpiCommit commitDpiValue(std::optional<double> typed, const DpiConfig& range, DpiLevels levels, int selected);

DpiLevels dpiLevels(const MouseConfig& config);

// The bounds the slider and the number fields work in: the definition's, 200 and 12000 where it
// gives none.
struct DpiBounds {
    int min = 0;
    int max = 0;
};
DpiBounds dpiBounds(const DpiConfig& range);

// The values labelled under the slider: the definition's own, or, when it has none, 200, 1000,
// 2000 ... 12000 for a maximum up to 12000, else the minimum and every 4000 above it, ending at
// the maximum.
std::vector<int> dpiSliderMarks(const DpiConfig& range);

// The levels in use: dpi_count, at least 1 and at most 6.
int dpiLevelCount(const MouseConfig& config);

// config with dpi_index = level; nothing when the level is not one of those in use.
std::optional<MouseConfig> withDpiSelection(const MouseConfig& config, int level);

// What "Restore default settings" gives: the definition's levels, how many are in use, which is
// selected and its value.
struct DpiDefaults {
    std::vector<DpiPreset> levels;
    int count = 0;
    int selected = 0;
    int value = 0;
};
// Nothing, with the reason logged, when the definition has no levels or no range (max 0).
std::optional<DpiDefaults> dpiDefaults(const std::vector<DpiPreset>& groups, const DpiConfig& range);
// config with dpi_index, dpi_count and the value of each level the defaults name.
MouseConfig withDpiDefaults(const MouseConfig& config, const DpiDefaults& defaults);
// config with dpi_index and dpi1_value .. dpi6_value of the commit.
MouseConfig withDpiCommit(const MouseConfig& config, const DpiCommit& commit);

// What "Restore factory settings" writes: the definition's configuration with dpi_flag taken from
// its dpi_count, the members in the order the mouse's defaults are laid out; a member the
// definition lacks stays absent.
MouseConfig factoryConfig(const MouseConfig& defaults);

} // namespace orvik
