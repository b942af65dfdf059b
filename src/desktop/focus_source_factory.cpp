/*
 * Picks the way to follow the focused application from the session's environment variables and
 * builds the matching source. makeFocusSource() turns the choice into an object, so callers get a
 * source on every desktop; one that cannot work says so through its own support() and
 * description(). The choice looks at variables only, so a chosen source may still find on
 * construction that its server offers nothing.
 */
#include "desktop/focus_source_factory.h"

#include "desktop/desktop_log.h"
#include "desktop/kwin_focus_source.h"
#include "desktop/unavailable_focus_source.h"
#include "desktop/wlr_focus_source.h"
#include "desktop/x11_focus_source.h"

#include <QDBusConnection>

namespace orvik {

namespace {

bool desktopIs(const QProcessEnvironment& environment, QLatin1StringView name) {
    // A colon-separated list, such as "ubuntu:GNOME" or "KDE".
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':');
    return std::any_of(desktops.begin(), desktops.end(),
                       [name](const QString& d) { return d.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

FocusDesktop chooseFocusDesktop(const QProcessEnvironment& environment) {
    // An explicit x11 session wins over WAYLAND_DISPLAY: with XDG_SESSION_TYPE=x11, DISPLAY=:0 and
    // WAYLAND_DISPLAY=wayland-0 the result is X11, while the same two displays under another type
    // go on to the Wayland choices.
    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const bool hasX11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    // Under Wayland DISPLAY is usually set too, for Xwayland, which sees only X clients.
    if (sessionType == QLatin1String("x11") ? hasX11 : hasX11 && !hasWayland)
        return FocusDesktop::X11;
    if (!hasWayland)
        return FocusDesktop::None;
    if (desktopIs(environment, QLatin1StringView("KDE")))
        return FocusDesktop::KWin;
    if (desktopIs(environment, QLatin1StringView("GNOME")))
        return FocusDesktop::Gnome;
    // Other Wayland desktops are assumed to offer the wlroots list; WlrFocusSource reports
    // NotOnThisDesktop when the compositor lacks it.
    return FocusDesktop::Wlroots;
}

std::unique_ptr<FocusSource> makeFocusSource(const QProcessEnvironment& environment, QObject* parent) {
    std::unique_ptr<FocusSource> source;
    switch (chooseFocusDesktop(environment)) {
    case FocusDesktop::X11:
        source = std::make_unique<X11FocusSource>(environment.value(QStringLiteral("DISPLAY")), parent);
        break;
    case FocusDesktop::KWin:
        source = std::make_unique<KWinFocusSource>(QDBusConnection::sessionBus(), parent);
        break;
    case FocusDesktop::Wlroots:
        source =
            std::make_unique<WlrFocusSource>(environment.value(QStringLiteral("WAYLAND_DISPLAY")), parent);
        break;
    case FocusDesktop::Gnome:
        source =
            std::make_unique<UnavailableFocusSource>(QStringLiteral("GNOME: no public interface"), parent);
        break;
    case FocusDesktop::None:
        source = std::make_unique<UnavailableFocusSource>(QStringLiteral("no graphical session"), parent);
        break;
    }
    // Logged after construction, so the description already holds a failure met in the
    // constructor.
    qCInfo(lcDesktop) << "focus source:" << source->description();
    return source;
}

std::unique_ptr<FocusSource> makeFocusSource(QObject* parent) {
    return makeFocusSource(QProcessEnvironment::systemEnvironment(), parent);
}

} // namespace orvik
