/*
 * Talks to one web page over the DevTools protocol, through the process's own remote debugging
 * port. attach() marks the page with a random token, asks the port for its targets and keeps the
 * connection whose page holds that token. call() attaches when needed and then sends a command
 * through callOn(), while socket handlers sort incoming messages into replies and events. Waiting
 * is done with waitUntil(), and failures are reported through the error text.
 */
#include "devtools_session.h"

#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebSocket>

#include <algorithm>
#include <deque>
#include <map>

namespace orvik::test {

// Replies wait under their command's id until callOn() takes them; events queue in arrival order.
// An error text, once set, stays for the life of the connection and ends later waits early.
struct DevToolsSession::Connection {
    QWebSocket socket;
    int nextId = 1;
    std::map<int, QJsonObject> replies;
    std::deque<QJsonObject> events;
    QString error;
};

DevToolsSession::DevToolsSession(QWebEnginePage& page) : m_page(page) {}

DevToolsSession::~DevToolsSession() = default;

std::optional<int> DevToolsSession::port() {
    const QString setting = qEnvironmentVariable("QTWEBENGINE_REMOTE_DEBUGGING");
    bool ok = false;
    const int value = setting.mid(setting.lastIndexOf(QLatin1Char(':')) + 1).toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

std::unique_ptr<DevToolsSession::Connection> DevToolsSession::connect(const QString& address,
                                                                      QString* error) {
    auto c = std::make_unique<Connection>();
    // The handlers keep this plain pointer. It stays valid when the unique_ptr is moved into
    // m_connection, because the object itself does not move.
    Connection* raw = c.get();
    QObject::connect(&raw->socket, &QWebSocket::textMessageReceived, [raw](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // In this protocol a reply carries the id of its command and an event has none.
        if (message.contains(QLatin1String("id")))
            raw->replies[message.value(QLatin1String("id")).toInt()] = message;
        else
            raw->events.push_back(message);
    });
    QObject::connect(&raw->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [raw](QAbstractSocket::SocketError) { raw->error = raw->socket.errorString(); });
    raw->socket.open(QUrl(address));
    waitUntil(
        [raw] { return raw->socket.state() == QAbstractSocket::ConnectedState || !raw->error.isEmpty(); });
    // The wait also ends on an error or a timeout, so the state decides; after a timeout the error
    // text may be empty.
    if (raw->socket.state() != QAbstractSocket::ConnectedState) {
        *error = QStringLiteral("cannot connect to %1: %2").arg(address, raw->error);
        return nullptr;
    }
    return c;
}

std::optional<QJsonObject> DevToolsSession::callOn(Connection& c, const QString& method,
                                                   const QJsonObject& params, QString* error,
                                                   std::chrono::milliseconds timeout) {
    // Ids are not reused within a connection, so a reply that comes after its call timed out
    // cannot be taken for a later command's.
    const int id = c.nextId++;
    const QJsonObject message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    c.socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    Connection* raw = &c;
    if (!waitUntil([raw, id] { return raw->replies.count(id) > 0 || !raw->error.isEmpty(); }, timeout)) {
        *error = QStringLiteral("%1: no answer").arg(method);
        return std::nullopt;
    }
    // The wait was ended by a socket error, not a reply. A reply that did arrive is used even if
    // the socket failed as well.
    if (!raw->replies.count(id)) {
        *error = QStringLiteral("%1: %2").arg(method, raw->error);
        return std::nullopt;
    }
    const QJsonObject reply = raw->replies[id];
    raw->replies.erase(id);
    if (reply.contains(QLatin1String("error"))) {
        *error = QStringLiteral("%1: %2").arg(
            method,
            QString::fromUtf8(QJsonDocument(reply.value(QLatin1String("error")).toObject()).toJson()));
        return std::nullopt;
    }
    return reply.value(QLatin1String("result")).toObject();
}

bool DevToolsSession::attach(QString* error) {
    if (m_connection && m_connection->socket.state() == QAbstractSocket::ConnectedState)
        return true;
    // A dropped connection goes together with its queued events. The new one is a new DevTools
    // session, so domains enabled earlier have to be enabled again.
    m_connection.reset();
    const auto debuggingPort = port();
    if (!debuggingPort) {
        *error = QStringLiteral("remote debugging is off (QTWEBENGINE_REMOTE_DEBUGGING is not a port)");
        return false;
    }

    // The list shows every page of the process by address; the token says which one is ours.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Shared with the callback, which may still run after the wait has timed out and this function
    // has returned.
    auto marked = std::make_shared<bool>(false);
    m_page.runJavaScript(QStringLiteral("window.__orvikDevToolsToken = '%1'; true").arg(token),
                         [marked](const QVariant&) { *marked = true; });
    if (!waitUntil([marked] { return *marked; }, std::chrono::milliseconds(10000))) {
        *error = QStringLiteral("the page did not run a script");
        return false;
    }

    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(*debuggingPort))));
    waitUntil([reply] { return reply->isFinished(); }, std::chrono::milliseconds(10000));
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
        *error = QStringLiteral("no DevTools target list on port %1: %2")
                     .arg(*debuggingPort)
                     .arg(reply->errorString());
        // Deleted only after its error text has been read; the success path likewise reads the
        // body first.
        delete reply;
        return false;
    }
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    delete reply;

    QStringList tried;
    for (const auto& entry : targets) {
        const QJsonObject target = entry.toObject();
        const QString address = target.value(QLatin1String("webSocketDebuggerUrl")).toString();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page") || address.isEmpty())
            continue;
        QString failure;
        auto candidate = connect(address, &failure);
        if (!candidate) {
            tried << failure;
            continue;
        }
        // Each candidate is asked for the token. A page that was not marked yields undefined,
        // which reads as an empty string and does not match; its connection closes as the loop
        // moves on.
        const auto result =
            callOn(*candidate, QStringLiteral("Runtime.evaluate"),
                   {{QStringLiteral("expression"), QStringLiteral("window.__orvikDevToolsToken")},
                    {QStringLiteral("returnByValue"), true}},
                   &failure, std::chrono::milliseconds(10000));
        if (result &&
            result->value(QLatin1String("result")).toObject().value(QLatin1String("value")).toString() ==
                token) {
            m_connection = std::move(candidate);
            return true;
        }
        tried << (result ? target.value(QLatin1String("url")).toString() : failure);
    }
    *error =
        QStringLiteral("no DevTools target is this page (tried: %1)").arg(tried.join(QStringLiteral("; ")));
    return false;
}

