/*
 * Assembles the detail page: one device context and the objects that all work over it, returned as
 * a map from object name to object. The context, the view models and, through the context, the
 * lock keeper hang off `scope`, so they live as long as the page. They do not call each other
 * here; what they share is the context. Creation order matters, because the frame starts
 * connecting in its constructor.
 */
#include "ui/detail/detail_page_builder.h"

#include "i18n/language_service.h"
#include "state/application_profile_switch.h"
#include "state/device_context.h"
#include "state/device_lock_keeper.h"
#include "state/session_memory.h"
#include "transport/hid_transport.h"
#include "ui/detail/buttons_view_model.h"
#include "ui/detail/detail_view_model.h"
#include "ui/detail/dpi_view_model.h"
#include "ui/detail/macro_editor_view_model.h"
#include "ui/detail/other_settings_view_model.h"
#include "ui/detail/performance_view_model.h"
#include "ui/detail/profile_apps_view_model.h"
#include "ui/detail/profiles_view_model.h"
#include "ui/kit/ui_log.h"

#include <QUrlQuery>

#include <memory>

namespace orvik {

PageObjects buildDetailPage(const PageServices& services, const PageLoad& load, QObject* scope) {
    LanguageService* language = &services.language;
    // The translation callback holds a plain pointer to the language service, so the service has
    // to outlive the context.
    auto* context = new DeviceContext(
        services.transport, services.storage, [language](const QString& id) { return language->t(id); },
        scope);
    // Created before the frame, so the keeper is already there when the frame's constructor starts
    // the first connection attempt. As a child of the context it goes away together with it.
    auto* lock = new DeviceLockKeeper(*context, app_identity::runtimeDir(), context);
    const QString productName =
        QUrlQuery(load.url).queryItemValue(QStringLiteral("productName"), QUrl::FullyDecoded);
    auto* frame = new DetailViewModel(*context, services.monitor, services.language, productName, scope);
    frame->followLock(*lock);
    auto* sidebar = new ProfilesViewModel(*context, services.language, services.fileDialogs, scope);
    auto* apps = new ProfileAppsViewModel(*context, services.language, services.focus, scope);
    if (services.profileSwitch)
        services.profileSwitch->followPage(*context);
    auto* buttons = new ButtonsViewModel(*context, services.language, scope);
    auto* macroEditor = new MacroEditorViewModel(*context, services.language, scope);
    macroEditor->keepDraftsIn(services.session);
    SessionMemory* session = &services.session;
    // Captures the session pointer by value, because `services` is only a reference parameter and
    // the signal fires long after this function returned.
    QObject::connect(frame, &DetailViewModel::unplugged, frame, [session] { session->noteDisconnected(); });
    auto* dpi = new DpiViewModel(*context, services.language, scope);
    auto* performance = new PerformanceViewModel(*context, services.language, scope);
    auto* others = new OtherSettingsViewModel(*context, services.language, services.storage,
                                              DetailViewModel::kAssetBase, scope);
    return {{DetailViewModel::kObjectName, frame},
            {ProfilesViewModel::kObjectName, sidebar},
            {ProfileAppsViewModel::kObjectName, apps},
            {ButtonsViewModel::kObjectName, buttons},
            {MacroEditorViewModel::kObjectName, macroEditor},
            {DpiViewModel::kObjectName, dpi},
            {PerformanceViewModel::kObjectName, performance},
            {OtherSettingsViewModel::kObjectName, others}};
}

} // namespace orvik
