#pragma once

// Reads each connected wireless mouse's battery once a minute for as long as the program runs,
// window shown or not, and tells the desktop when it runs low (state/battery_alerts.h decides
// when). The mouse's lock is held only around the query, and a mouse another program holds is
// left alone for that turn. While a detail page has the mouse (and its lock), the mouse's own
// battery reports to that page serve instead of a query.

#include "data/app_identity.h"
#include "state/battery_alerts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace orvik {

class DesktopNotifier;
class DeviceContext;
class HidRegistry;
class HidTransport;
class KeyValueStore;
class LanguageService;
struct HidDeviceEntry;

struct BatteryWatchOptions {
    std::chrono::milliseconds interval = std::chrono::minutes(1);
    QString runtimeDir = app_identity::runtimeDir(); // where the device locks are
};

class BatteryWatch : public QObject {
    Q_OBJECT
public:
    // Starts its timer; the first round comes one interval from now.
    BatteryWatch(HidRegistry& registry, HidTransport& transport, KeyValueStore& storage,
                 LanguageService& language, DesktopNotifier& notifier, BatteryWatchOptions options = {},
                 QObject* parent = nullptr);
    ~BatteryWatch() override;

    // A page's device contexts (direct children of its scope): the battery they report serves for
    // their mouse while they are connected.
    void followPage(QObject* pageScope);

Q_SIGNALS:
    // After each round of queries, whether or not any mouse answered.
    void roundFinished();
    // A reading considered for a mouse (by its registry address), from a query or a page's report.
    void readingTaken(const QString& address, int level, bool charging);
    void noticeSent(const QString& address, int threshold);

private:
    QCoro::Task<void> round();
    QCoro::Task<std::optional<BatteryReading>> query(HidDeviceEntry entry);
    bool heldByPage(const QString& address) const;
    void follow(DeviceContext* context);
    void consider(const QString& address, const QString& name, const BatteryReading& reading);

    HidRegistry& m_registry;
    HidTransport& m_transport;
    KeyValueStore& m_storage;
    LanguageService& m_language;
    DesktopNotifier& m_notifier;
    BatteryWatchOptions m_options;
    QTimer m_timer;
    bool m_running = false;
    std::map<QString, BatteryAlertRule> m_rules; // by registry address
    std::vector<QPointer<DeviceContext>> m_pages;
};

} // namespace orvik
