/*
 * Stands in for the HID layer, in memory: devices with a fixed identity, and a platform that
 * lists, offers, plugs and unplugs them. A test fills `present` and `choice`; listings and the
 * chooser hand out copies of those vectors that share the same device objects. The counters show
 * how often the code under test asked.
 */
#pragma once

#include "qt_print.h"
#include "transport/async.h"
#include "transport/hid_platform.h"

#include <algorithm>
#include <optional>

namespace orvik::test {

// Good for listing only: opening completes without marking the device opened, and reports are
// dropped.
class FakeDevice : public HidDevice {
public:
    // Pass std::nullopt for a device that reports no name.
    explicit FakeDevice(std::optional<QString> name, int vendor = 0xA8A4,
                        std::vector<HidCollection> collections = {{0x01, 0x02}, {0xFF01, 0x10}})
        : m_name(std::move(name)), m_vendor(vendor), m_collections(std::move(collections)) {}

    int vendorId() const override { return m_vendor; }
    int productId() const override { return 0x1001; }
    std::optional<QString> productName() const override { return m_name; }
    std::optional<std::vector<HidCollection>> collections() const override { return m_collections; }
    QString nodePath() const override { return QStringLiteral("fake"); }
    bool opened() const override { return false; }
    QCoro::Task<void> open() override { co_return; }
    QCoro::Task<void> sendReport(std::uint8_t, Bytes) override { co_return; }

private:
    std::optional<QString> m_name;
    int m_vendor;
    std::vector<HidCollection> m_collections;
};

inline HidDevicePtr fakeMouse(std::optional<QString> name) { return std::make_shared<FakeDevice>(std::move(name)); }

// Present devices are the permitted ones; the chooser hands out `choice` and makes it present.
class FakeHidPlatform : public HidPlatform {
public:
    std::vector<HidDevicePtr> present;
    std::vector<HidDevicePtr> choice;
    bool chooserFails = false;
    int listings = 0;           // getDevices calls
    int choosersOpened = 0;     // chooser shown (inside a user action)
    int choosersRefused = 0;    // chooser asked for outside a user action
    std::vector<HidFilter> chooserFilters;
    std::optional<Completion<void>> gate; // while set and unresolved, listings wait on it

    QCoro::Task<std::vector<HidDevicePtr>> getDevices() override {
        // Counted before the wait, so a listing held at the gate already shows in the count.
        ++listings;
        if (gate) {
            // The local copy keeps the awaited completion alive if a test replaces or clears
            // `gate` meanwhile.
            Completion<void> wait = *gate;
            co_await wait;
        }
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        std::vector<HidDevicePtr> listed = present;
        co_return listed;
    }

    QCoro::Task<std::vector<HidDevicePtr>> requestDevice(std::vector<HidFilter> filters) override {
        if (!inUserAction()) {
            ++choosersRefused;
            throw HidError("the chooser opens only from a user action");
        }
        // Recorded before the failure below, so a failing chooser still counts as opened.
        ++choosersOpened;
        chooserFilters = filters;
        if (chooserFails) throw HidError("chooser failed");
        // Compared by pointer: choosing a device already present adds no second entry.
        for (const auto& d : choice)
            if (std::find(present.begin(), present.end(), d) == present.end()) present.push_back(d);
        std::vector<HidDevicePtr> chosen = choice;
        co_return chosen;
    }

    // The list changes before the signal, so a listener that lists at once sees the new device.
    void plug(const HidDevicePtr& device) {
        present.push_back(device);
        Q_EMIT connected(device);
    }
    void unplug(const HidDevicePtr& device) {
        present.erase(std::remove(present.begin(), present.end(), device), present.end());
        Q_EMIT disconnected(device);
    }
};

} // namespace orvik::test
