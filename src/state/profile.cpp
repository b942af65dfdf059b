#include "state/profile.h"

#include "data/default_keys.h"

namespace orvik {

Profile Profile::make(std::string name, bool active, const KeyList& mouseKeys,
                      const MouseConfig& defaultConfig) {
    Profile p(Json{{"name", std::move(name)}, {"active", active}});
    p.setMouseKeys(mouseKeys);
    p.setDefaultConfig(defaultConfig);
    return p;
}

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

void Profile::setMouseKeys(const KeyList& keys) {
    Json list = Json::array();
    for (const auto& k : keys)
        list.push_back(k.json());
    set("mouseKeys", std::move(list));
}

namespace {

MouseConfig builtinConfig() {
    return MouseConfig(Json{{"report_rate", 3},
                            {"dpi_index", 2},
                            {"dpi_flag", 6},
                            {"dpi_count", 6},
                            {"dpi1_value", 800},
                            {"dpi2_value", 1600},
                            {"dpi3_value", 2400},
                            {"dpi4_value", 3200},
                            {"dpi5_value", 5000},
                            {"dpi6_value", 12000},
                            {"scroll_flag", 0},
                            {"lod_value", 1},
                            {"sensor_flag", 53},
                            {"key_respond", 8},
                            {"sleep_light", 10},
                            {"highspeed_mode", 0},
                            {"wakeup_flag", 1},
                            {"move_light_flag", 1}});
}

} // namespace

ProfileList builtinDefaultProfiles() {
    return {Profile::make("onboardConfig", true, builtInButtonList(), builtinConfig())};
}

} // namespace orvik
