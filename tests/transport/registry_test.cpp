// Discovery, classification, registration, the chooser path and the hot-plug relay, over a fake platform.
#include "test_support.h"
#include "transport/hid_registry.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::test;

namespace {

using Collections = std::optional<std::vector<HidCollection>>;
// Usage page first, then usage: page 0x01 is Generic Desktop and usage 0x02 its mouse.
const HidCollection kGdMouse{0x01, 0x02};
// Both numbers have to match for a collection to count as the configuration interface. The cases
// below try 0xFF01/0x01 and 0xFF00/0x10, each wrong in one half, and neither is offered.
const HidCollection kConfig{0xFF01, 0x10};

// The product id is fixed, so tests vary only vendor, collections and name. For collections,
// nullopt means the device gave no list at all, while an empty vector is a list with nothing in
// it. Leaving out the name gives "Mouse"; passing nullopt gives a device without one.
FakeHidDevicePtr device(int vendor, Collections collections,
                        std::optional<QString> name = QStringLiteral("Mouse")) {
    return std::make_shared<FakeHidDevice>(vendor, 0x0001, std::move(name), std::move(collections));
}

// Type and offer are checked apart because one doesn't settle the other: a device can be a Mouse
// and still not be offered when it lacks the configuration collection.
struct ClassCase {
    const char* what;
    int vendor;
    Collections collections;
    DeviceType type;
    bool offered;
};

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, TypeAndOffer) {
    const auto& c = GetParam();
    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    auto d = device(c.vendor, c.collections);
    platform.present = {d};
    // Compared as text so that a failure prints readable type names. The type is asked of the
    // device directly, while the offer below goes through the platform's list.
    EXPECT_EQ(deviceTypeText(registry.getDeviceType(*d)), deviceTypeText(c.type));
    auto offered = run(registry.getFilteredDevices());
    EXPECT_EQ(offered.size(), c.offered ? 1u : 0u);
}

// The table pins an order of rules. Without collections the type is Unknown, even for a mouse
// vendor. With them, a listed vendor decides before any usage does, so 0xA8A4 stays a Mouse
// despite a keyboard usage. For other vendors the usages decide. An offer needs both type Mouse
// and the 0xFF01/0x10 collection: vendor 0xA8A6 has the collection but is a Keyboard, and 0x1234
// with only that collection is Unknown, so neither is offered.
INSTANTIATE_TEST_SUITE_P(
    Registry, Classification,
    ::testing::Values(
        ClassCase{"any vendor, mouse + config", 0x1234, std::vector{kGdMouse, kConfig}, DeviceType::Mouse,
                  true},
        ClassCase{"keyboard vendor, config only", 0xA8A6, std::vector{kConfig}, DeviceType::Keyboard, false},
        ClassCase{"shared vendor, config only", 0x3837, std::vector{kConfig}, DeviceType::Mouse, true},
        ClassCase{"mouse vendor, config only", 0xA8A5, std::vector{kConfig}, DeviceType::Mouse, true},
        ClassCase{"mouse vendor, ff01/01 only", 0xA8A4, std::vector<HidCollection>{{0xFF01, 0x01}},
                  DeviceType::Mouse, false},
        ClassCase{"any vendor, ff01/01 only", 0x1234, std::vector<HidCollection>{{0xFF01, 0x01}},
                  DeviceType::Unknown, false},
        ClassCase{"unlisted vendor, config only", 0x1234, std::vector{kConfig}, DeviceType::Unknown, false},
        ClassCase{"mouse vendor, ff00/10 is not the config page", 0xA8A4,
                  std::vector<HidCollection>{{0xFF00, 0x10}}, DeviceType::Mouse, false},
        ClassCase{"mouse vendor wins over keyboard usage", 0xA8A4,
                  std::vector<HidCollection>{{0x01, 0x06}, kConfig}, DeviceType::Mouse, true},
        ClassCase{"no collection list", 0xA8A4, std::nullopt, DeviceType::Unknown, false},
        ClassCase{"empty collection list", 0xA8A4, std::vector<HidCollection>{}, DeviceType::Unknown, false},
        ClassCase{"generic desktop keyboard", 0x1234, std::vector<HidCollection>{{0x01, 0x06}},
                  DeviceType::Keyboard, false},
        ClassCase{"keyboard usage page", 0x1234, std::vector<HidCollection>{{0x07, 0x00}},
                  DeviceType::Keyboard, false},
        ClassCase{"button usage page", 0x1234, std::vector<HidCollection>{{0x09, 0x00}, kConfig},
                  DeviceType::Mouse, true},
        ClassCase{"gamepad", 0x1234, std::vector<HidCollection>{{0x01, 0x05}}, DeviceType::Gamepad, false},
        ClassCase{"joystick", 0x1234, std::vector<HidCollection>{{0x01, 0x04}}, DeviceType::Joystick, false},
        ClassCase{"gamepad usage off generic desktop", 0x1234, std::vector<HidCollection>{{0x02, 0x05}},
                  DeviceType::Unknown, false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique within the suite. "any vendor, mouse + config" becomes
        // "any_vendor__mouse___config", so a new case must still differ from the others after this
        // replacement.
        std::string name = info.param.what;
        for (auto& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(Registry, ProductNameNormalisation) {
    // The match is on the exact upper-case text: whatever surrounds "USB DONGLE" is cut away, but
    // "usb dongle" is left alone. An empty name stays an empty name and a missing one stays
    // missing; comparing optionals keeps the two apart.
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("2.4G USB DONGLE Receiver"), QStringLiteral("USB DONGLE")},
        {QStringLiteral("USB DONGLE"), QStringLiteral("USB DONGLE")},
        {QStringLiteral("usb dongle"), QStringLiteral("usb dongle")},
        {QStringLiteral("Orvik M1"), QStringLiteral("Orvik M1")},
        {QString(), QString()},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeProductName(c.in), c.out) << c.in.value_or("<none>").toStdString();

    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    platform.present = {device(0xA8A5, std::vector{kGdMouse, kConfig}, QStringLiteral("X USB DONGLE Y")),
                        device(0xA8A4, std::vector{kGdMouse, kConfig}, std::nullopt)};
    // The checks below index the entries, so they also rely on the result keeping the order of
    // platform.present.
    auto entries = run(registry.devices(false, kConfigInterfaceFilters));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].productName, QStringLiteral("USB DONGLE"));
    EXPECT_EQ(entries[1].productName, std::nullopt);
}

