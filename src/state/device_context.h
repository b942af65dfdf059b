#pragma once

// The one shared state object of a page: the connected mouse, what was read from it, the values
// the screens show and edit, the page's profile store and macro library, and the operations that
// connect, read out, reset and load a profile.

#include "data/device_definition.h"
#include "data/key_catalogue.h"
#include "data/key_value_store.h"
#include "data/records.h"
#include "protocol/mouse_device.h"
#include "state/macro_store.h"
#include "state/mouse_writes.h"
#include "state/profile.h"
#include "state/profile_store.h"
#include "transport/hid_platform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvik {

class HidTransport;

// An operation could not go on (the product's definition could not be loaded); nothing was sent
// by the step that failed.
struct DeviceContextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class DeviceContext : public QObject {
    Q_OBJECT
public:
    static inline const QString kInitialVersion = QStringLiteral("1.0.1");
    static inline const QString kInitialConnectMode = QStringLiteral("USB");
    static inline const QString kInitialTab = QStringLiteral("home");

    // transport and storage are process-wide and must outlive the context.
    DeviceContext(HidTransport& transport, KeyValueStore& storage, Translator translate,
                  QObject* parent = nullptr);
    ~DeviceContext() override;

    // State, read side.
    bool deviceStatus() const { return m_deviceStatus; }
    MouseDevicePtr connectedMouse() const { return m_connectedMouse; }
    QString deviceName() const { return m_deviceName; }
    QString deviceId() const { return m_deviceId; }
    QString deviceVersion() const { return m_deviceVersion; }
    QString dongleVersion() const { return m_dongleVersion; }
    QString connectMode() const { return m_connectMode; }
    int battery() const { return m_battery; }
    int chargeFlag() const { return m_chargeFlag; }
    // Whether the last read-out got a battery report and the button map; without them the
    // battery shows 0 and the buttons the product's defaults, which are not the mouse's.
    bool batteryRead() const { return m_batteryRead; }
    bool mouseKeysRead() const { return m_mouseKeysRead; }
    // A configuration write is built from the configuration read; without it nothing is written.
    bool mouseConfigRead() const { return m_mouseConfigInfo.has_value(); }
    // Whether the last read-out got any answer at all; a mouse that gave none shows no values.
    bool mouseAnswered() const { return m_batteryRead || m_mouseKeysRead || mouseConfigRead(); }
    // True while a read-out is running (also before the first one has started on a connection).
    bool readingOut() const { return m_readingOut; }
    int mouseStatus() const { return m_mouseStatus; }
    bool matchMode() const { return m_matchMode; }
    QString currentTab() const { return m_currentTab; }
    int selKeyIndex() const { return m_selKeyIndex; }
    KeyList mouseKeys() const { return m_mouseKeys; }
    std::vector<LayoutEntry> mouseLayout() const { return m_mouseLayout; }
    std::optional<MouseConfig> mouseConfigInfo() const { return m_mouseConfigInfo; }
    DpiConfig mouseDPIInfo() const { return m_mouseDPIInfo; }
    std::vector<DpiPreset> mouseDPIGroups() const { return m_mouseDPIGroups; }
    bool dpiSyncData() const { return m_dpiSyncData; }
    int mouseDpi() const { return m_mouseDpi; }
    int mouseReportRate() const { return m_mouseReportRate; }
    int mouseLight() const { return m_mouseLight; }
    bool hasMacroType4() const { return m_hasMacroType4; }
    int profileIndex() const { return m_profileIndex; }
    ProfileStore& profile() { return *m_profile; }
    const ProfileStore& profile() const { return *m_profile; }
    MacroStore& macro() { return *m_macro; }
    const MacroStore& macro() const { return *m_macro; }
    // The page's writes to the mouse (state/mouse_writes.h).
    WriteQueue& writes() { return *m_writes; }
    const WriteQueue& writes() const { return *m_writes; }
    const Translator& t() const { return m_t; }

    // State the screens change. What the mouse holds (buttons, configuration, the active profile)
    // changes only through the write rule (state/mouse_writes.h) and the read-out.
    void setCurrentTab(const QString& tab);
    void setSelKeyIndex(int index);
    void setMouseKeys(const KeyList& keys);
    void setMouseConfigInfo(const std::optional<MouseConfig>& config);
    void setDpiSyncData(bool sync);
    void setProfileIndex(int index);

    // True once a device was found and read out; false when none was found. Throws
    // DeviceContextError when the product's definition cannot be loaded (the context then stays
    // connected, without read-out and listeners) and whatever the device layer throws.
    QCoro::Task<bool> connectMouse(std::vector<HidFilter> filters = {}, QString productName = {});
    // Awaited by connectMouse between opening the mouse and reading it out; false ends the
    // connection attempt without a read-out (the window waits here for the device's lock).
    void setReadOutGate(std::function<QCoro::Task<bool>()> gate) { m_readOutGate = std::move(gate); }
    void disconnectMouse();
    QCoro::Task<void> initAllMouseData(MouseDevicePtr mouse);
    // Reads the connected mouse again (after it did not answer, or another program changed it);
    // false without a mouse or when it still gives no answer.
    QCoro::Task<bool> readOutAgain();
    // Writes through the one write rule with the resets' plans (state/mouse_writes.h), to the
    // connected mouse. Each loads the product's definition first, as the plans are made of it and
    // the page state keeps none of it (its buttons are the read-out's). Refused when the slot is
    // not there or the definition cannot be loaded.
    QCoro::Task<WriteResult> resetSingleKey(int slot);
    QCoro::Task<WriteResult> resetAllMouseKeys();
    // The definition's configuration, then the reset map; nothing changes anywhere unless the
    // mouse took both. The definition is loaded once for the plan; only a write the mouse did not
    // acknowledge loads it again, to name the buttons it reads back.
    QCoro::Task<WriteResult> restoreFactorySettings();

