#pragma once

// When a falling battery is worth a desktop notice: at 15 % and again at 5 %, once per fall. A
// threshold is told again only after the battery has been above it; nothing is told while the
// mouse charges or while the user has switched the notices off.

#include "data/key_value_store.h"

#include <array>
#include <optional>

namespace orvik {

struct BatteryReading {
    int level = 0; // percent; outside 1 to 100 it is no reading (the mouse reports 0 when it has none)
    bool charging = false;
    bool operator==(const BatteryReading&) const = default;
};

class BatteryAlertRule {
public:
    static constexpr std::array<int, 2> kThresholds{15, 5};

    // The threshold to tell for this reading, if any. A reading that crosses both at once tells
    // only the lower one. Switched off or charging, a threshold is not used up, so a mouse that is
    // still low when they end is told.
    std::optional<int> take(const BatteryReading& reading, bool enabled);

private:
    std::array<bool, kThresholds.size()> m_told{};
};

namespace battery_alerts {
// Local storage: "false" switches the notices off; absent or anything else leaves them on.
inline const QString kSettingKey = QStringLiteral("batteryNotifications");
bool enabled(const KeyValueStore& storage);
void setEnabled(KeyValueStore& storage, bool on);
} // namespace battery_alerts

} // namespace orvik
