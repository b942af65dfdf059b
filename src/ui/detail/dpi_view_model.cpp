/*
 * Runs the DPI tab: level cards, the value field and the slider, all showing one selected level.
 * Values come from the device definition first and are then overlaid by the stored configuration,
 * which is taken over when the context's sync flag is up. User actions change the members at once
 * and pass a configuration change to apply(), which goes back to the stored configuration if the
 * write does not succeed. While a DPI write is pending, selecting, committing and restoring are
 * refused. The helpers at the top pick a text colour that stays readable on the level's card.
 */
#include "ui/detail/dpi_view_model.h"

#include "i18n/language_service.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

// Channels run from 0 to 1, not 0 to 255.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Expects '#' followed by two hex digits per channel; characters after the seventh are ignored.
// "ff" becomes 1.0.
std::optional<Rgb> parseColour(const QString& text) {
    if (text.size() < 7 || !text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    bool ok = true;
    const auto part = [&](int at) { return text.mid(at, 2).toInt(&ok, 16) / 255.0; };
    Rgb out{part(1), part(3), part(5)};
    return ok ? std::optional<Rgb>(out) : std::nullopt;
}

// A share of 0 gives `a`, a share of 1 gives `b`.
Rgb mix(const Rgb& a, const Rgb& b, double share) {
    return {a.r + (b.r - a.r) * share, a.g + (b.g - a.g) * share, a.b + (b.b - a.b) * share};
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The channels must be
// made linear before they are weighted.
double luminance(const Rgb& c) {
    const auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The lighter colour goes on top of the fraction, so the argument order does not matter. The
// result runs from 1 for equal colours to 21 for black and white.
double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each channel is padded to two digits: 0.04 becomes 10 and is written "0a", so the result has
// seven characters.
QString hex(const Rgb& c) {
    const auto byte = [](double v) {
        return QStringLiteral("%1").arg(int(std::lround(v * 255)), 2, 16, QLatin1Char('0'));
    };
    return QLatin1Char('#') + byte(c.r) + byte(c.g) + byte(c.b);
}

// The page's background (the plum of the design tokens) and the level's box on it: a level's
// text is its colour, lightened as little as it takes to be read on both.
constexpr Rgb kPage{0x21 / 255.0, 0x1A / 255.0, 0x31 / 255.0};
constexpr double kBoxShare = 0x1A / 255.0;
// The WCAG AA minimum contrast for text of normal size.
constexpr double kReadable = 4.5;

// Moves towards white in steps of 5% and takes the first colour that passes on both backgrounds.
// "#000000" fails until step 11, which gives "#8c8c8c". A colour that passes as it is comes back
// as the same string, and one that cannot be parsed becomes white.
QString readableText(const QString& colour) {
    const auto c = parseColour(colour);
    if (!c)
        return QStringLiteral("#ffffff");
    // The box is the level's own colour laid thinly over the page, about a tenth of it, so it
    // differs per level and has to be checked along with the page.
    const Rgb box = mix(kPage, *c, kBoxShare);
    constexpr int kSteps = 20;
    for (int step = 0; step <= kSteps; ++step) {
        const Rgb text = mix(*c, Rgb{1, 1, 1}, double(step) / kSteps);
        if (contrast(text, kPage) >= kReadable && contrast(text, box) >= kReadable)
            return step == 0 ? colour : hex(text);
    }
    return QStringLiteral("#ffffff");
}

} // namespace

DpiViewModel::DpiViewModel(DeviceContext& context, LanguageService& language, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language) {
    connect(&m_context, &DeviceContext::definitionChanged, this, [this] {
        takeDefinition();
        requestUpdate();
    });
    // The hand-over is read once per event-loop turn: a restore or profile load sets the flag and
    // the configuration one after the other, and the tab must see both.
    connect(&m_context, &DeviceContext::mouseConfigInfoChanged, this, &DpiViewModel::scheduleSync);
    connect(&m_context, &DeviceContext::dpiSyncDataChanged, this, &DpiViewModel::scheduleSync);
    connect(&m_context, &DeviceContext::dpiStatusChanged, this, [this] {
        // Only an index that differs from the last one the mouse reported moves the selection. A
        // status change for another reason leaves the user's choice alone.
        if (m_context.mouseDpi() != m_mouseDpi)
            followMouse();
    });
    // Raises the sync flag, so that the new profile's configuration is taken over by the next
    // sync.
    connect(&m_context, &DeviceContext::profileIndexChanged, this,
            [this] { m_context.setDpiSyncData(true); });
    connect(&m_language, &LanguageService::langChanged, this, &DpiViewModel::requestUpdate);
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &DpiViewModel::requestUpdate);
    m_mouseDpi = m_context.mouseDpi();
    // Has to come before showLevel(), which reads the level values filled in here.
    takeDefinition();
    showLevel(m_selected);
    scheduleSync();
    requestUpdate();
}

// Copies as many values as both lists have; levels beyond the shorter list keep what they had.
void DpiViewModel::takeDefinition() {
    m_groups = m_context.mouseDPIGroups();
    m_range = m_context.mouseDPIInfo();
    for (std::size_t i = 0; i < m_values.size() && i < m_groups.size(); ++i)
        m_values[i] = m_groups[i].dpiValue;
}

void DpiViewModel::scheduleSync() {
    m_sync.request();
}

// Configuration changes without the flag are passed over, so the tab's own writes do not reset
// what it shows.
void DpiViewModel::syncFromConfiguration() {
    if (m_context.dpiSyncData())
        showConfiguration();
}

// Takes the configuration over whatever the flag says, which lets apply() use it to go back after
// a failed write. Without a configuration it returns with the flag still up, so a later sync can
// do the work.
void DpiViewModel::showConfiguration() {
    const auto config = m_context.mouseConfigInfo();
    if (!config)
        return;
    m_count = dpiLevelCount(*config);
    // The stored index is held within the levels in use: with five levels, 7 selects index 4 and
    // -1 selects index 0.
    m_selected = std::min(std::max(config->get("dpi_index"), 0), m_count - 1);
    const DpiLevels stored = dpiLevels(*config);
    // A stored 0 means the level has no value of its own, so the one already shown, such as the
    // definition's, stays.
    for (std::size_t i = 0; i < m_values.size(); ++i)
        if (stored[i] != 0)
            m_values[i] = stored[i];
    showLevel(m_selected);
    // Lowered only after the values were taken. A sync requested later finds it down and leaves
    // the tab as it is.
    m_context.setDpiSyncData(false);
    requestUpdate();
}

// The mouse changed its level itself, so the tab only follows and writes nothing. The index is
// taken unchecked; valueAt() and update() cope with one outside their lists.
void DpiViewModel::followMouse() {
    m_mouseDpi = m_context.mouseDpi();
    m_selected = m_mouseDpi;
    showLevel(m_selected);
    requestUpdate();
}

// Gives the fallback both for an index outside the list and for a level whose value is zero or
// negative.
int DpiViewModel::valueAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_values.size()))
        return kMissingLevelValue;
    const int value = m_values[static_cast<std::size_t>(index)];
    return value > 0 ? value : kMissingLevelValue;
}

