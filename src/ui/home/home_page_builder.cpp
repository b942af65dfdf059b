/*
 * Creates the home page's objects under one scope and joins them by signals. Status changes of the
 * device context become refresh requests, and only the view model is published to the page.
 */
#include "ui/home/home_page_builder.h"

#include "i18n/language_service.h"
#include "state/device_context.h"
#include "state/session_memory.h"
#include "ui/home/home_view_model.h"

namespace orvik {

PageObjects buildHomePage(const PageServices& services, const PageLoad& load, QObject* scope) {
    // The lambda below copies this pointer, so it holds after the function returns.
    LanguageService* language = &services.language;
    auto* context = new DeviceContext(
        services.transport, services.storage, [language](const QString& id) { return language->t(id); },
        scope);
    auto* home =
        new HomeViewModel(services.platform, services.registry, services.monitor, services.language, scope);
    home->setPagePath(load.url.path());
    if (services.session.takeDisconnected())
        home->showDisconnected();
    QObject::connect(context, &DeviceContext::deviceStatusChanged, home, &HomeViewModel::requestRefresh);
    QObject::connect(context, &DeviceContext::mouseStatusChanged, home, &HomeViewModel::requestRefresh);
    // An empty std::function throws when called, so it is connected only when set.
    if (services.firstContentDrawn)
        QObject::connect(home, &HomeViewModel::firstCardDrawn, home, services.firstContentDrawn);
    return {{HomeViewModel::kObjectName, home}};
}

} // namespace orvik
