#include "ui/kit/view_model.h"

namespace orvik {

void ViewModel::setState(const QJsonObject& state) {
    if (state == m_state) return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void ViewModel::showNotice(const QString& kind, const QString& title, const QString& description,
                           int durationMs, bool closable, int offset) {
    Q_EMIT notice(kind, title, description, durationMs, closable, offset);
}

} // namespace orvik