std::optional<QJsonObject> DevToolsSession::call(const QString& method, const QJsonObject& params,
                                                 QString* error, std::chrono::milliseconds timeout) {
    if (!attach(error))
        return std::nullopt;
    // callOn() takes the connection as an argument because attach() also uses it on candidates not
    // yet stored in m_connection.
    return callOn(*m_connection, method, params, error, timeout);
}

std::optional<QJsonObject> DevToolsSession::waitForEvent(const QString& method,
                                                         std::chrono::milliseconds timeout) {
    // Does not attach by itself: without an earlier successful attach() or call() there is nothing
    // to wait on. Events already queued count, so call clearEvents() first to accept only later
    // ones.
    if (!m_connection)
        return std::nullopt;
    Connection* raw = m_connection.get();
    auto find = [raw, &method]() {
        return std::find_if(raw->events.begin(), raw->events.end(), [&method](const QJsonObject& event) {
            return event.value(QLatin1String("method")).toString() == method;
        });
    };
    if (!waitUntil([&] { return find() != raw->events.end(); }, timeout))
        return std::nullopt;
    // Searched again because events arriving during the wait may have invalidated earlier
    // iterators.
    const auto it = find();
    const QJsonObject params = it->value(QLatin1String("params")).toObject();
    // Drops the event found and those before it, keeping later ones: with A, B, C queued, waiting
    // for B leaves only C, and A can no longer be waited for.
    raw->events.erase(raw->events.begin(), it + 1);
    return params;
}

void DevToolsSession::clearEvents() {
    if (m_connection)
        m_connection->events.clear();
}

} // namespace orvik::test
