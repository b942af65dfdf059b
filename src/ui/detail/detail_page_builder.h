#pragma once

#include "ui/kit/page_objects.h"

namespace orvik {

// The detail page's objects: `detail` (the frame) and `profiles` (the sidebar) over a device
// context of the page's own, which connects to the product named by the address's productName.
// While connected, the page holds the device's lock, so orvikctl waits instead of taking its replies.
// `profileApps` is the dialog of the applications a profile is used for, over services.focus (none:
// the dialog says the focused application cannot be known); a page's context joins
// services.profileSwitch, when there is one, so switches go through it while it is connected.
PageObjects buildDetailPage(const PageServices& services, const PageLoad& load, QObject* scope);

} // namespace orvik
