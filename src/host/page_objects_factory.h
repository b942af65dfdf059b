#pragma once

#include "ui/kit/page_objects.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace orvik {

// Builds the bridge objects for one page load, parented to pageScope.
using PageObjectsFactory = std::function<PageObjects(const QUrl& pageUrl, QObject* pageScope)>;

} // namespace orvik
