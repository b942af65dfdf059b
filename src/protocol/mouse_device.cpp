/*
 * Turns calls on one mouse into command frames and the replies back into records. Queries and
 * single-frame writes go through send(), which queues a frame with a matcher for its command code;
 * a write counts as acknowledged when the reply is not empty. The battery value takes another
 * path: it is picked up from a report that passes through handleReport() to a listener. setMacro()
 * queues a whole series of frames before it waits for the first reply. openMouseDevice() chooses
 * the device and creates the object in a shared_ptr, which lets the coroutines keep it alive while
 * they wait.
 */
#include "protocol/mouse_device.h"

#include "common/async.h"
#include "data/key_codes.h"
#include "data/product_registry.h"
#include "protocol/macro_image.h"
#include "protocol/notifications.h"
#include "protocol/protocol_log.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <QTimer>

#include <algorithm>

namespace orvik {

Q_LOGGING_CATEGORY(lcProtocol, "orvik.protocol")

namespace {

// A bank starts at offset 2048 * bank. Bank 31 covers 63488 to 65535, the last 16-bit offset; bank
// 32 would start at 65536 and no longer fit.
constexpr int kMaxBank = 31; // piece offsets are 16-bit

// The code is captured by value because the matcher is used after this call has returned.
ReplyMatcher replyTo(std::uint8_t code) {
    return [code](const Bytes& report) { return frame::answers(code, report); };
}

QString hexOf(std::span<const std::uint8_t> bytes) {
    return QString::fromStdString(frame::hexLine(bytes));
}

// Called inside a qCDebug line, so the JSON is built only when debug output of the category is
// enabled.
QString describe(const KeyList& keys) {
    QStringList parts;
    for (const auto& k : keys)
        parts << QString::fromStdString(k.json().dump());
    return parts.join(QLatin1Char(','));
}

// Adapts usageForWebCode to the const std::string& signature that macro::UsageLookup expects.
std::optional<int> usageOf(const std::string& webCode) {
    return usageForWebCode(std::string_view(webCode));
}

} // namespace

MacroAreaFull::MacroAreaFull(std::size_t required, std::size_t available)
    : ProtocolError("The macros need " + std::to_string(required) + " bytes of macro memory; the mouse has " +
                    std::to_string(available) + ". Shorten or remove macros and save again."),
      required(required), available(available) {}

// The first rule whose name occurs in the product name decides, and the vendor fallback is then
// not reached. A known name with other ids than its rule lists is therefore a receiver connection.
QString connectModeFor(const QString& name, int vendorId, int productId) {
    struct Rule {
        const char* name;
        int vendorId;
        int productId; // -1: any
    };
    // The order matters because names match as substrings: "Lumo Pro" also contains "Lumo". With
    // "Lumo" first, a Lumo Pro with product id 0x4013 would be compared with 0x4012 and reported
    // as a receiver. A longer name must stay above any shorter name it contains.
    static constexpr Rule kRules[] = {
        {"Brisa Mk2", 0x3837, 0x418C},
        {"Lumo Pro", 0x3837, 0x4013},
        {"Lumo", 0x3837, 0x4012},
    };
    for (const auto& r : kRules)
        if (name.contains(QLatin1String(r.name)))
            return vendorId == r.vendorId && productId == r.productId ? kWiredConnection
                                                                      : kReceiverConnection;
    return vendorId == kMouseVendorIds[0] ? kWiredConnection : kReceiverConnection;
}

MouseDevice::MouseDevice(DeviceApi deviceApi) : api(std::move(deviceApi)) {
    auto& channel = api.getHID();
    vendorId = channel.vendorId;
    productId = channel.productId;
    productName = channel.productName;
    // The channel keeps the lambda and may call it after this object is gone. m_alive dies with
    // the object, so the expired weak_ptr stops the call before the raw this is used.
    std::weak_ptr<int> alive = m_alive;
    channel.addListeners([alive, this](const Bytes& report) {
        if (alive.expired())
            return;
        handleReport(report);
    });
}

MouseDevice::~MouseDevice() = default;

// Hands a decoded report to the first listener of its name and drops it when there is none.
// Exceptions from decoding or from the listener end here as a warning, so they do not reach the
// channel that delivers the report.
void MouseDevice::handleReport(const Bytes& report) {
    try {
        auto note = decodeNotification(report);
        if (!note)
            return;
        if (note->name == "mouse_light")
            qCInfo(lcProtocol) << "mouse_light====" << note->record.dump().c_str();
        const auto it = std::find_if(onListeners.begin(), onListeners.end(),
                                     [&](const NotificationListener& l) { return l.name == note->name; });
        if (it == onListeners.end() || !it->fb)
            return;
        // The battery listener erases its own list entry while it runs. Called in place, its
        // closure would be destroyed under it; the copy lives until the call returns.
        auto fb = it->fb; // the listener may remove itself
        fb(note->record);
    } catch (const std::exception& e) {
        qCWarning(lcProtocol) << "notification listener failed:" << e.what();
    } catch (...) {
        qCWarning(lcProtocol) << "notification listener failed";
    }
}

void MouseDevice::removeListeners(const std::string& name) {
    std::erase_if(onListeners, [&](const NotificationListener& l) { return l.name == name; });
}

// The shared_ptr in keep holds the object until the coroutine ends, even if the caller drops its
// own pointer meanwhile; the other coroutines that wait do the same. f is a reference, but both
// uses of it come before the first suspension.
QCoro::Task<Bytes> MouseDevice::send(const frame::Frame& f) {
    auto keep = weak_from_this().lock();
    co_return co_await api.sendDeviceData(frame::toCommandBuffer(f), replyTo(f[frame::kCode]));
}

QCoro::Task<QString> MouseDevice::getConnectMode() {
    co_return connectModeFor(productName, vendorId, productId);
}

QCoro::Task<VersionInfo> MouseDevice::getVersionInfo() {
    auto keep = weak_from_this().lock();
    const Bytes reply = co_await send(frame::versionQuery());
    co_return VersionInfo{frame::decodeVersion(reply)};
}

// The wait can end in three ways: the listener resolves it with the values, the timer resolves it
// with nothing, or a failed query throws. Each of them takes the listener off the list again. The
// reply to the query itself is not looked at, as the values come from the report.
QCoro::Task<std::optional<BatteryInfo>> MouseDevice::getBatteryInfo() {
    auto keep = weak_from_this().lock();
    Completion<std::optional<BatteryInfo>> done;
    // Registered before the query goes out, so a report that arrives before the reply to the query
    // is not missed.
    onListeners.push_back(
        {"battery", [this, done](const Json& record) mutable {
             if (done.isDone())
                 return;
             qCInfo(lcProtocol) << "[getBatteryInfo] 收到目标数据:" << record.dump().c_str();
             removeListeners("battery");
             done.resolve(BatteryInfo{record.value("battery", 0), record.value("charge_flag", 0)});
         }});
    // The wait is bounded so the read-out at connection can never hang on a silent mouse.
    QTimer::singleShot(kBatteryWaitMs, m_context.get(), [this, done]() mutable {
        if (done.isDone())
            return;
        qCInfo(lcProtocol) << "[getBatteryInfo] no battery report within" << kBatteryWaitMs << "ms";
        removeListeners("battery");
        done.resolve(std::nullopt);
    });
    try {
        co_await send(frame::batteryQuery());
    } catch (...) {
        removeListeners("battery");
        // Marks the wait as finished, so the timer that is still pending finds isDone() true and
        // does nothing.
        done.resolve(std::nullopt);
        throw;
    }
    co_return co_await done;
}

QCoro::Task<std::optional<KeyList>> MouseDevice::getMouseKeys() {
    auto keep = weak_from_this().lock();
    const Bytes reply = co_await send(frame::buttonMapRead());
    auto keys = frame::decodeButtonMap(reply);
    if (!keys)
        qCInfo(lcProtocol) << "getMouseKeys: no button-map reply";
    co_return keys;
}

QCoro::Task<std::optional<MouseConfig>> MouseDevice::getMouseConfigInfo() {
    auto keep = weak_from_this().lock();
    const Bytes reply = co_await send(frame::configRead());
    auto config = frame::decodeConfig(reply);
    if (!config)
        qCInfo(lcProtocol) << "getMouseConfigInfo: no configuration reply";
    co_return config;
}

int MouseDevice::validateDpiValue(int value) {
    return frame::clampDpi(value);
}

// Looks up the product by name and reads its definition without asking the mouse. The exceptions
// thrown inside the try block are a way to reach the one warning below; the caller sees them as an
// empty result.
QCoro::Task<std::optional<DefinitionSummary>> MouseDevice::loadDefaultConfig() {
    auto keep = weak_from_this().lock();
    try {
        const ProductEntry product = findProduct(productName);
        qCInfo(lcProtocol) << "displayName" << product.displayName;
        const auto loaded = loadDefinition(product);
        if (!loaded.ok())
            throw ProtocolError(loaded.error.toStdString());
        if (loaded.definition->isEmpty())
            throw ProtocolError(("Invalid config file format for " + product.displayName).toStdString());
        auto summary = summarizeDefinition(*loaded.definition);
        if (!summary.ok())
            throw ProtocolError(summary.error.toStdString());
        co_return std::move(summary.summary);
    } catch (const std::exception& e) {
        qCWarning(lcProtocol) << "Failed to load mouse config:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<bool> MouseDevice::setMouseKeys(KeyList keys) {
    auto keep = weak_from_this().lock();
    qCDebug(lcProtocol) << "setMouseKeys" << describe(keys);
    if (keys.size() < frame::kListSlots)
        throw ProtocolError("setMouseKeys needs " + std::to_string(frame::kListSlots) + " assignments, got " +
                            std::to_string(keys.size()));
    const auto f = frame::buttonMapWrite(keys);
    qCDebug(lcProtocol) << "setMouseKeys frame" << hexOf(f);
    co_return !(co_await send(f)).empty();
}

QCoro::Task<bool> MouseDevice::resetAllMouseKeys() {
    auto keep = weak_from_this().lock();
    co_return !(co_await send(frame::buttonMapReset())).empty();
}

// The configuration is taken by value so that it lives in the coroutine and does not depend on the
// caller's object during the wait.
QCoro::Task<bool> MouseDevice::setMouseConfigData(MouseConfig config) {
    auto keep = weak_from_this().lock();
    const auto f = frame::configWrite(config);
    const bool acknowledged = !(co_await send(f)).empty();
    qCDebug(lcProtocol) << "setMouseConfigData frame" << hexOf(f);
    co_return acknowledged;
}

// The bank and the image size are checked before anything is queued, so a refused library leaves
// the mouse untouched. By the layout constants, 495 records give 68 + 495 * 4 = 2048 bytes, which
// just fits; one more gives 2052 and throws.
QCoro::Task<bool> MouseDevice::setMacro(MacroList library, int bank) {
    auto keep = weak_from_this().lock();
    if (bank < 0 || bank > kMaxBank)
        throw ProtocolError("no macro bank " + std::to_string(bank));
    const Bytes image = macro::buildImage(library, usageOf);
    if (image.size() > macro::kBankSize) {
        qCWarning(lcProtocol) << "setMacro: image of" << image.size()
                              << "bytes exceeds the bank; nothing sent";
        throw MacroAreaFull(image.size(), macro::kBankSize);
    }
    // Every frame is queued before the first is awaited, so the upload goes out in one run and a
    // button-map write called right after setMacro follows the closing frame.
    std::vector<QCoro::Task<Bytes>> sent;
    for (const auto& piece : macro::pieceFrames(image, bank))
        sent.push_back(api.sendDeviceData(frame::toCommandBuffer(piece), replyTo(frame::kMacroPiece)));
    sent.push_back(
        api.sendDeviceData(frame::toCommandBuffer(frame::macroCommit()), replyTo(frame::kMacroCommit)));
    std::exception_ptr failure;
    bool acknowledged = true;
    // Every task is awaited even after one has failed, so the function does not finish while
    // frames of the upload are still outstanding. The first exception is kept and rethrown after
    // the loop.
    for (auto& t : sent) {
        try {
            // The co_await must stay on the left of &&. On the right it would be skipped once
            // acknowledged is false, and the remaining frames would not be waited for.
            acknowledged = !(co_await t).empty() && acknowledged;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return acknowledged;
}

// With several entries and no name, the lowest vendor id wins, and the stable sort keeps registry
// order among equal ids. With a name, the first exact match in that order is taken, or none. A
// single entry is taken without comparing its name.
QCoro::Task<MouseDevicePtr> openMouseDevice(HidTransport& transport, std::vector<HidFilter> filters,
                                            QString productName) {
    auto entries = co_await transport.registry().devices(false, std::move(filters));
    std::optional<HidDeviceEntry> chosen;
    if (entries.size() >= 2) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const HidDeviceEntry& a, const HidDeviceEntry& b) { return a.vendorId < b.vendorId; });
        if (productName.isEmpty()) {
            chosen = entries.front();
        } else {
            for (const auto& e : entries)
                if (e.productName && *e.productName == productName) {
                    chosen = e;
                    break;
                }
        }
    } else if (entries.size() == 1) {
        chosen = entries.front();
    }
    if (!chosen) {
        qCInfo(lcProtocol) << "openMouseDevice: no device for" << productName;
        co_return MouseDevicePtr{};
    }
    // Must be a shared_ptr: weak_from_this() gives null for an object that is not owned by one,
    // and the keep variables would then hold nothing.
    co_return std::make_shared<MouseDevice>(DeviceApi(transport, chosen->address));
}

} // namespace orvik