TEST(Registry, AddressesStayWithTheObjectAndEntriesAreNeverRemoved) {
    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    auto first = device(0xA8A4, std::vector{kGdMouse, kConfig});
    platform.present = {first};
    auto a = run(registry.devices());
    auto b = run(registry.devices());
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].address, b[0].address);
    // 32 hex digits and 4 hyphens; with enclosing braces it would be 38.
    EXPECT_EQ(a[0].address.size(), 36); // UUID text form
    EXPECT_EQ(first->_address, a[0].address);
    EXPECT_EQ(registry.hid_cache().size(), 1u);

    // Replugged: a new object, a new address; the old entry stays.
    auto again = device(0xA8A4, std::vector{kGdMouse, kConfig});
    // The new object has the same vendor, product, name and collections as the old one, so a
    // different address can only come from object identity. Listing shows just the present device,
    // while the cache keeps both entries, and the old address still leads to the old object.
    platform.present = {again};
    auto c = run(registry.devices());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0].address, a[0].address);
    EXPECT_EQ(registry.hid_cache().size(), 2u);
    EXPECT_EQ(registry.hid_cache().at(a[0].address)._device, first);
}

TEST(Registry, RequestDevicePrefersLowestVendorAndRegistersAll) {
    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    auto receiver = device(0xA8A5, std::vector{kGdMouse, kConfig}, QStringLiteral("USB DONGLE"));
    auto wired = device(0xA8A4, std::vector{kGdMouse, kConfig}, QStringLiteral("Orvik"));
    auto keyboard = device(0xA8A6, std::vector<HidCollection>{{0x01, 0x06}});
    // The wired device has the lowest vendor id but is picked last, so its win below can't come
    // from the order of the picks.
    platform.chooserPicks = {receiver, keyboard, wired};

    EXPECT_THROW(run(registry.requestDevice(kConfigInterfaceFilters)), HidError) << "outside a user action";
    // The refusal comes before the chooser is opened, not after it was shown.
    EXPECT_EQ(platform.chooserCalls, 0);

    HidDevicePtr chosen;
    {
        UserAction click(platform);
        auto task = registry.requestDevice(kConfigInterfaceFilters);
        chosen = run(std::move(task));
    }
    EXPECT_EQ(chosen, wired);
    EXPECT_EQ(registry.hid_cache().size(), 3u) << "every chosen device is registered, also the keyboard";
    ASSERT_EQ(platform.lastFilters.size(), 1u);
    EXPECT_EQ(platform.lastFilters[0].usagePage, 0xFF01);

    platform.chooserPicks.clear();
    UserAction click(platform);
    // Closing the chooser without a pick is a normal outcome: a null device inside a user action,
    // where a call outside one throws.
    EXPECT_EQ(run(registry.requestDevice()), nullptr);
}

// permittedBefore puts the mouse in the platform's list and userPicks puts it in the chooser's
// answer. The last two fields are what is expected: how often the chooser opened and how many
// devices came back.
struct ChooserCase {
    const char* what;
    bool permittedBefore;
    bool force;
    bool inUserAction;
    std::optional<QString> chooserError;
    bool userPicks;
    int chooserCalls;
    std::size_t listed;
};

