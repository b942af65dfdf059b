/*
 * Holds the rules a mouse configuration must meet before it is used: which fields exist, what
 * values they take, and how the DPI levels, their count and the selected level fit together.
 * Single values are checked first and the finished configuration is checked as a whole afterwards.
 * The functions that change a configuration work on a copy and return it, so a caller can drop the
 * result without undoing anything. DPI limits come from dpiBounds, which replaces missing limits
 * with the slider's, so the commit, the slider marks and the defaults agree on the same range.
 */
#include "state/config_rules.h"

#include "protocol/frames.h"
#include "protocol/mouse_device.h"
#include "state/state_log.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvik {

namespace {

constexpr int kDpiStep = 50;
constexpr int kSliderMin = 200;
constexpr int kSliderMax = 12000;
constexpr int kMarkSpacing = 4000;

// The factory record's members after dpi_flag, in the order the mouse's defaults are laid out for it.
constexpr std::string_view kFactoryTail[] = {
    "dpi_count",      "dpi1_value",  "dpi2_value",      "dpi3_value",  "dpi4_value",  "dpi5_value",
    "dpi6_value",     "scroll_flag", "lod_value",       "sensor_flag", "key_respond", "sleep_light",
    "highspeed_mode", "wakeup_flag", "move_light_flag", "light_mode"};

} // namespace

// The default dpi_count is stored twice, as dpi_flag and again under its own name through
// kFactoryTail. Members the defaults lack are left out rather than filled with zero.
MouseConfig factoryConfig(const MouseConfig& defaults) {
    const Json& c = defaults.json();
    Json out = Json::object();
    const auto copy = [&](std::string_view from, std::string_view to) {
        if (auto it = c.find(from); it != c.end())
            out[std::string(to)] = *it;
    };
    copy("report_rate", "report_rate");
    copy("dpi_index", "dpi_index");
    copy("dpi_count", "dpi_flag");
    for (auto member : kFactoryTail)
        copy(member, member);
    return MouseConfig(std::move(out));
}

bool isConfigField(std::string_view field) {
    return std::find(std::begin(MouseConfig::kFields), std::end(MouseConfig::kFields), field) !=
           std::end(MouseConfig::kFields);
}

// The length test comes first, so the substr calls and field[3] stay inside the text. "dpi3_value"
// passes; "dpi7_value" does not.
bool isDpiValueField(std::string_view field) {
    return field.size() == 10 && field.substr(0, 3) == "dpi" && field.substr(4) == "_value" &&
           field[3] >= '1' && field[3] <= '6';
}

std::optional<ConfigFieldRange> configFieldRange(std::string_view field) {
    // The protocol's layout table holds what each member's bytes take; DPI values are clamped instead.
    const frame::cfg::Field* f = frame::cfg::field(field);
    if (!f || isDpiValueField(field))
        return std::nullopt;
    return ConfigFieldRange{f->name, f->min, f->max};
}

// DPI values are adjusted and never refused, while other fields are refused when out of range and
// never adjusted. Callers must therefore use the returned value, not the one they passed in.
CheckedValue checkConfigValue(std::string_view field, int value) {
    if (!isConfigField(field))
        return {value, ConfigRefusal{ConfigRefusal::Reason::UnknownField, std::string(field), value}};
    if (isDpiValueField(field))
        return {MouseDevice::validateDpiValue(value), std::nullopt};
    if (const auto range = configFieldRange(field); range && (value < range->min || value > range->max))
        return {value, ConfigRefusal{ConfigRefusal::Reason::OutOfRange, std::string(field), value, range->min,
                                     range->max}};
    return {value, std::nullopt};
}

// Stops at the first refused change. The returned config then still holds the changes before it,
// so it must not be used without looking at refusal.
CheckedConfig applyConfigChanges(const MouseConfig& base, const std::vector<ConfigChange>& changes) {
    CheckedConfig out{base, std::nullopt};
    bool levelNamed = false;
    for (const auto& change : changes) {
        const CheckedValue checked = checkConfigValue(change.field, change.value);
        if (!checked.ok()) {
            out.refusal = checked.refusal;
            return out;
        }
        out.config.set(change.field, checked.value);
        // The level check runs only if a change touched the index or count, so a base that already
        // disagrees does not block an unrelated change.
        levelNamed = levelNamed || change.field == "dpi_index" || change.field == "dpi_count";
    }
    // Checked after all changes, so index and count may come in either order. With a count of 3,
    // index 3 is refused with the range 0 to 2.
    if (levelNamed && out.config.has("dpi_count")) {
        const int count = out.config.get("dpi_count");
        const int index = out.config.get("dpi_index");
        if (index >= count)
            out.refusal =
                ConfigRefusal{ConfigRefusal::Reason::LevelNotInUse, "dpi_index", index, 0, count - 1};
    }
    return out;
}

