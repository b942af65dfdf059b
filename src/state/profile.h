#pragma once

// One stored profile: name, active flag, a button list and a device configuration. Like the other
// stored records it keeps the object it was read from, so unknown members and member order survive.

#include "data/records.h"

#include <string>
#include <vector>

namespace orvik {

class Profile : public JsonRecord {
public:
    using JsonRecord::JsonRecord;
    static Profile make(std::string name, bool active, const KeyList& mouseKeys,
                        const MouseConfig& defaultConfig);

    std::string name() const { return textOr("name"); }
    bool active() const { return boolOr("active"); }
    KeyList mouseKeys() const;
    MouseConfig defaultConfig() const;

    void setName(std::string name) { set("name", std::move(name)); }
    void setActive(bool active) { set("active", active); }
    void setMouseKeys(const KeyList& keys);
    void setDefaultConfig(const MouseConfig& config) { set("defaultConfig", config.json()); }
};
using ProfileList = std::vector<Profile>;

// The profile used when nothing is stored for a product: "onboardConfig", active, the ten
// built-in buttons and the eighteen-member configuration (no light_mode).
ProfileList builtinDefaultProfiles();

} // namespace orvik
