#include "ui/kit/view_model.h"

namespace orvik {

void OncePerTurn::request() {
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(
        m_context, [this] { runQueued(); }, Qt::QueuedConnection);
}

void OncePerTurn::runQueued() {
    // The call may have been taken before its turn came.
    if (!m_queued)
        return;
    m_queued = false;
    m_run();
}

QJsonObject ViewModel::state() const {
    const_cast<OncePerTurn&>(m_update).runQueued();
    return m_state;
}

void ViewModel::requestUpdate() {
    m_update.request();
}

void ViewModel::setState(const QJsonObject& state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void ViewModel::showNotice(const QString& kind, const QString& title, const QString& description,
                           int durationMs, bool closable, int offset) {
    // A notice speaks of the state after the change: the page gets that snapshot first.
    m_update.runQueued();
    Q_EMIT notice(kind, title, description, durationMs, closable, offset);
}

} // namespace orvik
