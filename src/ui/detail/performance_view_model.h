#pragma once

#include "ui/kit/view_model.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

class DeviceContext;
class LanguageService;
struct WriteResult;

// The Performance tab (object name "performance"): polling rate and roller direction, and for the
// products with the extended layout also sleep time, key debounce, lift-off distance, the sensor
// options and the e-sports mode. Each change is one write of its field's control
// (state/mouse_writes.h), the whole configuration with that field changed: the control shows the
// new value as pending until the write settled, then what the mouse holds, with an error notice
// when the mouse did not take it. A control with a write pending takes no other change; without a
// mouse and a configuration nothing changes.
//
// state: extended, switchesEnabled, neverSleepText, pendingText,
//        polling {title, tip, options [{value, label}], value, pending},
//        roller {title, tip, options, value, pending}, lod {title, tip, options, value (-1: none), pending},
//        sleep {title, tip, value, min, max, unit, valueText, neverSleep, inactive, pending},
//        debounce {title, tip, value, min, max, unit, valueText, pending},
//        sensor {title, rows [{key, title, tip, on}], pending}, mode {title, rows [{key, title, tip, on}],
//        pending}
// intents: choosePollingRate(rate), chooseRollerDirection(direction), slideSleep(minutes),
//          commitSleep(minutes), setNeverSleep(checked), slideDebounce(ms), commitDebounce(ms),
//          chooseLiftOff(index), toggleSensor(key), toggleEsports()
class PerformanceViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("performance");
    static constexpr int kInitialSleep = 10;
    static constexpr int kMaxSleep = 100;
    // sensor_flag bits of the three sensor rows.
    static constexpr int kWaveformControl = 0x10;
    static constexpr int kLineCorrection = 0x01;
    static constexpr int kMotionSync = 0x20;
    static constexpr int kNoticeMs = 3000;

    PerformanceViewModel(DeviceContext& context, LanguageService& language, QObject* parent = nullptr);

    // sensor_flag from the three rows: the bits of the rows that are on, every other bit clear.
    static int sensorFlag(bool waveform, bool line, bool motion);

    bool extended() const;
    int rememberedSleep() const { return m_rememberedSleep; }

    Q_INVOKABLE void choosePollingRate(int rate);
    Q_INVOKABLE void chooseRollerDirection(int direction);
    // The sliders moved: only the display follows; their release writes.
    Q_INVOKABLE void slideSleep(int minutes);
    Q_INVOKABLE void commitSleep(int minutes);
    Q_INVOKABLE void setNeverSleep(bool checked);
    Q_INVOKABLE void slideDebounce(int ms);
    Q_INVOKABLE void commitDebounce(int ms);
    Q_INVOKABLE void chooseLiftOff(int index);
    // "waveform", "line" or "motion".
    Q_INVOKABLE void toggleSensor(const QString& key);
    Q_INVOKABLE void toggleEsports();

protected:
    void update() override;

private:
    bool wiredStandard() const;
    bool canApply() const;
    bool pending(std::string_view field) const;
    // The field as the tab shows it: the value of its pending write, else the configuration's.
    int shown(std::string_view field, int fallback = 0) const;
    void rememberSleep();
    // `row`: the sensor row a sensor_flag write is for.
    void apply(std::string_view field, int value, const QString& row = {});
    // The error notice of the field's write the mouse did not take.
    void notTakenNotice(const WriteResult& result, std::string_view field, const QString& row);
    bool sensorOn(const QString& row) const;

    DeviceContext& m_context;
    LanguageService& m_language;
    std::map<std::string, int, std::less<>> m_requested; // field -> value of its pending write
    std::optional<int> m_sleepSliding;
    std::optional<int> m_debounceSliding;
    int m_rememberedSleep = kInitialSleep;
};

} // namespace orvik
