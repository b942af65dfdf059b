/*
 * Connects the bundle to the web engine under a scheme of its own. registerBundleScheme() declares
 * the scheme at startup, bundleUrl() and isBundleUrl() build and recognise its addresses, and
 * requestStarted() answers each request from the table.
 */
#include "host/bundle_scheme_handler.h"

#include "host/app_config.h"
#include "host/host_log.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace orvik {

void registerBundleScheme() {
    QWebEngineUrlScheme scheme(config::scheme);
    // Host syntax gives addresses a host but no port, so scheme and host alone make up the origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure: a secure context for the pages. Local: remote pages cannot load it. CORS: module scripts.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl bundleUrl(const QString& path) {
    QUrl url;
    url.setScheme(QString::fromLatin1(config::scheme));
    url.setHost(config::host);
    // The slash is added here, so `path` comes without one.
    url.setPath(QLatin1Char('/') + path);
    return url;
}

bool isBundleUrl(const QUrl& url) {
    return url.scheme() == QLatin1String(config::scheme) && url.host() == config::host;
}

BundleSchemeHandler::BundleSchemeHandler(const BundleTable& table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_table(table) {}

void BundleSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // Other hosts under the scheme would be separate origins with their own storage, so they get
    // no content.
    if (url.host() != config::host) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto answer = m_table.answer(url.path(QUrl::FullyEncoded).toUtf8());
    if (answer.body.isNull()) {
        qCWarning(lcHost) << "bundle entry cannot be read:" << answer.path;
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The job owns the buffer's lifetime through its parent: it is deleted with the job.
    auto* buffer = new QBuffer(job);
    // The buffer shares the byte array's data, so the bytes remain after `answer` goes out of
    // scope.
    buffer->setData(answer.body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(answer.contentType, buffer);
}

} // namespace orvik
