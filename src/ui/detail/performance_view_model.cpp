#include "ui/detail/performance_view_model.h"

#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "transport/async.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>

namespace orvik {

namespace {

constexpr int kReportRates = 4;
constexpr int kWiredReportRate = 3; // 1000 Hz, all a cable offers
constexpr int kLiftOffOptions = 2;

} // namespace

PerformanceViewModel::PerformanceViewModel(DeviceContext& context, LanguageService& language, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language) {
    connect(&m_context, &DeviceContext::mouseConfigInfoChanged, this, [this] {
        syncFromConfiguration();
        requestUpdate();
    });
    connect(&m_context, &DeviceContext::dpiStatusChanged, this, [this] {
        if (m_context.mouseReportRate() == m_lastMouseReportRate)
            return;
        m_lastMouseReportRate = m_context.mouseReportRate();
        m_reportRate = m_lastMouseReportRate;
        requestUpdate();
    });
    connect(&m_context, &DeviceContext::deviceInfoChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::deviceStatusChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_language, &LanguageService::langChanged, this, &PerformanceViewModel::requestUpdate);
    m_lastMouseReportRate = m_context.mouseReportRate();
    m_reportRate = m_lastMouseReportRate;
    syncFromConfiguration();
    requestUpdate();
}

bool PerformanceViewModel::hasExtendedLayout(const QString& deviceName) {
    return deviceName.contains(QLatin1String("Cobalt Pro")) ||
           deviceName.contains(QLatin1String("Brisa Mk2 Pro"));
}

int PerformanceViewModel::sensorFlag(bool waveform, bool line, bool motion) {
    return (waveform ? kWaveformControl : 0) | (line ? kLineCorrection : 0) | (motion ? kMotionSync : 0);
}

bool PerformanceViewModel::extended() const {
    return hasExtendedLayout(m_context.deviceName());
}

bool PerformanceViewModel::wiredStandard() const {
    return !extended() && m_context.connectMode() == kWiredConnection;
}

bool PerformanceViewModel::canApply() const {
    return m_context.connectedMouse() && m_context.mouseConfigInfo();
}

void PerformanceViewModel::syncFromConfiguration() {
    const auto config = m_context.mouseConfigInfo();
    if (!config)
        return;
    m_reportRate = config->get("report_rate");
    m_scroll = config->get("scroll_flag");
    const int sleep = config->get("sleep_light");
    m_sleep = sleep;
    m_neverSleep = sleep == 0;
    if (m_rememberedSleep == kInitialSleep)
        m_rememberedSleep = sleep != 0 ? sleep : kInitialSleep;
    m_debounce = config->get("key_respond");
    const int lod = config->get("lod_value");
    m_liftOff = lod >= 1 && lod <= kLiftOffOptions ? lod - 1 : -1;
    const int sensor = config->get("sensor_flag");
    m_waveform = (sensor & kWaveformControl) != 0;
    m_line = (sensor & kLineCorrection) != 0;
    m_motion = (sensor & kMotionSync) != 0;
    m_esports = (config->get("highspeed_mode") & 1) != 0;
}

void PerformanceViewModel::apply(std::string_view field, int value) {
    if (!canApply())
        return;
    const CheckedConfig next =
        applyConfigChanges(*m_context.mouseConfigInfo(), {{std::string(field), value}});
    if (!next.ok()) {
        qCWarning(lcUi) << "performance:" << field.data() << value << "is outside what the mouse takes";
        return;
    }
    startDetached(applyConfiguration(m_context, next.config, m_context.connectedMouse()),
                  "performance: setMouseConfigData");
}

void PerformanceViewModel::choosePollingRate(int rate) {
    if (wiredStandard() || rate < 0 || rate >= kReportRates)
        return;
    m_reportRate = rate;
    requestUpdate();
    apply("report_rate", rate);
}

void PerformanceViewModel::chooseRollerDirection(int direction) {
    if (direction != 0 && direction != 1)
        return;
    m_scroll = direction;
    requestUpdate();
    apply("scroll_flag", direction);
}

void PerformanceViewModel::slideSleep(int minutes) {
    if (minutes < 0 || minutes > kMaxSleep)
        return;
    m_sleep = minutes;
    m_neverSleep = minutes == 0;
    requestUpdate();
}

void PerformanceViewModel::commitSleep(int minutes) {
    if (minutes < 0 || minutes > kMaxSleep)
        return;
    m_sleep = minutes;
    m_neverSleep = minutes == 0;
    m_rememberedSleep = minutes != 0 ? minutes : kInitialSleep;
    requestUpdate();
    apply("sleep_light", minutes);
}

void PerformanceViewModel::setNeverSleep(bool checked) {
    m_neverSleep = checked;
    m_sleep = checked ? 0 : m_rememberedSleep;
    requestUpdate();
    apply("sleep_light", m_sleep);
}

void PerformanceViewModel::slideDebounce(int ms) {
    if (ms < 0 || ms > kMaxDebounce || ms == m_debounce)
        return;
    m_debounce = ms;
    requestUpdate();
    apply("key_respond", ms);
}

void PerformanceViewModel::commitDebounce(int ms) {
    if (ms < 0 || ms > kMaxDebounce)
        return;
    m_debounce = ms;
    requestUpdate();
}

void PerformanceViewModel::chooseLiftOff(int index) {
    if (index < 0 || index >= kLiftOffOptions)
        return;
    m_liftOff = index;
    requestUpdate();
    apply("lod_value", index + 1);
}

void PerformanceViewModel::toggleSensor(const QString& key) {
    if (!canApply())
        return;
    if (key == QLatin1String("waveform"))
        m_waveform = !m_waveform;
    else if (key == QLatin1String("line"))
        m_line = !m_line;
    else if (key == QLatin1String("motion"))
        m_motion = !m_motion;
    else
        return;
    requestUpdate();
    apply("sensor_flag", sensorFlag(m_waveform, m_line, m_motion));
}

void PerformanceViewModel::toggleEsports() {
    if (!canApply())
        return;
    m_esports = !m_esports;
    requestUpdate();
    apply("highspeed_mode", m_esports ? 1 : 0);
}

void PerformanceViewModel::update() {
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    const auto titled = [&](const char* id, const char* unit) {
        return t(id) + QStringLiteral("（") + (unit ? t(unit) : QStringLiteral("Hz")) + QStringLiteral("）");
    };
    const auto options = [](std::initializer_list<std::pair<int, QString>> list) {
        QJsonArray out;
        for (const auto& [value, label] : list)
            out.append(QJsonObject{{"value", value}, {"label", label}});
        return out;
    };
    const auto row = [&](const char* key, const QString& title, const char* tip, bool on) {
        return QJsonObject{{"key", QLatin1String(key)}, {"title", title}, {"tip", t(tip)}, {"on", on}};
    };
    const bool fixed = wiredStandard();
    const QJsonArray rates = fixed ? options({{kWiredReportRate, QStringLiteral("1000")}})
                                   : options({{0, QStringLiteral("125")},
                                              {1, QStringLiteral("250")},
                                              {2, QStringLiteral("500")},
                                              {3, QStringLiteral("1000")}});
    setState(QJsonObject{
        {"extended", extended()},
        {"switchesEnabled", canApply()},
        {"neverSleepText", t("neverSleep")},
        {"polling", QJsonObject{{"title", titled("pollingRateSetting", nullptr)},
                                {"tip", t("pollingTip")},
                                {"options", rates},
                                {"value", fixed ? kWiredReportRate : m_reportRate},
                                {"fixed", fixed}}},
        {"roller", QJsonObject{{"title", t("rollerDirection")},
                               {"tip", t("rollerDirectionTip")},
                               {"options", options({{0, t("forwardDirection")}, {1, t("reverseDirection")}})},
                               {"value", m_scroll}}},
        {"sleep", QJsonObject{{"title", titled("sleepSetting", "minute")},
                              {"tip", t("sleepTip")},
                              {"value", m_sleep},
                              {"min", 0},
                              {"max", kMaxSleep},
                              {"unit", t("minute")},
                              {"neverSleep", m_neverSleep}}},
        {"debounce", QJsonObject{{"title", titled("keyDebounceTime", "milliseconds")},
                                 {"tip", t("keyDebounceTimeTip")},
                                 {"value", m_debounce},
                                 {"min", 0},
                                 {"max", kMaxDebounce},
                                 {"unit", t("milliseconds")}}},
        {"lod", QJsonObject{{"title", t("lODSilentHeight")},
                            {"tip", t("lODSilentHeightTip")},
                            {"options", options({{0, QStringLiteral("1mm")}, {1, QStringLiteral("2mm")}})},
                            {"value", m_liftOff}}},
        {"sensor",
         QJsonObject{
             {"title", t("sensorSetting")},
             {"rows", QJsonArray{row("waveform", t("rippleControl"), "rippleControlTip", m_waveform),
                                 row("line", t("lineCorrection"), "lineCorrectionTip", m_line),
                                 row("motion", QStringLiteral("Motion Sync"), "motionSyncTip", m_motion)}}}},
        {"mode",
         QJsonObject{{"title", t("modeSetting")},
                     {"rows", QJsonArray{row("esports", t("esportsMode"), "esportsModeTip", m_esports)}}}},
    });
}

} // namespace orvik
