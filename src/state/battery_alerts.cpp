/*
 * Picks the battery threshold a reading newly reaches, with m_told remembering what was already
 * told, and keeps the on/off setting in the key-value store.
 */
#include "state/battery_alerts.h"

namespace orvik {

std::optional<int> BatteryAlertRule::take(const BatteryReading& reading, bool enabled) {
    if (reading.level < 1 || reading.level > 100)
        return std::nullopt;
    // Re-arming comes before the charging and enabled checks, so charging to 60 % clears both
    // flags although nothing is told.
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
        if (reading.level > kThresholds[i])
            m_told[i] = false;
    if (reading.charging || !enabled)
        return std::nullopt;
    std::optional<int> tell;
    // Thresholds run from high to low, so a drop from 20 to 4 marks both and leaves 5 in tell.
    for (std::size_t i = 0; i < kThresholds.size(); ++i) {
        if (reading.level <= kThresholds[i] && !m_told[i]) {
            m_told[i] = true;
            tell = kThresholds[i];
        }
    }
    return tell;
}

namespace battery_alerts {

bool enabled(const KeyValueStore& storage) {
    return storage.getItem(kSettingKey) != QStringLiteral("false");
}

void setEnabled(KeyValueStore& storage, bool on) {
    storage.setItem(kSettingKey, on ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace battery_alerts

} // namespace orvik