// Slider and field are set together so that they agree; only edit() lets the field's text differ
// while the user types.
void DpiViewModel::showLevel(int index) {
    m_slider = valueAt(index);
    m_edit = QString::number(m_slider);
}

bool DpiViewModel::pending() const {
    return m_context.writes().isPending(write_control::kDpi);
}

void DpiViewModel::selectLevel(int index) {
    if (pending())
        return;
    if (index < 0 || index >= m_count) {
        qCWarning(lcUi) << "no DPI level" << index << "in use";
        return;
    }
    m_selected = index;
    showLevel(index);
    requestUpdate();
    // The change works on the configuration handed to it and not on a copy taken at the click.
    // Returning no configuration means that nothing is written.
    apply([index](const MouseConfig& config) {
        auto next = withDpiSelection(config, index);
        if (!next)
            qCWarning(lcUi) << "DPI level" << index << "is beyond the configuration's levels; not written";
        return next;
    });
}

// Keeps the text exactly as typed, even if it is no number yet; it is parsed in commitEdit().
void DpiViewModel::edit(const QString& text) {
    m_edit = text;
    requestUpdate();
}

void DpiViewModel::commitEdit() {
    if (pending())
        return;
    bool ok = false;
    const double typed = m_edit.trimmed().toDouble(&ok);
    // Text that is not a number goes on as an empty optional, and commitDpiValue() decides which
    // value results.
    commit(ok ? std::optional<double>(typed) : std::nullopt);
}

// Follows the drag on screen only, raising values below the minimum to it. The write waits for
// commitSlider().
void DpiViewModel::slide(int value) {
    m_slider = std::max(value, dpiBounds(m_range).min);
    m_edit = QString::number(m_slider);
    requestUpdate();
}

void DpiViewModel::commitSlider(int value) {
    if (pending())
        return;
    commit(double(value));
}

// Shared end of typing and sliding. The screen and the write both use the same `done`, so the
// mouse is sent the levels and selection the tab already shows.
void DpiViewModel::commit(std::optional<double> typed) {
    const DpiCommit done = commitDpiValue(typed, m_range, m_values, m_selected);
    m_slider = done.value;
    m_edit = QString::number(done.value);
    m_values = done.levels;
    m_selected = done.selected;
    requestUpdate();
    apply([done](const MouseConfig& config) {
        return std::optional<MouseConfig>(withDpiCommit(config, done));
    });
}

