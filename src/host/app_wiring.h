#pragma once

// The program's process-wide objects and the page objects each page load gets.

#include "host/host_app.h"
#include "host/page_objects_factory.h"
#include "state/session_memory.h"
#include "transport/device_layer.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvik {

class ApplicationProfileSwitch;
class BundleTable;
class FocusSource;
class BatteryWatch;
class DesktopNotifier;
class LanguageService;
class WebStorage;

struct WiringOptions {
    // Tests run on virtual devices only, so a real mouse on the machine cannot join in.
    bool withHidapi = true;
    // Empty: the per-user virtual device folder.
    QString virtualDeviceDir;
    // Null: the host's native dialogs.
    FileDialogs* fileDialogs = nullptr;
};

// Milliseconds since the kernel started this process (10 ms resolution of /proc), -1 if unknown.
qint64 msSinceProcessStart();

// Storage, language service, HID platform, registry, monitor and transport for the whole run, with
// what works while the program runs, window shown or not: the battery watch and the profile switch
// that follows the focused application.
// Parented to the application, so it outlives the window and every page.
class AppWiring : public QObject {
    Q_OBJECT
public:
    explicit AppWiring(HostContext& host, WiringOptions options = {});
    ~AppWiring() override;

    // Every page: `language`; then the objects of the page the bundle served for the address, by
    // the page table (an unknown address is served the home page, so it gets the home objects).
    PageObjectsFactory pageFactory();

    WebStorage& storage() const { return *m_storage; }
    LanguageService& language() const { return *m_language; }
    HidPlatform& platform() const { return m_devices->platform(); }
    HidRegistry& registry() const { return m_devices->registry(); }
    HidMonitor& monitor() const { return m_devices->monitor(); }
    HidTransport& transport() const { return m_devices->transport(); }

Q_SIGNALS:
    // The first device card of the run is on screen (the page reported its frame).
    void firstCardDrawn(qint64 msSinceStart);

private:
    PageObjects buildPage(const QUrl& url, QObject* scope);

    const BundleTable& m_bundle;
    std::unique_ptr<WebStorage> m_storage;
    std::unique_ptr<LanguageService> m_language;
    std::unique_ptr<DeviceLayer> m_devices;
    std::unique_ptr<FocusSource> m_focus;
    std::unique_ptr<ApplicationProfileSwitch> m_profileSwitch;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<BatteryWatch> m_batteryWatch;
    FileDialogs& m_fileDialogs;
    SessionMemory m_session;
    bool m_firstCardLogged = false;
};

} // namespace orvik
