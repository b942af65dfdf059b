#pragma once

// The application the desktop has in front, as the rest of the program sees it. The desktop
// watchers (src/desktop) produce it; the profile switch that follows the focus consumes it.

#include <QObject>
#include <QString>
#include <QStringList>

namespace orvik {

struct FocusedApp {
    // The names the desktop gives the focused application, most specific first: on X11 the
    // window's WM_CLASS instance and class, then the executable's file name; on Wayland the app
    // id. Empty when nothing has the focus or the desktop does not say.
    QStringList ids;

    bool operator==(const FocusedApp&) const = default;
};

// One per program run. Implementations watch without polling and emit focusChanged() only when
// the focused application changes.
class FocusSource : public QObject {
    Q_OBJECT
public:
    enum class Support {
        Available,       // focusChanged() reports every change
        NotOnThisDesktop // this desktop offers no way to know; nothing is ever reported
    };

    using QObject::QObject;
    ~FocusSource() override = default;

    virtual Support support() const = 0;
    // Which desktop interface is in use ("X11", "wlroots", "KWin"), or why there is none.
    virtual QString description() const = 0;
    virtual FocusedApp current() const = 0;

Q_SIGNALS:
    void focusChanged(const orvik::FocusedApp& app);
};

} // namespace orvik
