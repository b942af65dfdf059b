/*
 * Maps a stored profile's JSON record to button lists and configurations and back, and builds the
 * fallback profile. Reading makes new objects from the record, so editing a returned list changes
 * nothing until it goes back through a setter. Nothing is range-checked here; profiles::unwritable
 * does that before a profile is written to the mouse.
 */
#include "state/profile.h"

#include "data/default_keys.h"
#include "protocol/frames.h"

#include <string>
#include <string_view>

namespace orvik {

Profile Profile::make(std::string name, bool active, const KeyList& mouseKeys,
                      const MouseConfig& defaultConfig) {
    Profile p(Json{{"name", std::move(name)}, {"active", active}});
    p.setMouseKeys(mouseKeys);
    p.setDefaultConfig(defaultConfig);
    return p;
}

// A missing or non-array member gives an empty list rather than an error.
KeyList Profile::mouseKeys() const {
    KeyList out;
    auto it = m_json.find("mouseKeys");
    if (it != m_json.end() && it->is_array())
        for (const auto& k : *it)
            out.emplace_back(k);
    return out;
}

MouseConfig Profile::defaultConfig() const {
    auto it = m_json.find("defaultConfig");
    return it != m_json.end() ? MouseConfig(*it) : MouseConfig();
}

// The array is built whole and replaces the old one, so slots beyond the end of a shorter `keys`
// are dropped.
void Profile::setMouseKeys(const KeyList& keys) {
    Json list = Json::array();
    for (const auto& k : keys)
        list.push_back(k.json());
    set("mouseKeys", std::move(list));
}

namespace {

// The built-in profile's members, in the order its stored record keeps them; it has no light_mode.
constexpr std::string_view kBuiltinMembers[] = {
    "report_rate", "dpi_index",   "dpi_flag",    "dpi_count",      "dpi1_value",  "dpi2_value",
    "dpi3_value",  "dpi4_value",  "dpi5_value",  "dpi6_value",     "scroll_flag", "lod_value",
    "sensor_flag", "key_respond", "sleep_light", "highspeed_mode", "wakeup_flag", "move_light_flag"};

// The mouse's own defaults.
MouseConfig builtinConfig() {
    const MouseConfig defaults = frame::defaultMouseConfig();
    Json out = Json::object();
    for (const std::string_view member : kBuiltinMembers)
        out[std::string(member)] = defaults.get(member);
    return MouseConfig(std::move(out));
}

} // namespace

ProfileList builtinDefaultProfiles() {
    return {Profile::make("onboardConfig", true, builtInButtonList(), builtinConfig())};
}

} // namespace orvik