    // For the write rule. What the mouse reports now: the reported map (raw), with the page state
    // showing it named as the read-out names it; the configuration, taken by the page state.
    // Nothing, and no change, when the mouse did not answer.
    QCoro::Task<std::optional<KeyList>> readBackButtons(MouseDevicePtr mouse);
    QCoro::Task<std::optional<MouseConfig>> readBackConfiguration(MouseDevicePtr mouse);
    // The configuration the mouse holds now, with the level, report rate and light mode it carries.
    void takeConfiguration(const MouseConfig& config);
    void takeDefinition(const DefinitionSummary& summary);
    // Which stored profile the mouse's buttons and configuration belong to: the active one, unless
    // a profile switch was cut short; then the profile the mouse holds whole (made the active one),
    // or none while it holds parts of two. Ends the unsettled switch when it finds one.
    std::optional<int> settleProfileSwitch(const std::optional<KeyList>& reported,
                                           const std::optional<MouseConfig>& config);

    // -1, 0 or 1 over the dot-separated numbers of a; positions b lacks, or that are not numbers, are passed
    // over.
    static int compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    // After every change of any state variable (also after each finer signal below).
    void changed();
    void deviceStatusChanged(bool connected);
    void
    deviceInfoChanged();   // deviceName, deviceId, deviceVersion, dongleVersion, connectMode, hasMacroType4
    void batteryChanged(); // battery, chargeFlag
    void mouseStatusChanged();
    void readingOutChanged();
    void currentTabChanged();
    void selKeyIndexChanged();
    void mouseKeysChanged();
    void definitionChanged(); // mouseLayout, mouseDPIInfo, mouseDPIGroups
    void mouseConfigInfoChanged();
    void dpiSyncDataChanged();
    void dpiStatusChanged(); // mouseDpi, mouseReportRate
    void mouseLightChanged();
    void profileIndexChanged();

private:
    // True when the value differed and was taken.
    template <class T> bool take(T& field, T value);
    template <class T> void assign(T& field, T value, void (DeviceContext::*signal)());
    // The notifications the context follows and what each one changes; none for one that is only
    // taken.
    struct Listener {
        const char* name;
        void (DeviceContext::*take)(const JsonRecord& record);
    };
    static const std::vector<Listener>& listeners();
    void onStatus(const JsonRecord& record);
    void onLight(const JsonRecord& record);
    void onBattery(const JsonRecord& record);
    void onMouseStatus(const JsonRecord& record);
    void installListeners(MouseDevice& mouse);
    // A write planned from the product's definition, loaded from the connected mouse first;
    // refused (logged) when it cannot be.
    using DefinitionPlanner =
        std::function<std::optional<WritePlan>(const DefinitionSummary&, const DeviceContext&)>;
    QCoro::Task<WriteResult> writeWithDefinition(const char* operation, QString control,
                                                 DefinitionPlanner planner);
    void followMouseLevel(int dpi, int reportRate);

    HidTransport& m_transport;
    Translator m_t;
    std::function<QCoro::Task<bool>()> m_readOutGate;
    ProfileStore* m_profile; // children of this object
    MacroStore* m_macro;
    WriteQueue* m_writes;

    bool m_deviceStatus = false;
    MouseDevicePtr m_connectedMouse;
    QString m_deviceName;
    QString m_deviceId;
    QString m_deviceVersion = kInitialVersion;
    QString m_dongleVersion = kInitialVersion;
    QString m_connectMode = kInitialConnectMode;
    int m_battery = 0;
    int m_chargeFlag = 0;
    bool m_batteryRead = false;
    bool m_mouseKeysRead = false;
    bool m_readingOut = false;
    int m_mouseStatus = 0;
    bool m_matchMode = false;
    QString m_currentTab = kInitialTab;
    int m_selKeyIndex = -1;
    KeyList m_mouseKeys;
    std::vector<LayoutEntry> m_mouseLayout;
    std::optional<MouseConfig> m_mouseConfigInfo;
    DpiConfig m_mouseDPIInfo = initialDpiConfig();
    std::vector<DpiPreset> m_mouseDPIGroups;
    bool m_dpiSyncData = true;
    int m_mouseDpi = 0;
    int m_mouseReportRate = 0;
    int m_mouseLight = 0;
    bool m_hasMacroType4 = false;
    int m_profileIndex = 0;
};

} // namespace orvik
