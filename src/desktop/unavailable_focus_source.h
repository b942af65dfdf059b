#pragma once

#include "state/focused_app.h"

namespace orvik {

// The source where the desktop offers no way to know the focused application.
class UnavailableFocusSource : public FocusSource {
    Q_OBJECT
public:
    UnavailableFocusSource(QString reason, QObject* parent);

    Support support() const override { return Support::NotOnThisDesktop; }
    QString description() const override { return m_reason; }
    FocusedApp current() const override { return {}; }

private:
    QString m_reason;
};

} // namespace orvik
