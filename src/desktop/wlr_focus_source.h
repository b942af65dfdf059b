#pragma once

#include "state/focused_app.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace orvik {

// Follows the activated toplevel through wlroots' foreign-toplevel list (sway, Hyprland, labwc,
// Wayfire...), on a Wayland connection of our own.
class WlrFocusSource : public FocusSource {
    Q_OBJECT
public:
    // displayName as in WAYLAND_DISPLAY; empty for the environment's.
    WlrFocusSource(const QString& displayName, QObject* parent);
    ~WlrFocusSource() override;

    Support support() const override;
    QString description() const override;
    FocusedApp current() const override { return m_current; }

    struct Toplevel {
        WlrFocusSource* source = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString appId;
        QString pendingAppId;
        bool activated = false;
        bool pendingActivated = false;
    };
    // Called from the protocol's listeners.
    void addToplevel(zwlr_foreign_toplevel_handle_v1* handle);
    void commit(Toplevel* toplevel);
    void remove(Toplevel* toplevel);
    void bindManager(wl_registry* registry, std::uint32_t name, std::uint32_t version);
    void globalRemoved(std::uint32_t name);
    void managerFinished();

private:
    void readEvents();
    void update();
    void fail(const QString& what);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::uint32_t m_managerName = 0;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    Toplevel* m_focused = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    FocusedApp m_current;
    QString m_problem;
};

} // namespace orvik