DpiCommit commitDpiValue(std::optional<double> typed, const DpiConfig& range, DpiLevels levels,
                         int selected) {
    const auto [min, max] = dpiBounds(range);
    // No input and NaN both become the minimum. NaN has to be caught here because clamp would pass
    // it on and its conversion to int is undefined.
    double v = typed && !std::isnan(*typed) ? *typed : min;
    v = std::clamp(v, double(min), double(max));
    // Rounds up to the next step: 1210 / 50 is 24.2, so 25 steps give 1250. The outer min matters
    // when the maximum is not a multiple of 50 and rounding up would pass it.
    const int value = std::min(kDpiStep * static_cast<int>(std::ceil(v / kDpiStep)), max);

    levels[static_cast<std::size_t>(std::clamp(selected, 0, int(levels.size()) - 1))] = value;
    // Levels stay in ascending order, so the edited one can move and the selection follows it.
    // Setting level 0 of 400, 800, 1600, 3200, 6400, 12000 to 2000 gives 800, 1600, 2000 and so
    // on, with 2 selected. Among equal values the lowest position is taken.
    std::sort(levels.begin(), levels.end());
    const auto first = std::find(levels.begin(), levels.end(), value);
    return {value, levels, static_cast<int>(std::distance(levels.begin(), first))};
}

DpiLevels dpiLevels(const MouseConfig& config) {
    DpiLevels levels{};
    for (int level = 1; level <= 6; ++level)
        levels[static_cast<std::size_t>(level - 1)] = config.get(config.dpiField(level));
    return levels;
}

// The result always has max >= min, which std::clamp in commitDpiValue relies on.
DpiBounds dpiBounds(const DpiConfig& range) {
    const int min = range.min > 0 ? range.min : kSliderMin;
    const int max = range.max > min ? range.max : std::max(kSliderMax, min);
    return {min, max};
}

std::vector<int> dpiSliderMarks(const DpiConfig& range) {
    if (!range.sliderMarks.empty())
        return range.sliderMarks;
    const DpiBounds b = dpiBounds(range);
    std::vector<int> marks;
    if (b.max <= kSliderMax) {
        marks.push_back(kSliderMin);
        for (int v = 1000; v <= kSliderMax; v += 1000)
            marks.push_back(v);
        return marks;
    }
    // From 200 to 26000, 25800 / 4000 rounds up to 7, giving 200, 4200 and on to 24200, then 26000
    // as the last, shorter step. If both bounds are equal, n is 0 and the single mark is not
    // repeated.
    const int n = static_cast<int>(std::ceil((b.max - b.min) / double(kMarkSpacing)));
    marks.push_back(b.min);
    for (int k = 1; k < n; ++k)
        marks.push_back(b.min + kMarkSpacing * k);
    if (marks.back() != b.max)
        marks.push_back(b.max);
    return marks;
}

// The lower limit of 1 means a stored count of 0 still leaves level 0 selectable.
int dpiLevelCount(const MouseConfig& config) {
    return std::clamp(config.get("dpi_count"), 1, frame::cfg::kDpiLevels);
}

std::optional<MouseConfig> withDpiSelection(const MouseConfig& config, int level) {
    if (level < 0 || level >= dpiLevelCount(config))
        return std::nullopt;
    MouseConfig out = config;
    out.set("dpi_index", level);
    return out;
}

std::optional<DpiDefaults> dpiDefaults(const std::vector<DpiPreset>& groups, const DpiConfig& range) {
    // An empty list must be turned away before the clamp below, whose upper limit would otherwise
    // be -1.
    if (groups.empty()) {
        qCWarning(lcState) << "mouseDPIGroups is empty or not loaded, cannot reset to defaults.";
        return std::nullopt;
    }
    if (range.max <= 0) {
        qCWarning(lcState) << "mouseDPIInfo is not loaded, cannot reset to defaults.";
        return std::nullopt;
    }
    DpiDefaults out;
    out.levels = groups;
    // The count is written as dpi_count, which the mouse takes from 1 to 6.
    out.count = std::clamp(range.defaultCount, 1, frame::cfg::kDpiLevels);
    out.selected = std::clamp(range.defaultSelected, 0, static_cast<int>(groups.size()) - 1);
    const int value = groups[static_cast<std::size_t>(out.selected)].dpiValue;
    // A preset without a positive value shows the lower bound instead; the entry in levels is left
    // as it is.
    out.value = value > 0 ? value : dpiBounds(range).min;
    return out;
}

MouseConfig withDpiDefaults(const MouseConfig& config, const DpiDefaults& defaults) {
    MouseConfig out = config;
    out.set("dpi_index", defaults.selected);
    out.set("dpi_count", defaults.count);
    // Presets beyond the sixth are dropped, and with fewer than six the remaining levels keep
    // their present values.
    const std::size_t n = std::min<std::size_t>(defaults.levels.size(), frame::cfg::kDpiLevels);
    for (std::size_t i = 0; i < n; ++i)
        out.set(out.dpiField(static_cast<int>(i) + 1), defaults.levels[i].dpiValue);
    return out;
}

MouseConfig withDpiCommit(const MouseConfig& config, const DpiCommit& commit) {
    MouseConfig out = config;
    out.set("dpi_index", commit.selected);
    // All six levels are written, not just the edited one, because sorting may have shifted the
    // others.
    for (int level = 1; level <= 6; ++level)
        out.set(out.dpiField(level), commit.levels[static_cast<std::size_t>(level - 1)]);
    return out;
}

} // namespace orvik
