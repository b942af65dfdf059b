#pragma once

#include "transport/hid_platform.h"
#include "transport/hid_registry.h"
#include "ui/kit/view_model.h"

#include <QTimer>

#include <vector>

namespace orvik {

class LanguageService;

// The home screen (object name "home"): the permitted mouse configuration interfaces as cards,
// kept current across plug events, and the chooser for granting a further device.
//
// state: busy, addDeviceText, statusText, assetBase (prefix of image paths),
//        cards [{key, name, picture, pictureAlt}] (key: address, "#<position>" without),
//        disconnected (null, or {text, closeText}: the last detail screen ended by an unplug)
// intents: addDevice(), openDevice(key), dismissDisconnected(), reportFirstCardDrawn()
// signals: navigate(target) the page loads target; firstCardDrawn() once, for start-up timing
class HomeViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("home");
    static constexpr int kRefreshDelayMs = 300;

    // Lists at once, subscribes to plug events and schedules the start's debounced refresh.
    HomeViewModel(HidPlatform& platform, HidRegistry& registry, HidMonitor& monitor,
                  LanguageService& language, QObject* parent = nullptr);
    ~HomeViewModel() override;

    // The page's path decides the prefix of its image paths ("/" until set).
    void setPagePath(const QString& path);

    // "/detail/?productName=" + the name encoded as a URI component.
    static QString detailTarget(const QString& productName);

    // The user pressed "Add new device": the chooser, which the platform opens only from here.
    Q_INVOKABLE void addDevice();
    // The user clicked the card with this key.
    Q_INVOKABLE void openDevice(const QString& key);
    Q_INVOKABLE void reportFirstCardDrawn();
    // The page came back because the mouse went away: says so until dismissed or a card is opened.
    void showDisconnected();
    Q_INVOKABLE void dismissDisconnected();

public Q_SLOTS:
    // Debounced: a request cancels the pending one and schedules a listing kRefreshDelayMs later.
    void requestRefresh();

Q_SIGNALS:
    void navigate(const QString& target);
    void firstCardDrawn();

private:
    void list();
    void listed(std::vector<HidDeviceEntry> devices);
    void setBusy(bool busy);
    void update() override;
    QString cardKey(const HidDeviceEntry& entry, qsizetype position) const;

    HidPlatform& m_platform;
    HidRegistry& m_registry;
    HidMonitor& m_monitor;
    LanguageService& m_language;
    std::vector<HidDeviceEntry> m_devices;
    QString m_assetBase = QStringLiteral(".");
    bool m_busy = false;
    bool m_firstCardReported = false;
    bool m_disconnected = false;
    QTimer m_pendingRefresh;
    std::vector<std::pair<QString, int>> m_monitorListeners;
};

} // namespace orvik
