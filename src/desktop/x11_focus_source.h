#pragma once

#include "state/focused_app.h"

#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace orvik {

// Follows the root window's _NET_ACTIVE_WINDOW, which EWMH window managers keep, through its
// property change events on a connection of our own; names the window by WM_CLASS and
// _NET_WM_PID.
class X11FocusSource : public FocusSource {
    Q_OBJECT
public:
    // displayName as in DISPLAY; empty for the environment's.
    X11FocusSource(const QString& displayName, QObject* parent);
    ~X11FocusSource() override;

    Support support() const override;
    QString description() const override;
    FocusedApp current() const override { return m_current; }

private:
    void readEvents();
    void refresh();
    FocusedApp readActiveApp();
    void fail(const char* what);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_activeWindowAtom = 0;
    std::uint32_t m_pidAtom = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    FocusedApp m_current;
    QString m_problem;
};

} // namespace orvik
