/*
 * Runs a factory restore from behind a confirmation and flips the stored battery notices,
 * publishing both as one JSON state. The intents change the dialog flags or the storage and call
 * requestUpdate(); update() builds the state from what they left. Whether a restore is running
 * isn't kept here: busy() asks the context's write queue, which is why the queue's pendingChanged
 * refreshes the state too.
 */
#include "ui/detail/other_settings_view_model.h"

#include "i18n/language_service.h"
#include "state/battery_alerts.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/ui_log.h"

namespace orvik {

OtherSettingsViewModel::OtherSettingsViewModel(DeviceContext& context, LanguageService& language,
                                               KeyValueStore& storage, QString assetBase, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language), m_storage(storage),
      m_assetBase(std::move(assetBase)) {
    connect(&m_language, &LanguageService::langChanged, this, &OtherSettingsViewModel::requestUpdate);
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &OtherSettingsViewModel::requestUpdate);
    requestUpdate();
}

bool OtherSettingsViewModel::busy() const {
    return m_context.writes().isPending(write_control::kFactory);
}

// Clears m_failed so that a failure from an earlier attempt doesn't show in a freshly opened
// dialog.
void OtherSettingsViewModel::openRestore() {
    m_dialogOpen = true;
    m_failed = false;
    requestUpdate();
}

void OtherSettingsViewModel::cancelRestore() {
    // While the restore is pending the dialog has to stay, since its result is shown there.
    if (busy())
        return;
    m_dialogOpen = false;
    m_failed = false;
    requestUpdate();
}

void OtherSettingsViewModel::confirmRestore() {
    // Needs the open dialog, and the pending check keeps a second click from starting a second
    // restore.
    if (!m_dialogOpen || busy())
        return;
    m_failed = false;
    const auto done = [this](const WriteResult& result) {
        // Busy changes nothing here: the dialog and m_failed stay as they are and restoreFinished
        // isn't emitted.
        if (result.outcome == WriteResult::Outcome::Busy)
            return;
        const bool ok = result.written();
        if (ok) {
            m_dialogOpen = false;
            showNotice(QStringLiteral("success"), m_language.t(QStringLiteral("restoreFactorySetting")),
                       m_language.t(QStringLiteral("mouseReset")), kNoticeMs, true, 0);
        } else {
            qCWarning(lcUi) << "factory restore not done; the dialog stays open";
            m_failed = true;
        }
        requestUpdate();
        // Emitted last, so a receiver that asks dialogOpen() already sees the outcome.
        Q_EMIT restoreFinished(ok);
    };
    whenSettled(this, m_context.restoreFactorySettings(), done, "others: restoreFactorySettings");
    requestUpdate();
}

void OtherSettingsViewModel::toggleBatteryNotices() {
    // The setting has no copy in a member: the stored value is read and its opposite written, and
    // update() reads it again.
    battery_alerts::setEnabled(m_storage, !battery_alerts::enabled(m_storage));
    requestUpdate();
}

void OtherSettingsViewModel::update() {
    const auto t = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    setState(QJsonObject{
        {"image", m_assetBase + QStringLiteral("/products/mouse_075.png")},
        {"texts", QJsonObject{{"title", t("restoreFactorySetting")},
                              {"tip", t("restoreFactoryTip")},
                              {"button", t("factoryRecovery")},
                              {"confirm", t("resetConfirm")},
                              {"cancel", t("cancel")},
                              {"restore", t("restore")},
                              {"failed", t("restoreNotTaken")}}},
        {"dialogOpen", m_dialogOpen},
        {"busy", busy()},
        {"failed", m_failed},
        {"batteryNotices", QJsonObject{{"on", battery_alerts::enabled(m_storage)},
                                       {"title", t("batteryNotices")},
                                       {"tip", t("batteryNoticesTip")}}},
    });
}

} // namespace orvik
