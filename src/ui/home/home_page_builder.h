#pragma once

#include "ui/kit/page_objects.h"

namespace orvik {

// The home page's objects: `home` (HomeViewModel) and the page's device context, which never
// connects; its status changes ask home for a refresh.
PageObjects buildHomePage(const PageServices& services, const PageLoad& load, QObject* scope);

} // namespace orvik
