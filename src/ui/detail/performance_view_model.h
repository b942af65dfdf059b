#pragma once

#include "ui/kit/view_model.h"

#include <QString>

#include <string_view>

namespace orvik {

class DeviceContext;
class LanguageService;

// The Performance tab (object name "performance"): polling rate and roller direction, and for the
// products with the extended layout also sleep time, key debounce, lift-off distance, the sensor
// options and the e-sports mode. Each change writes the whole configuration with that one field
// changed; without a mouse and a configuration the controls only move on screen (the switches
// not even that).
//
// state: extended, switchesEnabled, neverSleepText,
//        polling {title, tip, options [{value, label}], value, fixed},
//        roller {title, tip, options, value}, lod {title, tip, options, value (-1: none)},
//        sleep {title, tip, value, min, max, unit, neverSleep},
//        debounce {title, tip, value, min, max, unit},
//        sensor {title, rows [{key, title, tip, on}]}, mode {title, rows [{key, title, tip, on}]}
// intents: choosePollingRate(rate), chooseRollerDirection(direction), slideSleep(minutes),
//          commitSleep(minutes), setNeverSleep(checked), slideDebounce(ms), commitDebounce(ms),
//          chooseLiftOff(index), toggleSensor(key), toggleEsports()
class PerformanceViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("performance");
    static constexpr int kInitialSleep = 10;
    static constexpr int kMaxSleep = 100;
    static constexpr int kMaxDebounce = 20;
    // sensor_flag bits of the three sensor rows.
    static constexpr int kWaveformControl = 0x10;
    static constexpr int kLineCorrection = 0x01;
    static constexpr int kMotionSync = 0x20;

    PerformanceViewModel(DeviceContext& context, LanguageService& language, QObject* parent = nullptr);

    // The products whose tab has the extended layout.
    static bool hasExtendedLayout(const QString& deviceName);
    // sensor_flag from the three rows: the bits of the rows that are on, every other bit clear.
    static int sensorFlag(bool waveform, bool line, bool motion);

    bool extended() const;
    int rememberedSleep() const { return m_rememberedSleep; }

    Q_INVOKABLE void choosePollingRate(int rate);
    Q_INVOKABLE void chooseRollerDirection(int direction);
    // The sleep slider moved: only the display follows.
    Q_INVOKABLE void slideSleep(int minutes);
    Q_INVOKABLE void commitSleep(int minutes);
    Q_INVOKABLE void setNeverSleep(bool checked);
    // Each value the debounce slider passes is written.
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
    void syncFromConfiguration();
    void apply(std::string_view field, int value);

    DeviceContext& m_context;
    LanguageService& m_language;
    int m_reportRate = 0;
    int m_lastMouseReportRate = 0;
    int m_scroll = 0;
    int m_sleep = kInitialSleep;
    bool m_neverSleep = false;
    int m_rememberedSleep = kInitialSleep;
    int m_debounce = 0;
    int m_liftOff = -1;
    bool m_waveform = false;
    bool m_line = false;
    bool m_motion = false;
    bool m_esports = false;
};

} // namespace orvik
