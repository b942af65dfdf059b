#include "ui/kit/view_model.h"

namespace orvik {

QJsonObject ViewModel::state() const {
    if (m_updateQueued)
        const_cast<ViewModel*>(this)->runQueuedUpdate();
    return m_state;
}

void ViewModel::requestUpdate() {
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &ViewModel::runQueuedUpdate, Qt::QueuedConnection);
}

void ViewModel::runQueuedUpdate() {
    // A reader of state() may have taken the queued rebuild already.
    if (!m_updateQueued)
        return;
    m_updateQueued = false;
    update();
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
    if (m_updateQueued)
        runQueuedUpdate();
    Q_EMIT notice(kind, title, description, durationMs, closable, offset);
}

} // namespace orvik
