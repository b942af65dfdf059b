/*
 * Runs the dialog that ties applications to one profile. Two routes lead to add(): a countdown,
 * which reads the focused application when it runs out, and a typed name; both bind to the profile
 * at m_key. A refusal ends up translated in m_error, a success as a notice. The intents change
 * members and call requestUpdate(), and update() builds the state afresh from those members and
 * the profile list. m_key is a position in that list, so it is checked again when the list changes
 * and when the state is built.
 */
#include "ui/detail/profile_apps_view_model.h"

#include "i18n/language_service.h"
#include "state/app_bindings.h"
#include "state/device_context.h"
#include "state/focused_app.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>

namespace orvik {

ProfileAppsViewModel::ProfileAppsViewModel(DeviceContext& context, LanguageService& language,
                                           FocusSource* focus, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language), m_focus(focus) {
    // The timer repeats, so a single start() in addInFront() gives the whole countdown; setTick()
    // may replace the interval.
    m_tick.setInterval(std::chrono::seconds(1));
    connect(&m_tick, &QTimer::timeout, this, &ProfileAppsViewModel::tick);
    connect(&m_context.profile(), &ProfileStore::profilesChanged, this, [this] {
        // The profile may have gone (deleted, or the list loaded for another mouse).
        if (m_open && m_key >= static_cast<int>(m_context.profile().profiles().size()))
            close();
        // Needed when the dialog stays open too, because its title and rows are read from the
        // list.
        requestUpdate();
    });
    connect(&m_language, &LanguageService::langChanged, this, &ProfileAppsViewModel::requestUpdate);
    requestUpdate();
}

bool ProfileAppsViewModel::available() const {
    return m_focus && m_focus->support() == FocusSource::Support::Available;
}

// A key outside the list leaves the dialog as it is: with 3 profiles, 0 to 2 open it and 3 does
// nothing.
void ProfileAppsViewModel::open(int key) {
    if (key < 0 || key >= static_cast<int>(m_context.profile().profiles().size()))
        return;
    m_open = true;
    m_key = key;
    m_name.clear();
    m_error.clear();
    requestUpdate();
}

void ProfileAppsViewModel::close() {
    m_open = false;
    m_key = -1;
    // A timer left running would later reach add() with m_key at -1.
    m_tick.stop();
    m_countdown = 0;
    m_name.clear();
    m_error.clear();
    requestUpdate();
}

// A countdown above zero doubles as the sign that one is running, so a second request does not
// restart it.
void ProfileAppsViewModel::addInFront() {
    if (!m_open || !available() || m_countdown > 0)
        return;
    m_error.clear();
    m_countdown = kCountdownSeconds;
    m_tick.start();
    requestUpdate();
}

void ProfileAppsViewModel::cancelCountdown() {
    m_tick.stop();
    m_countdown = 0;
    requestUpdate();
}

void ProfileAppsViewModel::tick() {
    // From 3, the first two ticks leave 2 and 1 and only refresh the display; the third reaches 0
    // and goes on to bind.
    if (--m_countdown > 0) {
        requestUpdate();
        return;
    }
    m_tick.stop();
    m_countdown = 0;
    // Read at the end of the countdown: the user has switched to the application by then.
    const FocusedApp app = m_focus ? m_focus->current() : FocusedApp{};
    if (app.ids.isEmpty()) {
        m_error = m_language.t(QStringLiteral("appNothingInFront"));
        requestUpdate();
        return;
    }
    // The result can be ignored: on a refusal add() has already set m_error.
    add(app_bindings::idToBind(m_context.profile().profiles(), app.ids));
    requestUpdate();
}

void ProfileAppsViewModel::editName(const QString& name) {
    // One character beyond the limit is kept, so a name that is too long still reaches bind() as
    // too long instead of being cut to a different id that fits.
    m_name = name.left(app_bindings::kMaxIdLength + 1);
    m_error.clear();
    requestUpdate();
}

void ProfileAppsViewModel::addByName() {
    if (!m_open)
        return;
    // A refused name stays in the field to be corrected.
    if (add(m_name))
        m_name.clear();
    requestUpdate();
}

void ProfileAppsViewModel::remove(const QString& app) {
    if (!m_open)
        return;
    // A refusal is only logged; the error of an earlier attempt is cleared either way.
    if (const auto why = app_bindings::unbind(m_context.profile(), m_key, app))
        qCInfo(lcUi) << "not removed:" << why->id;
    m_error.clear();
    requestUpdate();
}

bool ProfileAppsViewModel::add(const QString& app) {
    if (const auto why = app_bindings::bind(m_context.profile(), m_key, app)) {
        // Works on a copy, because the `name` value has to be translated itself before it is put
        // into the translated sentence.
        QVariantMap values = why->values;
        if (values.contains(QStringLiteral("name")))
            values[QStringLiteral("name")] = m_language.t(values[QStringLiteral("name")].toString());
        m_error = m_language.t(why->id, values);
        return false;
    }
    m_error.clear();
    showNotice(QStringLiteral("success"),
               m_language.t(QStringLiteral("appAdded"), {{QStringLiteral("app"), app.trimmed()}}), {},
               kNoticeMs, true, 0);
    return true;
}

void ProfileAppsViewModel::update() {
    const ProfileList list = m_context.profile().profiles();
    // After close() the key is -1; the state then says closed, with an empty title and no rows.
    const bool valid = m_key >= 0 && m_key < static_cast<int>(list.size());
    QJsonArray rows;
    QString title;
    if (valid) {
        const Profile& profile = list[static_cast<std::size_t>(m_key)];
        title =
            m_language.t(QStringLiteral("appsDialogTitle"),
                         {{QStringLiteral("name"), m_language.t(QString::fromStdString(profile.name()))}});
        for (const QString& app : app_bindings::applicationsOf(profile))
            rows.append(QJsonObject{
                {"app", app},
                {"removeName", m_language.t(QStringLiteral("removeApp"), {{QStringLiteral("app"), app}})}});
    }
    const QString reason =
        m_focus ? m_focus->description() : m_language.t(QStringLiteral("appFocusNoSource"));
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    setState(QJsonObject{
        {"open", m_open && valid},
        {"key", m_key},
        {"title", title},
        {"available", available()},
        {"unknownText",
         available() ? QString()
                     : m_language.t(QStringLiteral("appFocusUnknown"), {{QStringLiteral("reason"), reason}})},
        {"countdown", m_countdown},
        {"countdownText", m_countdown > 0 ? m_language.t(QStringLiteral("addAppCountdown"),
                                                         {{QStringLiteral("seconds"), m_countdown}})
                                          : QString()},
        {"rows", rows},
        {"name", m_name},
        {"canAdd", !m_name.trimmed().isEmpty()},
        {"nameLimit", app_bindings::kMaxIdLength},
        {"error", m_error},
        {"texts", QJsonObject{{"tip", t("appsDialogTip")},
                              {"none", t("appsNone")},
                              {"addInFront", t("addAppInFront")},
                              {"addByName", t("addAppByName")},
                              {"field", t("appIdField")},
                              {"add", t("addApp")},
                              {"cancel", t("cancel")},
                              {"close", t("close")}}},
    });
}

} // namespace orvik