TEST(Registry, DevicesOpensTheChooserOnlyWhenNeeded) {
    // When the forced chooser fails, the result is empty although the mouse was already permitted,
    // whereas closing it without a pick still lists that mouse. Without a user action the count
    // stays 0, because the refusal comes before the chooser opens.
    const ChooserCase cases[] = {
        {"nothing permitted: chooser once, pick listed", false, false, true, std::nullopt, true, 1, 1},
        {"nothing permitted, user closes chooser", false, false, true, std::nullopt, false, 1, 0},
        {"permitted, no force: no chooser", true, false, true, std::nullopt, true, 0, 1},
        {"permitted, force: chooser even so", true, true, true, std::nullopt, false, 1, 1},
        {"force, chooser fails: empty", true, true, true, QStringLiteral("denied"), false, 1, 0},
        {"no user action: chooser refuses, empty", false, false, false, std::nullopt, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHidPlatform platform;
        HidRegistry registry(&platform);
        auto mouse = device(0xA8A4, std::vector{kGdMouse, kConfig});
        if (c.permittedBefore)
            platform.present = {mouse};
        if (c.userPicks)
            platform.chooserPicks = {mouse};
        platform.chooserError = c.chooserError;
        std::optional<UserAction> click;
        if (c.inUserAction)
            click.emplace(platform);
        auto task = registry.devices(c.force, kConfigInterfaceFilters);
        // The user action ends before the task is awaited, so devices() has to make use of it
        // during the call itself. Putting that off until run() would make the cases that expect
        // one chooser call fail.
        click.reset();
        EXPECT_EQ(run(std::move(task)).size(), c.listed);
        EXPECT_EQ(platform.chooserCalls, c.chooserCalls);
    }
}

TEST(Registry, PlatformFailuresGiveEmptyLists) {
    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    platform.present = {device(0xA8A4, std::vector{kGdMouse, kConfig})};
    // A device is present, so the empty lists below can only come from the listing failure.
    platform.failListing = true;
    EXPECT_TRUE(run(registry.getFilteredDevices()).empty());
    EXPECT_TRUE(run(registry.devices()).empty());

    // With no platform, devices() hides the failure behind an empty list even when forced, but
    // requestDevice() reports it by throwing. Callers that need the reason have to use the latter.
    HidRegistry none(nullptr);
    EXPECT_TRUE(run(none.devices(true)).empty());
    EXPECT_THROW(run(none.requestDevice()), HidError);
    HidMonitor monitor(nullptr);
    monitor.startMonitoring();
    // The switch records what was asked for and doesn't depend on a platform being there.
    EXPECT_TRUE(monitor.shouldMonitor());
}

TEST(Monitor, RelaysOnlyWhileOnAndNeverQueues) {
    FakeHidPlatform platform;
    HidMonitor monitor(&platform);
    std::vector<std::string> seen;
    monitor.on("connect", [&](const HidDevicePtr&) { seen.push_back("connect"); });
    monitor.on("remove", [&](const HidDevicePtr&) { seen.push_back("remove"); });
    // Only "connect" and "remove" are accepted here; an unknown event name yields -1 instead of a
    // listener id.
    EXPECT_EQ(monitor.on("change", [](const HidDevicePtr&) {}), -1);

    auto d = device(0xA8A4, std::vector{kGdMouse, kConfig});
    platform.plug(d); // not started: not even subscribed
    EXPECT_FALSE(monitor.hasMonitored());
    monitor.startMonitoring();
    EXPECT_TRUE(monitor.hasMonitored());
    platform.unplug(d);
    monitor.stopMonitoring(); // one switch silences every screen's listeners
    platform.plug(d);
    platform.unplug(d);
    monitor.startMonitoring();
    platform.plug(d);
    // Of the five events only two arrive: the unplug after the first start and the plug after the
    // second. Those sent before the first start and while stopped are lost rather than delivered
    // later.
    EXPECT_EQ(seen, (std::vector<std::string>{"remove", "connect"}));
}

TEST(Monitor, ListChangesDuringARelayApplyFromTheNextEvent) {
    FakeHidPlatform platform;
    HidMonitor monitor(&platform);
    monitor.startMonitoring();
    std::vector<std::string> seen;
    // Declared ahead of the first listener because that listener captures it by reference. It gets
    // its real id below, before any event is sent.
    int second = -1;
    int first = monitor.on("remove", [&](const HidDevicePtr&) {
        seen.push_back("first");
        monitor.off("remove", second);
        monitor.on("remove", [&](const HidDevicePtr&) { seen.push_back("late"); });
    });
    second = monitor.on("remove", [&](const HidDevicePtr&) { seen.push_back("second"); });
    auto d = device(0xA8A4, std::vector{kGdMouse, kConfig});
    platform.unplug(d);
    // The first listener removes the second and adds a third in mid-relay, yet this event still
    // reaches exactly the listeners that were registered when it began.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    seen.clear();
    // Without this the first listener would run again on the next event and add one more "late"
    // listener.
    monitor.off("remove", first);
    platform.unplug(d);
    EXPECT_EQ(seen, (std::vector<std::string>{"late"}));
}

} // namespace