void DpiViewModel::restoreDefaults() {
    if (pending())
        return;
    const auto defaults = dpiDefaults(m_context.mouseDPIGroups(), m_context.mouseDPIInfo());
    if (!defaults)
        return;
    // The groups are replaced as well as the values, so the cards' colours and keys also return to
    // the defaults.
    m_groups = defaults->levels;
    for (std::size_t i = 0; i < m_values.size() && i < m_groups.size(); ++i)
        m_values[i] = m_groups[i].dpiValue;
    m_count = defaults->count;
    m_selected = defaults->selected;
    m_slider = defaults->value;
    m_edit = QString::number(defaults->value);
    requestUpdate();
    if (!m_context.mouseConfigInfo())
        qCWarning(lcUi) << "mouseConfigInfo is null, cannot update device settings on reset.";
    apply([defaults = *defaults](const MouseConfig& config) {
        return std::optional<MouseConfig>(withDpiDefaults(config, defaults));
    });
}

// Sends one change under the DPI control and handles its result. Written and Busy leave the tab as
// it is, other outcomes bring back the stored configuration, and only NotWritten also shows an
// error notice.
void DpiViewModel::apply(ConfigurationChange change) {
    const auto done = [this](const WriteResult& result) {
        using Outcome = WriteResult::Outcome;
        if (result.outcome == Outcome::Busy || result.outcome == Outcome::Written)
            return;
        // The tab showed the change while it was pending; now it shows what the mouse holds.
        showConfiguration();
        // Needed although showConfiguration() asks for an update too, because that one returns
        // early when there is no configuration.
        requestUpdate();
        if (result.outcome != Outcome::NotWritten)
            return;
        // Built after the tab went back, so the value named is that of the level now shown and not
        // the one that was refused.
        const NotTakenNotice n = notTaken(result, m_language.t(QStringLiteral("currentDpi")),
                                          QString::number(valueAt(m_selected)), m_language);
        showNotice(QStringLiteral("error"), n.title, n.description, kNoticeMs);
    };
    whenSettled(this, writeConfiguration(m_context, write_control::kDpi, std::move(change)), done,
                "dpi: configuration");
}

void DpiViewModel::update() {
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    const DpiBounds bounds = dpiBounds(m_range);
    // followMouse() can set an index beyond the groups, so it is checked before the colour is
    // looked up.
    const bool hasColour = m_selected >= 0 && m_selected < static_cast<int>(m_groups.size());
    const QString colour =
        hasColour ? m_groups[static_cast<std::size_t>(m_selected)].dpiColor : kNoLevelColor;

    QJsonArray cards;
    // The level count comes from the configuration and the groups from the definition, so the
    // smallest of the sizes limits the cards.
    const int shown = std::min<int>(m_count, static_cast<int>(std::min(m_groups.size(), m_values.size())));
    for (int i = 0; i < shown; ++i) {
        const DpiPreset& group = m_groups[static_cast<std::size_t>(i)];
        const int value = m_values[static_cast<std::size_t>(i)];
        cards.append(QJsonObject{{"key", group.key},
                                 {"index", i},
                                 {"value", value},
                                 {"color", group.dpiColor},
                                 {"bgColor", group.dpiBgColor},
                                 {"textColor", readableText(group.dpiColor)},
                                 {"selected", i == m_selected},
                                 {"name", QStringLiteral("%1 DPI").arg(value)}});
    }
    QJsonArray marks;
    // At least 1, so that equal bounds do not divide by zero.
    const double span = std::max(1, bounds.max - bounds.min);
    // `at` is the position in percent, rounded to three decimals: between 100 and 16100 a mark at
    // 4100 lies at 25, and one a third of the way along at 33.333.
    for (int mark : dpiSliderMarks(m_range))
        marks.append(
            QJsonObject{{"value", mark}, {"at", std::round((mark - bounds.min) / span * 1e5) / 1e3}});

    setState(QJsonObject{
        {"texts", QJsonObject{{"restore", t("restDefaultSetting")},
                              {"currentDpi", t("currentDpi")},
                              {"slow", t("slow")},
                              {"fast", t("fast")},
                              {"tips", QStringLiteral("Tips：") + t("dpiTips")},
                              {"empty", QStringLiteral("No DPI groups available.")},
                              {"sliderName", t("dpiSetting")},
                              {"pending", t("pendingWrite")}}},
        {"cards", cards},
        {"empty", m_groups.empty()},
        {"selected", m_selected},
        {"pending", pending()},
        {"editValue", m_edit},
        {"sliderValue", m_slider},
        {"slider",
         QJsonObject{
             {"min", bounds.min}, {"max", bounds.max}, {"step", kStep}, {"color", colour}, {"marks", marks}}},
    });
}

} // namespace orvik
