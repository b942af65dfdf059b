#pragma once

// The profile follows the application in front. When the focused application is bound to a profile
// of a connected mouse (state/app_bindings.h), that profile is activated as a click in the sidebar
// activates it (state/profile_actions.h); when the focus moves to an application bound to nothing,
// the profile that was active before the first automatic switch comes back.
//
// - Focus changes closer together than the merge window make one switch, so Alt+Tab through
//   several windows writes once; nothing is written when the profile would not change.
// - A profile chosen by hand (in the window or with orvikctl) ends the automatic run: it stays
//   until the focus next changes, and it is the one an unbound application then keeps.
// - A switch counts only once the mouse acknowledged it. A failed one is logged and tried again at
//   the next focus change; the profile to come back to is kept until it is back.
// - While a page has the mouse connected, the switch goes through that page's context (which holds
//   the mouse's lock and shows the change); otherwise the mouse's lock is taken for the write only,
//   and a mouse another program holds is left alone for that change.
// - Where the desktop cannot say which application has the focus, nothing is ever done.

#include "data/app_identity.h"
#include "data/key_catalogue.h"
#include "data/key_value_store.h"
#include "state/focused_app.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace orvik {

class DeviceContext;
class HidTransport;
struct HidDeviceEntry;

// Focus changes closer together than this are one change.
inline constexpr std::chrono::milliseconds kProfileSwitchMergeWindow{300};

struct ApplicationProfileSwitchOptions {
    QString runtimeDir = app_identity::runtimeDir(); // where the devices' locks are
    std::chrono::milliseconds mergeWindow = kProfileSwitchMergeWindow;
};

class ApplicationProfileSwitch : public QObject {
    Q_OBJECT
public:
    using Options = ApplicationProfileSwitchOptions;
    static constexpr std::chrono::milliseconds kMergeWindow = kProfileSwitchMergeWindow;

    // One per program run. focus, storage and transport (whose registry lists the mice) are
    // process-wide and must outlive the switch; translate names buttons in the read-out of a mouse
    // no page has open.
    ApplicationProfileSwitch(FocusSource& focus, KeyValueStore& storage, HidTransport& transport,
                             Translator translate, Options options = {}, QObject* parent = nullptr);
    ~ApplicationProfileSwitch() override;

    // A page's own context; followed until it is destroyed.
    void followPage(DeviceContext& context);

    // A change is waiting for its merge window to close, or a switch is running.
    bool busy() const { return m_timer.isActive() || m_running; }

Q_SIGNALS:
    // The mouse of the product holds the profile at `position` now.
    void switched(const QString& product, int position);
    // The switch to that profile was not acknowledged or could not be started.
    void switchFailed(const QString& product, int position);
    // A change was handled for every connected mouse (busy() may still be true when another one
    // came in meanwhile).
    void settled();

private:
    // Per product: the automatic run in effect.
    struct Run {
        bool inEffect = false;
        int restore = 0;             // the profile active before its first switch
        std::optional<int> lastSeen; // the active profile after the last change handled
    };

    void focusChanged(const FocusedApp& app);
    void mergeWindowClosed();
    QCoro::Task<void> handle(FocusedApp app);
    QCoro::Task<void> handleProduct(FocusedApp app, HidDeviceEntry entry);
    QCoro::Task<bool> activate(HidDeviceEntry entry, int position);
    DeviceContext* pageFor(const QString& product) const;

    FocusSource& m_focus;
    KeyValueStore& m_storage;
    HidTransport& m_transport;
    Translator m_t;
    Options m_options;
    QTimer m_timer;
    FocusedApp m_latest;
    bool m_running = false;
    bool m_again = false;
    std::map<QString, Run> m_runs;
    std::vector<QPointer<DeviceContext>> m_pages;
};

} // namespace orvik
