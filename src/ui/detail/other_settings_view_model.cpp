#include "ui/detail/other_settings_view_model.h"

#include "i18n/language_service.h"
#include "state/device_context.h"
#include "transport/async.h"
#include "ui/kit/ui_log.h"

#include <QPointer>

#include <exception>

namespace orvik {

OtherSettingsViewModel::OtherSettingsViewModel(DeviceContext& context, LanguageService& language,
                                               QString assetBase, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language), m_assetBase(std::move(assetBase)) {
    connect(&m_language, &LanguageService::langChanged, this, &OtherSettingsViewModel::requestUpdate);
    requestUpdate();
}

void OtherSettingsViewModel::openRestore() {
    m_dialogOpen = true;
    requestUpdate();
}

void OtherSettingsViewModel::cancelRestore() {
    if (m_busy)
        return;
    m_dialogOpen = false;
    requestUpdate();
}

void OtherSettingsViewModel::confirmRestore() {
    if (!m_dialogOpen || m_busy)
        return;
    m_busy = true;
    requestUpdate();
    auto run = [](QPointer<OtherSettingsViewModel> self, DeviceContext* context,
                  MouseDevicePtr mouse) -> QCoro::Task<void> {
        bool ok = false;
        try {
            // Without a mouse the context refuses; a write the mouse did not take is a failure too.
            ok = co_await context->restoreFactorySettings(std::move(mouse));
        } catch (const std::exception& e) {
            qCWarning(lcUi) << "restoreFactorySettings failed:" << e.what();
        }
        if (!self)
            co_return;
        self->m_busy = false;
        if (ok) {
            self->m_dialogOpen = false;
            const QString title = self->m_language.t(QStringLiteral("restoreFactorySetting"));
            self->showNotice(QStringLiteral("success"), title,
                             self->m_language.t(QStringLiteral("mouseReset")), kNoticeMs, true, 0);
        } else {
            qCWarning(lcUi) << "factory restore not done; the dialog stays open";
        }
        self->requestUpdate();
        Q_EMIT self->restoreFinished(ok);
    };
    startDetached(run(QPointer(this), &m_context, m_context.connectedMouse()),
                  "others: restoreFactorySettings");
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
                              {"restore", t("restore")}}},
        {"dialogOpen", m_dialogOpen},
        {"busy", m_busy},
    });
}

} // namespace orvik
