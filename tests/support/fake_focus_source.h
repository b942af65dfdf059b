#pragma once

// A focus source the test moves by hand.

#include "state/focused_app.h"

namespace orvik::test {

class FakeFocusSource : public FocusSource {
public:
    explicit FakeFocusSource(Support support = Support::Available,
                             QString description = QStringLiteral("test desktop"))
        : m_support(support), m_description(std::move(description)) {}

    Support support() const override { return m_support; }
    QString description() const override { return m_description; }
    FocusedApp current() const override { return m_current; }

    // As a watcher does: a change is reported, the same application again is not.
    void focus(QStringList ids) {
        FocusedApp app{std::move(ids)};
        if (app == m_current)
            return;
        m_current = app;
        Q_EMIT focusChanged(m_current);
    }

private:
    Support m_support;
    QString m_description;
    FocusedApp m_current;
};

} // namespace orvik::test
