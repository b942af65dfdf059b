/*
 * Shows the permitted devices as cards and lets the user grant or open one. Plug events restart a
 * short timer; when it fires, an asynchronous listing replaces the device list and a new snapshot
 * is queued. The busy flag is shared by listing and chooser: it picks the status texts and blocks
 * a second chooser. Cards are addressed by a key computed from the same list when they are drawn
 * and when they are clicked.
 */
#include "ui/home/home_view_model.h"

#include "data/product_registry.h"
#include "i18n/language_service.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrl>

namespace orvik {

namespace {

const QString kUnknownDevice = QStringLiteral("未知设备");
const QString kPicture = QStringLiteral("/products/mouse_075.png");

// A listing never fails: any error is an empty list.
QCoro::Task<std::vector<HidDeviceEntry>> listConfigurationInterfaces(HidRegistry& registry) {
    try {
        auto devices = co_await registry.devices(false, kConfigInterfaceFilters);
        co_return devices;
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "listing failed:" << e.what();
    } catch (...) {
        qCWarning(lcUi) << "listing failed";
    }
    co_return std::vector<HidDeviceEntry>{};
}

struct ChooserOutcome {
    std::size_t chosen = 0;
    bool failed = false;
};

// Called inside a UserAction: the platform checks for it before this coroutine first suspends.
QCoro::Task<ChooserOutcome> chooseConfigurationInterfaces(HidPlatform& platform) {
    try {
        auto chosen = co_await platform.requestDevice(kConfigInterfaceFilters);
        co_return ChooserOutcome{chosen.size(), false};
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "设备授权失败:" << e.what();
    } catch (...) {
        qCWarning(lcUi) << "设备授权失败:";
    }
    co_return ChooserOutcome{0, true};
}

} // namespace

HomeViewModel::HomeViewModel(HidPlatform& platform, HidRegistry& registry, HidMonitor& monitor,
                             LanguageService& language, QObject* parent)
    : ViewModel(parent), m_platform(platform), m_registry(registry), m_monitor(monitor),
      m_language(language) {
    // Single shot, so a burst of requests ends in one listing and the timer then rests until the
    // next request.
    m_pendingRefresh.setSingleShot(true);
    m_pendingRefresh.setInterval(kRefreshDelayMs);
    connect(&m_pendingRefresh, &QTimer::timeout, this, &HomeViewModel::list);

    // The platform's events and the monitor's relays report each plug event twice; the debounce
    // folds them into one listing.
    connect(&m_platform, &HidPlatform::connected, this, &HomeViewModel::requestRefresh);
    connect(&m_platform, &HidPlatform::disconnected, this, &HomeViewModel::requestRefresh);
    for (const QString& kind : {QStringLiteral("connect"), QStringLiteral("remove")}) {
        // The monitor holds this callback, not a Qt connection, so nothing cuts it automatically
        // when the view model dies; the guard turns null instead.
        QPointer guard(this);
        // The returned id is kept with its kind because the destructor needs both to take the
        // listener off.
        m_monitorListeners.emplace_back(kind, m_monitor.on(kind, [guard](const HidDevicePtr&) {
            if (guard)
                guard->requestRefresh();
        }));
    }
    m_monitor.startMonitoring();

    connect(&m_language, &LanguageService::langChanged, this, &HomeViewModel::requestUpdate);

    // Publishes a first snapshot with no cards, so the page has a state to draw before the listing
    // answers.
    update();
    list();
    requestRefresh();
}

HomeViewModel::~HomeViewModel() {
    for (const auto& [kind, id] : m_monitorListeners)
        m_monitor.off(kind, id);
    m_monitor.stopMonitoring();
}

// A product name "M 1" gives "/detail/?productName=M%201".
QString HomeViewModel::detailTarget(const QString& productName) {
    // encodeURIComponent leaves these marks alone as well as letters, digits and "-_.~".
    return QStringLiteral("/detail/?productName=") +
           QString::fromLatin1(QUrl::toPercentEncoding(productName, QByteArrayLiteral("!'()*")));
}

void HomeViewModel::setPagePath(const QString& path) {
    m_assetBase = assetBasePath(path);
    requestUpdate();
}

void HomeViewModel::requestRefresh() {
    // Starting a running timer restarts it: requests at 0 and 200 ms give one listing, at 500 ms.
    m_pendingRefresh.start();
}

void HomeViewModel::list() {
    setBusy(true);
    // The coroutine gets the registry rather than this object, and the callback is tied to this
    // object's life, so a page that has gone receives no result.
    QCoro::connect(listConfigurationInterfaces(m_registry), this,
                   [this](std::vector<HidDeviceEntry> devices) { listed(std::move(devices)); });
}

void HomeViewModel::listed(std::vector<HidDeviceEntry> devices) {
    qCDebug(lcUi) << "devices" << devices.size();
    m_devices = std::move(devices);
    // Set directly rather than through setBusy, because the new devices need an update even when
    // the flag was already false.
    m_busy = false;
    requestUpdate();
}

void HomeViewModel::addDevice() {
    // A running listing sets the flag too, so the button does nothing until that has ended.
    if (m_busy)
        return;
    setBusy(true);
    // The lambda is called on the spot. The task runs eagerly up to its first suspension, so the
    // platform is asked while userAction exists; the action ends when the lambda returns.
    QCoro::Task<ChooserOutcome> choosing = [this] {
        UserAction userAction(m_platform);
        return chooseConfigurationInterfaces(m_platform);
    }();
    QCoro::connect(std::move(choosing), this, [this](ChooserOutcome outcome) {
        // A failed chooser also arrives with 0 chosen and leaves the cards as they are.
        if (outcome.chosen > 0)
            list();
        setBusy(false);
    });
}

// Recomputes each key from the current list; a key that matches no entry does nothing.
void HomeViewModel::openDevice(const QString& key) {
    for (qsizetype i = 0; i < qsizetype(m_devices.size()); ++i) {
        const HidDeviceEntry& entry = m_devices[std::size_t(i)];
        if (cardKey(entry, i) != key)
            continue;
        const QString name = entry.productName.value_or(QString());
        // The detail address is built from the product name, so a card shown as unknown opens
        // nothing and keeps the disconnected message up.
        if (!name.isEmpty()) {
            m_disconnected = false;
            requestUpdate();
            Q_EMIT navigate(detailTarget(name));
        }
        return;
    }
}

void HomeViewModel::reportFirstCardDrawn() {
    if (m_firstCardReported)
        return;
    m_firstCardReported = true;
    Q_EMIT firstCardDrawn();
}

void HomeViewModel::showDisconnected() {
    m_disconnected = true;
    requestUpdate();
}

void HomeViewModel::dismissDisconnected() {
    m_disconnected = false;
    requestUpdate();
}

void HomeViewModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    requestUpdate();
}

