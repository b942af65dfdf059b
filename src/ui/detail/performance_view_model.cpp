/*
 * Shows a mouse's performance settings and writes each change as one field of its configuration.
 * An intent checks its value and calls apply(), which notes the value in m_requested, starts the
 * write and drops the note when the result comes. shown() prefers that note to the mouse's
 * configuration, so the page has the new value at once and returns to the mouse's own if the write
 * fails. The two sliders add a layer on top: their slide intents only move a preview, and their
 * commit intents write. A field takes one write at a time; changes to it are ignored while one is
 * pending.
 */
#include "ui/detail/performance_view_model.h"

#include "data/product_registry.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "protocol/mouse_device.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>

#include <iterator>

namespace orvik {

namespace {

// What the mouse takes for each member the tab writes, from the protocol's configuration table.
constexpr const frame::cfg::Field& kRate = *frame::cfg::field("report_rate");
// These lookups are constant expressions, so one that gave null would stop the build rather than
// fail at run time.
constexpr const frame::cfg::Field& kScroll = *frame::cfg::field("scroll_flag");
constexpr const frame::cfg::Field& kDebounce = *frame::cfg::field("key_respond");
constexpr const frame::cfg::Field& kLiftOff = *frame::cfg::field("lod_value");

constexpr const char* kRateLabels[] = {"125", "250", "500", "1000"}; // Hz, by report_rate
// Labels are looked up by value - kRate.min, so there must be exactly one for each rate: with four
// labels, max - min has to be 3. A range changed in the table stops the build here instead of
// reading past the array.
static_assert(std::size(kRateLabels) == std::size_t(kRate.max - kRate.min + 1));
constexpr int kWiredReportRate = kRate.max;                      // 1000 Hz, all a cable offers
constexpr int kLiftOffOptions = kLiftOff.max - kLiftOff.min + 1; // 1 mm, 2 mm

bool inRange(const frame::cfg::Field& field, int value) {
    return value >= field.min && value <= field.max;
}

} // namespace

PerformanceViewModel::PerformanceViewModel(DeviceContext& context, LanguageService& language, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language) {
    // The sleep time is taken from the new configuration as well as redrawn; the other signals
    // need only the redraw.
    connect(&m_context, &DeviceContext::mouseConfigInfoChanged, this, [this] {
        rememberSleep();
        requestUpdate();
    });
    connect(&m_context, &DeviceContext::dpiStatusChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::deviceInfoChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::deviceStatusChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &PerformanceViewModel::requestUpdate);
    connect(&m_language, &LanguageService::langChanged, this, &PerformanceViewModel::requestUpdate);
    // The configuration may have been read before this object existed, so it is looked at once
    // without waiting for a signal.
    rememberSleep();
    requestUpdate();
}

// Packs the three switches into the single value of sensor_flag: waveform and motion on, line off,
// gives kWaveformControl | kMotionSync. sensorOn() takes the same bits apart.
int PerformanceViewModel::sensorFlag(bool waveform, bool line, bool motion) {
    return (waveform ? kWaveformControl : 0) | (line ? kLineCorrection : 0) | (motion ? kMotionSync : 0);
}

bool PerformanceViewModel::extended() const {
    return findProduct(m_context.deviceName()).extendedLayout;
}

// True for a product without the extended layout on a cable. Its rate is fixed: update() then
// offers only kWiredReportRate and choosePollingRate() refuses.
bool PerformanceViewModel::wiredStandard() const {
    return !extended() && m_context.connectMode() == kWiredConnection;
}

// Has to hold before mouseConfigInfo() is dereferenced, as apply() does.
bool PerformanceViewModel::canApply() const {
    return m_context.connectedMouse() && m_context.mouseConfigInfo();
}

bool PerformanceViewModel::pending(std::string_view field) const {
    return m_context.writes().isPending(write_control::configField(field));
}

// Looks first at the value still being written, then at the mouse's configuration, and gives the
// fallback only when there is neither.
int PerformanceViewModel::shown(std::string_view field, int fallback) const {
    if (const auto it = m_requested.find(field); it != m_requested.end())
        return it->second;
    const auto config = m_context.mouseConfigInfo();
    return config ? config->get(field) : fallback;
}

void PerformanceViewModel::rememberSleep() {
    const auto config = m_context.mouseConfigInfo();
    // kInitialSleep also stands for "nothing remembered yet". Once a different time is held, later
    // configurations leave it alone, so a mouse that reports 0 after "never sleep" was ticked
    // doesn't wipe out the time to go back to.
    if (!config || m_rememberedSleep != kInitialSleep)
        return;
    const int sleep = config->get("sleep_light");
    m_rememberedSleep = sleep != 0 ? sleep : kInitialSleep;
}

bool PerformanceViewModel::sensorOn(const QString& row) const {
    const int flag = shown("sensor_flag");
    if (row == QLatin1String("waveform"))
        return (flag & kWaveformControl) != 0;
    if (row == QLatin1String("line"))
        return (flag & kLineCorrection) != 0;
    // Any key other than "waveform" and "line" is read as motion; toggleSensor() is stricter and
    // ignores unknown keys.
    return (flag & kMotionSync) != 0;
}

// Common end of the intents that write. The row matters only for sensor_flag, where three switches
// share one field and a failure notice has to name the one that was clicked.
void PerformanceViewModel::apply(std::string_view field, int value, const QString& row) {
    const QString control = write_control::configField(field);
    if (!canApply() || m_context.writes().isPending(control))
        return;
    const std::string name(field);
    // A trial run on the present configuration: a value it refuses is logged and dropped before
    // anything is shown as requested.
    if (!applyConfigChanges(*m_context.mouseConfigInfo(), {{name, value}}).ok()) {
        qCWarning(lcUi) << "performance:" << name.c_str() << value << "is outside what the mouse takes";
        return;
    }
    // Works on the configuration it is handed, not on the one tried above, and so checks the
    // result again. It holds its own copy of the name, because a string_view might not outlive the
    // call.
    const auto change = [name, value](const MouseConfig& config) -> std::optional<MouseConfig> {
        CheckedConfig next = applyConfigChanges(config, {{name, value}});
        if (!next.ok())
            return std::nullopt;
        return next.config;
    };
    const auto done = [this, name, row](const WriteResult& result) {
        // Must come before the notice: notTakenNotice() asks shown() for the value the mouse still
        // has, and would get the refused one while the entry exists.
        m_requested.erase(name);
        requestUpdate();
        if (result.outcome == WriteResult::Outcome::NotWritten)
            notTakenNotice(result, name, row);
    };
    // Noted before the write starts. Were done to run first, it would find nothing to erase and
    // the entry would stay, hiding the mouse's real value.
    m_requested[name] = value;
    requestUpdate();
    whenSettled(this, writeConfiguration(m_context, control, change), done, "performance: configuration");
}

// Names the setting and the value the mouse still holds, in the words the tab uses for them. It
// relies on apply() having erased the requested value first.
void PerformanceViewModel::notTakenNotice(const WriteResult& result, std::string_view field,
                                          const QString& row) {
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    const int value = shown(field);
    QString what;
    QString held;
    if (field == "report_rate") {
        what = t("pollingRateSetting");
        // The third rate, kRate.min + 2, reads "500 Hz". A value outside the table has no label
        // and is given as the bare number.
        held = inRange(kRate, value)
                   ? QStringLiteral("%1 Hz").arg(QLatin1String(kRateLabels[value - kRate.min]))
                   : QString::number(value);
    } else if (field == "scroll_flag") {
        what = t("rollerDirection");
        held = t(value == 1 ? "reverseDirection" : "forwardDirection");
    } else if (field == "sleep_light") {
        what = t("sleepSetting");
        held = value == 0 ? t("neverSleep") : QStringLiteral("%1 %2").arg(value).arg(t("minute"));
    } else if (field == "key_respond") {
        what = t("keyDebounceTime");
        held = QStringLiteral("%1 %2").arg(value).arg(t("milliseconds"));
    } else if (field == "lod_value") {
        what = t("lODSilentHeight");
        held = QStringLiteral("%1mm").arg(value);
    } else {
        const bool on = field == "highspeed_mode" ? (value & 1) != 0 : sensorOn(row);
        // The switch titles come from the state last published by update(), so the notice says
        // what the page says. Renaming "sensor", "mode", "rows", "key" or "title" there would
        // leave the name empty here.
        const QJsonArray rows =
            state()
                .value(field == "highspeed_mode" ? QLatin1String("mode") : QLatin1String("sensor"))
                .toObject()
                .value(QLatin1String("rows"))
                .toArray();
        // The sensor rows are matched by key. highspeed_mode has a single row and is applied
        // without a key, so its row is taken as it comes.
        for (const auto& r : rows)
            if (field == "highspeed_mode" || r.toObject().value(QLatin1String("key")).toString() == row)
                what = r.toObject().value(QLatin1String("title")).toString();
        held = t(on ? "switchOn" : "switchOff");
    }
    const NotTakenNotice n = notTaken(result, what, held, m_language);
    showNotice(QStringLiteral("error"), n.title, n.description, kNoticeMs);
}

void PerformanceViewModel::choosePollingRate(int rate) {
    if (wiredStandard() || !inRange(kRate, rate))
        return;
    apply("report_rate", rate);
}

void PerformanceViewModel::chooseRollerDirection(int direction) {
    if (!inRange(kScroll, direction))
        return;
    apply("scroll_flag", direction);
}

// Moves only the preview while the slider is dragged; nothing is written until commitSleep(). A
// pending write locks the slider.
void PerformanceViewModel::slideSleep(int minutes) {
    if (minutes < 0 || minutes > kMaxSleep || pending("sleep_light"))
        return;
    m_sleepSliding = minutes;
    requestUpdate();
}

void PerformanceViewModel::commitSleep(int minutes) {
    // The preview ends first, whatever follows, so a refused or unchanged value lets the slider
    // return to what shown() gives.
    m_sleepSliding.reset();
    requestUpdate();
    if (minutes < 0 || minutes > kMaxSleep || pending("sleep_light") || minutes == shown("sleep_light"))
        return;
    // Kept for setNeverSleep(false). Committing 12 makes 12 the time to go back to after "never
    // sleep"; committing 0 leaves no time of its own, so kInitialSleep takes its place.
    m_rememberedSleep = minutes != 0 ? minutes : kInitialSleep;
    apply("sleep_light", minutes);
}

void PerformanceViewModel::setNeverSleep(bool checked) {
    if (pending("sleep_light")) {
        // Nothing changed here, but the page's checkbox may have, so the state is asked for again.
        requestUpdate();
        return;
    }
    // "Never sleep" has no field of its own: it is a sleep_light of 0, and unticking writes the
    // remembered time.
    apply("sleep_light", checked ? 0 : m_rememberedSleep);
}

void PerformanceViewModel::slideDebounce(int ms) {
    if (!inRange(kDebounce, ms) || pending("key_respond"))
        return;
    m_debounceSliding = ms;
    requestUpdate();
}

void PerformanceViewModel::commitDebounce(int ms) {
    m_debounceSliding.reset();
    requestUpdate();
    // Letting go at the value already shown writes nothing. A pending write isn't checked for here
    // because apply() does that.
    if (!inRange(kDebounce, ms) || ms == shown("key_respond"))
        return;
    apply("key_respond", ms);
}

void PerformanceViewModel::chooseLiftOff(int index) {
    if (index < 0 || index >= kLiftOffOptions)
        return;
    // The page counts the options from 0, the mouse from kLiftOff.min: with a minimum of 1, option
    // 1 is written as 2. update() subtracts the same minimum.
    apply("lod_value", index + kLiftOff.min);
}

// All three switches are read back first, since the write replaces the whole field: with only line
// on, a click on waveform sends kWaveformControl | kLineCorrection, and line stays on.
void PerformanceViewModel::toggleSensor(const QString& key) {
    const bool waveform = sensorOn(QStringLiteral("waveform"));
    const bool line = sensorOn(QStringLiteral("line"));
    const bool motion = sensorOn(QStringLiteral("motion"));
    int flag = 0;
    if (key == QLatin1String("waveform"))
        flag = sensorFlag(!waveform, line, motion);
    else if (key == QLatin1String("line"))
        flag = sensorFlag(waveform, !line, motion);
    else if (key == QLatin1String("motion"))
        flag = sensorFlag(waveform, line, !motion);
    else
        return;
    apply("sensor_flag", flag, key);
}

void PerformanceViewModel::toggleEsports() {
    // Bit 0 alone decides whether the mode counts as on, here as in update() and notTakenNotice().
    apply("highspeed_mode", (shown("highspeed_mode") & 1) != 0 ? 0 : 1);
}

void PerformanceViewModel::update() {
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    // Puts the unit in full-width brackets after the title; a null unit means Hz, which isn't
    // translated.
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
        return QJsonObject{{"key", QLatin1String(key)},
                           {"title", title},
                           {"tip", t(tip)},
                           {"on", on},
                           {"stateText", t(on ? "switchOn" : "switchOff")}};
    };
    const bool fixed = wiredStandard();
    // A running drag wins over the requested and the stored value, so the number and the "never
    // sleep" state follow the slider, down to 0, before anything is written.
    const int sleep = m_sleepSliding.value_or(shown("sleep_light", kInitialSleep));
    const bool neverSleep = sleep == 0;
    const int debounce = m_debounceSliding.value_or(shown("key_respond"));
    const int lod = shown("lod_value");
    // Becomes the option's index, or -1 for a height outside the range, which matches no option,
    // so none is marked.
    const int liftOff = inRange(kLiftOff, lod) ? lod - kLiftOff.min : -1;
    QJsonArray rates;
    // On a fixed rate this leaves the 1000 Hz entry alone, and the value published below is set to
    // match it whatever the configuration says.
    for (int rate = kRate.min; rate <= kRate.max; ++rate)
        if (!fixed || rate == kWiredReportRate)
            rates.append(
                QJsonObject{{"value", rate}, {"label", QLatin1String(kRateLabels[rate - kRate.min])}});
    QJsonArray liftOffs;
    for (int mm = kLiftOff.min; mm <= kLiftOff.max; ++mm)
        liftOffs.append(QJsonObject{{"value", mm - kLiftOff.min}, {"label", QStringLiteral("%1mm").arg(mm)}});
    setState(QJsonObject{
        {"extended", extended()},
        {"switchesEnabled", canApply()},
        {"neverSleepText", t("neverSleep")},
        {"pendingText", t("pendingWrite")},
        {"polling",
         QJsonObject{{"title", titled("pollingRateSetting", nullptr)},
                     {"tip", t("pollingTip")},
                     {"options", rates},
                     {"value", fixed ? kWiredReportRate : shown("report_rate", m_context.mouseReportRate())},
                     {"pending", pending("report_rate")}}},
        {"roller", QJsonObject{{"title", t("rollerDirection")},
                               {"tip", t("rollerDirectionTip")},
                               {"options", options({{0, t("forwardDirection")}, {1, t("reverseDirection")}})},
                               {"value", shown("scroll_flag")},
                               {"pending", pending("scroll_flag")}}},
        {"sleep", QJsonObject{{"title", titled("sleepSetting", "minute")},
                              {"tip", t("sleepTip")},
                              {"value", sleep},
                              {"min", 0},
                              {"max", kMaxSleep},
                              {"unit", t("minute")},
                              {"valueText", neverSleep ? t("neverSleep")
                                                       : QStringLiteral("%1 %2").arg(sleep).arg(t("minute"))},
                              {"neverSleep", neverSleep},
                              {"inactive", neverSleep},
                              {"pending", pending("sleep_light")}}},
        {"debounce", QJsonObject{{"title", titled("keyDebounceTime", "milliseconds")},
                                 {"tip", t("keyDebounceTimeTip")},
                                 {"value", debounce},
                                 {"min", kDebounce.min},
                                 {"max", kDebounce.max},
                                 {"unit", t("milliseconds")},
                                 {"valueText", QStringLiteral("%1 %2").arg(debounce).arg(t("milliseconds"))},
                                 {"pending", pending("key_respond")}}},
        {"lod", QJsonObject{{"title", t("lODSilentHeight")},
                            {"tip", t("lODSilentHeightTip")},
                            {"options", liftOffs},
                            {"value", liftOff},
                            {"pending", pending("lod_value")}}},
        {"sensor", QJsonObject{{"title", t("sensorSetting")},
                               {"rows", QJsonArray{row("waveform", t("rippleControl"), "rippleControlTip",
                                                       sensorOn(QStringLiteral("waveform"))),
                                                   row("line", t("lineCorrection"), "lineCorrectionTip",
                                                       sensorOn(QStringLiteral("line"))),
                                                   row("motion", QStringLiteral("Motion Sync"),
                                                       "motionSyncTip", sensorOn(QStringLiteral("motion")))}},
                               {"pending", pending("sensor_flag")}}},
        {"mode", QJsonObject{{"title", t("modeSetting")},
                             {"rows", QJsonArray{row("esports", t("esportsMode"), "esportsModeTip",
                                                     (shown("highspeed_mode") & 1) != 0)}},
                             {"pending", pending("highspeed_mode")}}},
    });
}

} // namespace orvik
