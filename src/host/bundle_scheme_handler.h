#pragma once

#include "host/bundle.h"

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace orvik {

// Registers the private scheme; must run before the application object exists.
void registerBundleScheme();

// The address of a bundle path under the private origin ("" gives the home page).
QUrl bundleUrl(const QString& path = {});
bool isBundleUrl(const QUrl& url);

// Serves the bundle under the private origin; answers every request from the table.
class BundleSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit BundleSchemeHandler(const BundleTable& table, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const BundleTable& m_table;
};

} // namespace orvik