// Both update() and openDevice() must build keys here, or clicks would miss their cards.
QString HomeViewModel::cardKey(const HidDeviceEntry& entry, qsizetype position) const {
    return entry.address.isEmpty() ? QStringLiteral("#%1").arg(position) : entry.address;
}

void HomeViewModel::update() {
    QJsonArray cards;
    for (qsizetype i = 0; i < qsizetype(m_devices.size()); ++i) {
        const HidDeviceEntry& entry = m_devices[std::size_t(i)];
        const QString name = entry.productName.value_or(QString());
        // The placeholder name is for display only; openDevice() reads the name from the entry
        // itself.
        cards.append(QJsonObject{
            {"key", cardKey(entry, i)},
            {"name", name.isEmpty() ? kUnknownDevice : name},
            {"picture", m_assetBase + kPicture},
            {"pictureAlt", m_language.t(QStringLiteral("mousePicture"))},
        });
    }
    const int count = int(m_devices.size());
    setState({
        {"busy", m_busy},
        {"addDeviceText",
         m_language.t(m_busy ? QStringLiteral("operationing") : QStringLiteral("addDevice"))},
        {"statusText", m_busy
                           ? m_language.t(QStringLiteral("loading"))
                           : m_language.t(QStringLiteral("findDevice"), {{QStringLiteral("count"), count}})},
        {"cards", cards},
        {"assetBase", m_assetBase},
        {"disconnected",
         m_disconnected ? QJsonValue(QJsonObject{{"text", m_language.t(QStringLiteral("mouseDisconnected"))},
                                                 {"closeText", m_language.t(QStringLiteral("ok"))}})
                        : QJsonValue(QJsonValue::Null)},
    });
}

} // namespace orvik
