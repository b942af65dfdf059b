#pragma once

// How a screen's C++ side talks to its page.
//
// A view model is a QObject registered on the page's QWebChannel under a fixed object name.
//  - `state`: one JSON snapshot of everything the page shows, texts already translated and
//    numbers already formatted. Every change replaces the whole snapshot and emits
//    stateChanged(state); the page re-renders from it and keeps nothing else but visual state
//    (hover, an open menu, animation).
//  - Intents: Q_INVOKABLE methods named for what the user did (`addDevice`, `openDevice`),
//    called by the page through kit/bridge.js `intent(objectName, name, ...args)`.
//  - notice(kind, title, description, durationMs, closable, offset): a short message the page shows
//    with kit/notices.js; kind is "info", "success" or "error".
//  - Anything else the page must act on once (a navigation) is a signal of its own.
// Derive from ViewModel, build the snapshot in one place and call setState with it.

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace orvik {

class ViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QJsonObject state READ state NOTIFY stateChanged)
public:
    explicit ViewModel(QObject* parent = nullptr) : QObject(parent) {}

    QJsonObject state() const { return m_state; }

Q_SIGNALS:
    void stateChanged(const QJsonObject& state);
    // offset: pixels below the window's top edge.
    void notice(const QString& kind, const QString& title, const QString& description, int durationMs,
                bool closable, int offset);

protected:
    // Emits only when the snapshot differs from the current one.
    void setState(const QJsonObject& state);
    void showNotice(const QString& kind, const QString& title, const QString& description = {},
                    int durationMs = 3000, bool closable = true, int offset = 0);

private:
    QJsonObject m_state;
};

} // namespace orvik
