#pragma once

// Records that cross into storage, files and catalogues. Each keeps the JSON object it was
// read from (members, their order, unknown members, absent members stay absent), so a stored
// or imported record written back is byte-identical; typed accessors cover the known members.

#include "data/json_input.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

class JsonRecord {
public:
    JsonRecord() = default;
    explicit JsonRecord(Json object) : m_json(object.is_object() ? std::move(object) : Json::object()) {}

    const Json& json() const { return m_json; }
    bool has(std::string_view member) const { return m_json.contains(member); }

    // Numbers, booleans and numeric text read as integers; anything else gives the fallback.
    // Numbers beyond int's range read as its nearest end; text beyond it gives the fallback.
    int intOr(std::string_view member, int fallback = 0) const {
        auto it = m_json.find(member);
        if (it == m_json.end())
            return fallback;
        if (it->is_number())
            return saturatingInt(*it).value_or(fallback);
        if (it->is_boolean())
            return it->get<bool>() ? 1 : 0;
        if (it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            try {
                std::size_t used = 0;
                int v = std::stoi(s, &used, 10);
                return used == s.size() ? v : fallback;
            } catch (...) {
                return fallback;
            }
        }
        return fallback;
    }
    std::string textOr(std::string_view member, std::string fallback = {}) const {
        auto it = m_json.find(member);
        if (it == m_json.end())
            return fallback;
        if (it->is_string())
            return it->get<std::string>();
        if (it->is_number_unsigned())
            return std::to_string(it->get<unsigned long long>());
        if (it->is_number_integer())
            return std::to_string(it->get<long long>());
        return fallback;
    }
    bool boolOr(std::string_view member, bool fallback = false) const {
        auto it = m_json.find(member);
        if (it == m_json.end())
            return fallback;
        if (it->is_boolean())
            return it->get<bool>();
        if (it->is_number())
            return it->get<double>() != 0;
        return fallback;
    }
    // Keeps the member's place when it exists; appends it otherwise.
    void set(std::string_view member, Json value) { m_json[std::string(member)] = std::move(value); }
    void remove(std::string_view member) { m_json.erase(std::string(member)); }

    bool operator==(const JsonRecord& other) const { return m_json == other.m_json; }

protected:
    Json m_json = Json::object();
};

// One button's action: slot, physical button, shown name, default-name id, type and three codes.
class KeyAssignment : public JsonRecord {
public:
    using JsonRecord::JsonRecord;
    static KeyAssignment make(int index, int keyValue, std::string keyName, std::string lang, int type,
                              int code1, int code2, int code3) {
        return KeyAssignment(Json{{"index", index},
                                  {"keyValue", keyValue},
                                  {"keyName", std::move(keyName)},
                                  {"lang", std::move(lang)},
                                  {"type", type},
                                  {"code1", code1},
                                  {"code2", code2},
                                  {"code3", code3}});
    }
    int index() const { return intOr("index"); }
    int keyValue() const { return intOr("keyValue"); }
    std::string keyName() const { return textOr("keyName"); }
    std::string lang() const { return textOr("lang"); }
    int type() const { return intOr("type"); }
    int code1() const { return intOr("code1"); }
    int code2() const { return intOr("code2"); }
    int code3() const { return intOr("code3"); }
};
using KeyList = std::vector<KeyAssignment>;

// The device configuration record; every member a small integer. Absent members are written as 0.
class MouseConfig : public JsonRecord {
public:
    using JsonRecord::JsonRecord;
    // The nineteen members in frame order.
    static constexpr std::string_view kFields[] = {
        "light_mode",  "report_rate",    "dpi_count",   "dpi_flag",       "dpi_index",
        "dpi1_value",  "dpi2_value",     "dpi3_value",  "dpi4_value",     "dpi5_value",
        "dpi6_value",  "scroll_flag",    "lod_value",   "sensor_flag",    "key_respond",
        "sleep_light", "highspeed_mode", "wakeup_flag", "move_light_flag"};
    int get(std::string_view field) const { return intOr(field, 0); }
    std::string dpiField(int level) const { return "dpi" + std::to_string(level) + "_value"; } // level 1..6
};

// One event of a macro: type 1 key, 2 delay, 3 mouse button.
class MacroAction : public JsonRecord {
public:
    using JsonRecord::JsonRecord;
    std::string id() const { return textOr("id"); }
    int type() const { return intOr("type"); }
    std::string webCode() const {
        return textOr("webCode");
    } // button numbers stored as integers read as text
    std::string action() const { return textOr("action"); }
    int delay() const { return intOr("delay"); }
};

class Macro : public JsonRecord {
public:
    using JsonRecord::JsonRecord;
    std::string name() const { return textOr("name"); }
    int type() const { return intOr("type"); }
    std::vector<MacroAction> actions() const {
        std::vector<MacroAction> out;
        auto it = m_json.find("actions");
        if (it != m_json.end() && it->is_array())
            for (const auto& a : *it)
                out.emplace_back(a);
        return out;
    }
};
using MacroList = std::vector<Macro>;

} // namespace orvik
