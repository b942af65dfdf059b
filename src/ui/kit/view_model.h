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
// Derive from ViewModel and build the snapshot in update(), which calls setState with it. A change
// calls requestUpdate(): every request of one event-loop turn is folded into one update() on the
// next, so a burst of changes (a device read-out) reaches the page as one snapshot.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

namespace orvik {

// One call of `run` on the next turn of the event loop, however often it is requested before it
// runs. It lives in its owner (the context), whose deletion drops a call still queued.
class OncePerTurn {
public:
    OncePerTurn(QObject* context, std::function<void()> run) : m_context(context), m_run(std::move(run)) {}
    OncePerTurn(const OncePerTurn&) = delete;
    OncePerTurn& operator=(const OncePerTurn&) = delete;

    void request();
    bool queued() const { return m_queued; }
    // A queued call runs now instead of on the next turn.
    void runQueued();

private:
    QObject* m_context;
    std::function<void()> m_run;
    bool m_queued = false;
};

class ViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QJsonObject state READ state NOTIFY stateChanged)
public:
    explicit ViewModel(QObject* parent = nullptr) : QObject(parent), m_update(this, [this] { update(); }) {}

    // The current snapshot. A rebuild that is still queued runs first, so a reader never sees a
    // stale one.
    QJsonObject state() const;

Q_SIGNALS:
    void stateChanged(const QJsonObject& state);
    // offset: pixels below the window's top edge.
    void notice(const QString& kind, const QString& title, const QString& description, int durationMs,
                bool closable, int offset);

protected:
    // Queues one update() for the next turn of the event loop; further requests before it runs
    // are folded into it.
    void requestUpdate();
    // Builds the snapshot and hands it to setState.
    virtual void update() = 0;
    // Emits only when the snapshot differs from the current one.
    void setState(const QJsonObject& state);
    // A rebuild still queued goes out first.
    void showNotice(const QString& kind, const QString& title, const QString& description = {},
                    int durationMs = 3000, bool closable = true, int offset = 0);

private:
    QJsonObject m_state;
    OncePerTurn m_update;
};

} // namespace orvik
