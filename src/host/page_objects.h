#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

namespace orvik {

// Builds the bridge objects for one page load: (name published to the page, object). The objects
// must be parented to pageScope, which is deleted when the next page loads.
using PageObjects = std::vector<std::pair<QString, QObject*>>;
using PageObjectsFactory = std::function<PageObjects(const QUrl& pageUrl, QObject* pageScope)>;

} // namespace orvik
