#pragma once

#include "state/focused_app.h"

#include <QProcessEnvironment>

#include <memory>

namespace orvik {

// Which way of knowing the focused application a session calls for.
enum class FocusDesktop {
    X11,     // _NET_ACTIVE_WINDOW on the X server
    KWin,    // a KWin script over KWin's scripting interface
    Wlroots, // wlroots' foreign-toplevel list, where the compositor offers it
    Gnome,   // nothing public without a shell extension
    None,    // no graphical session
};

// The choice from the session's variables alone; starts nothing.
FocusDesktop chooseFocusDesktop(const QProcessEnvironment& environment);

// The source for the session described by `environment`; a source whose support() is
// NotOnThisDesktop where nothing can tell.
std::unique_ptr<FocusSource> makeFocusSource(const QProcessEnvironment& environment, QObject* parent);
// The same for this process's own session.
std::unique_ptr<FocusSource> makeFocusSource(QObject* parent);

} // namespace orvik
