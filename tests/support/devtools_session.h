#pragma once

// A DevTools protocol client for one page of this process, over the web engine's remote debugging
// port (QTWEBENGINE_REMOTE_DEBUGGING). The page's target is told apart from the others by a token
// the session writes into the page.

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWebSocket;

namespace orvik::test {

class DevToolsSession {
public:
    explicit DevToolsSession(QWebEnginePage& page);
    ~DevToolsSession();

    // The local port remote debugging listens on, from the environment.
    static std::optional<int> port();

    // Connects to the page's target unless connected; false with the reason.
    bool attach(QString* error);
    // Sends a command and waits for its answer: the result, or nullopt with the error.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params, QString* error,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // The parameters of the first event of that name that arrived since the last call to this.
    std::optional<QJsonObject> waitForEvent(const QString& method, std::chrono::milliseconds timeout);
    // Forgets the events received so far.
    void clearEvents();

private:
    struct Connection;
    std::unique_ptr<Connection> connect(const QString& address, QString* error);
    std::optional<QJsonObject> callOn(Connection& c, const QString& method, const QJsonObject& params,
                                      QString* error, std::chrono::milliseconds timeout);

    QWebEnginePage& m_page;
    std::unique_ptr<Connection> m_connection;
};

} // namespace orvik::test
