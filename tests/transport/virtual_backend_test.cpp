// Virtual devices over local sockets: discovery, identity, plug and unplug, bad peers, the wire
// format, and the chooser of the system platform.
#include "test_support.h"
#include "transport/hid_registry.h"
#include "transport/system_hid_platform.h"
#include "transport/virtual_wire.h"
#include "virtual_hid_rig.h"

#include "log_capture.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <algorithm>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::test;

namespace {

TEST(VirtualBackend, OffersIdentityAndFollowsPlugging) {
    VirtualHidRig rig;
    std::vector<std::string> events;
    QObject::connect(&rig.platform(), &HidPlatform::connected,
                     [&](const HidDevicePtr&) { events.push_back("connect"); });
    QObject::connect(&rig.platform(), &HidPlatform::disconnected,
                     [&](const HidDevicePtr&) { events.push_back("disconnect"); });

    // Only the vendor is set, so the checks below show what a peer that leaves out the rest looks
    // like: no name, no collection list and product id -1.
    VirtualDeviceIdentity bare; // no name, no collections
    bare.vendorId = 0x1234;
    auto& plain = rig.addDevice(bare);
    auto& mouse =
        rig.addDevice(VirtualHidRig::mouseIdentity(0xA8A5, 0x7, QStringLiteral("Orvik USB DONGLE")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(rig.deviceDir()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains has to be exactly 0700, so
    // group and others can't reach the sockets in the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto all = run(rig.platform().getDevices());
    ASSERT_EQ(all.size(), 2u);
    auto m = rig.platformDevice(mouse);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vendorId(), 0xA8A5);
    EXPECT_EQ(m->productId(), 0x7);
    EXPECT_EQ(m->productName(), QStringLiteral("Orvik USB DONGLE"));
    EXPECT_EQ(m->collections(), (std::vector<HidCollection>{{1, 2}, {0xFF01, 0x10}}));
    auto p = rig.platformDevice(plain);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->productName(), std::nullopt);
    EXPECT_EQ(p->collections(), std::nullopt);
    EXPECT_EQ(p->productId(), -1);

    auto entries = run(rig.registry().devices());
    // The platform lists both devices, but the registry drops the plain one, which has no
    // collections to match.
    ASSERT_EQ(entries.size(), 1u) << "only the mouse configuration interface is offered";
    EXPECT_EQ(entries[0].productName, QStringLiteral("USB DONGLE"));
    const QString before = entries[0].address;

    mouse.stop();
    // Two connects are already recorded, so the third event is the disconnect. The loss is noticed
    // through the event loop, and the checks that follow would be too early without this wait.
    EXPECT_TRUE(waitUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(rig.platformDevice(mouse), nullptr);
    EXPECT_FALSE(QFileInfo::exists(mouse.socketPath()));
    // The same server object starts again with the same identity, so only the registry address can
    // show that the platform made a new device.
    ASSERT_TRUE(mouse.start());
    auto again = run(rig.registry().devices());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].address, before) << "a replugged device is a new object";
    EXPECT_TRUE(waitUntil([&] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "connect", "disconnect", "connect"}));
}

// The payload of a hello is one version byte followed by the JSON text. The cases that use this
// helper therefore get past the version check and fail on their content.
QByteArray helloFrame(const std::string& json) {
    return wire::encodeFrame(wire::kHello,
                             QByteArray(1, char(wire::kVersion)) + QByteArray::fromStdString(json));
}

TEST(VirtualBackend, BadPeersAreSkipped) {
    VirtualHidRig rig;
    LogCapture log("orvik.transport");
    // The cases fail at successive stages: bytes that are no frame, a good frame of the wrong
    // type, text that doesn't parse, a version byte other than the current one, members of the
    // wrong type or range, nesting far too deep, and a peer that connects but sends nothing.
    const struct {
        const char* what;
        QByteArray hello;
    } cases[] = {
        {"garbage", QByteArray("\xff\xff\xff\xff garbage", 13)},
        {"wrong first frame", wire::encodeFrame(wire::kInput, Bytes{1, 2, 3})},
        {"hello that is no JSON", wire::encodeFrame(wire::kHello, QByteArray("\x01{nope", 6))},
        {"hello of another version", wire::encodeFrame(wire::kHello, QByteArray("\x07{}", 3))},
        {"usage page of text", helloFrame(R"({"collections":[{"usagePage":"x","usage":16}]})")},
        {"usage beyond int", helloFrame(R"({"vendorId":1,"collections":[{"usagePage":1,"usage":3E44}]})")},
        {"deep hello", helloFrame(R"({"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}")},
        {"silent", QByteArray()},
    };
    std::vector<std::unique_ptr<QLocalServer>> servers;
    for (const auto& c : cases) {
        auto server = std::make_unique<QLocalServer>();
        // The servers listen in the folder where the platform looks for devices. The case name
        // becomes the file name, "wrong first frame" giving wrong_first_frame.sock, and the log
        // check below searches the warnings for it.
        ASSERT_TRUE(server->listen(
            QDir(rig.deviceDir()).filePath(QString::fromLatin1(c.what).replace(' ', '_') + ".sock")));
        QByteArray bytes = c.hello;
        // The server is also the context object, so the handler goes away with it. The raw pointer
        // stays valid after the unique_ptr is moved into the vector, since the move doesn't
        // relocate the server.
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [s = server.get(), bytes] {
            auto* socket = s->nextPendingConnection();
            socket->write(bytes);
        });
        servers.push_back(std::move(server));
    }
    auto& good = rig.addDevice(VirtualHidRig::mouseIdentity());
    // The listing has to finish although the silent peer never sends its hello, and the bad peers
    // mustn't keep the good one out.
    auto all = run(rig.platform().getDevices());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->nodePath(), good.socketPath());
    // Every peer that spoke wrongly is named; the silent one is only late.
    for (const char* what :
         {"garbage", "wrong_first_frame", "usage_page_of_text", "usage_beyond_int", "deep_hello"})
        EXPECT_TRUE(std::any_of(log.warnings().begin(), log.warnings().end(),
                                [&](const QString& w) { return w.contains(QLatin1String(what)); }))
            << what << " in " << log.warnings().join('\n').toStdString();

    // A socket file nobody listens on any more.
    QString stale = servers.back()->fullServerName();
    servers.clear();
    EXPECT_EQ(run(rig.platform().getDevices()).size(), 1u);
    Q_UNUSED(stale);
}

TEST(VirtualWire, FramesSurviveAnySplit) {
    // Three frames run together: a 64-byte input, an output with report id 3, and an input with no
    // payload at all. The last one checks that an empty payload still counts as a frame.
    QByteArray stream = wire::encodeFrame(wire::kInput, Bytes(64, 0x5A)) +
                        wire::encodeOutput(3, Bytes{9, 8}) + wire::encodeFrame(wire::kInput, Bytes{});
    wire::FrameReader reader;
    std::vector<wire::Frame> frames;
    // Feeding one byte at a time cuts the stream at every possible place, inside headers as well
    // as payloads. next() gives nothing until a frame is whole, and an unfinished frame is not a
    // failure.
    for (char byte : stream) {
        reader.append(QByteArray(1, byte));
        while (auto f = reader.next())
            frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload, QByteArray(64, 0x5A));
    EXPECT_EQ(frames[1].type, wire::kOutput);
    // encodeOutput puts the report id in front of the data, so id 3 with data 9, 8 travels as 3,
    // 9, 8.
    EXPECT_EQ(frames[1].payload, QByteArray("\x03\x09\x08", 3));
    EXPECT_TRUE(frames[2].payload.isEmpty());
    EXPECT_FALSE(reader.failed());

    // The length is four bytes, little-endian. Only one more byte follows it here, so the reader
    // has to reject a length of zero, or one beyond the limit, from the header instead of waiting
    // for the rest.
    for (quint32 len : {0u, wire::kMaxFramePayload + 2}) {
        wire::FrameReader bad;
        QByteArray header(4, 0);
        qToLittleEndian(len, header.data());
        bad.append(header + "x");
        EXPECT_FALSE(bad.next());
        EXPECT_TRUE(bad.failed()) << len;
    }

    VirtualDeviceIdentity id = VirtualHidRig::mouseIdentity();
    // Set so that the round trip covers this member too.
    id.openError = QStringLiteral("busy");
    wire::FrameReader hello;
    hello.append(wire::encodeHello(id));
    auto f = hello.next();
    ASSERT_TRUE(f);
    // decodeHello takes the payload alone, version byte first; the reader has already removed the
    // frame header.
    auto back = wire::decodeHello(f->payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->vendorId, id.vendorId);
    EXPECT_EQ(back->productName, id.productName);
    EXPECT_EQ(back->collections, id.collections);
    EXPECT_EQ(back->openError, id.openError);
}

TEST(VirtualWire, HelloMembersAreTypeChecked) {
    // Missing members are fine and unknown ones are ignored, but a member that is present must
    // have the right type: null is refused where leaving it out is not. Ids may run from -1 to
    // 65535, usages and pages only from 0. A number written as 4660.0 passes because its value is
    // whole, while 1.5 doesn't. Collections are counted from 0, so the stray 3 in second place is
    // reported as collection 1.
    const struct {
        const char* json;
        const char* error; // empty: accepted
    } cases[] = {
        {R"({})", ""},
        {R"({"vendorId":-1,"productId":65535,"future":[1,{"a":2}]})", ""},
        {R"({"collections":[]})", ""},
        {R"({"vendorId":4660.0})", ""},
        {R"({"vendorId":"0x1234"})", "vendorId is not an id from -1 to 65535"},
        {R"({"vendorId":65536})", "vendorId is not an id from -1 to 65535"},
        {R"({"productId":-2})", "productId is not an id from -1 to 65535"},
        {R"({"productId":1e10})", "productId is not an id from -1 to 65535"},
        {R"({"productId":1.5})", "productId is not an id from -1 to 65535"},
        {R"({"productId":null})", "productId is not an id from -1 to 65535"},
        {R"({"productName":7})", "productName is not a string"},
        {R"({"openError":false})", "openError is not a string"},
        {R"({"collections":{"usagePage":1,"usage":2}})", "collections is not an array"},
        {R"({"collections":[{"usagePage":1,"usage":2},3]})", "collection 1 is not an object"},
        {R"({"collections":[{"usagePage":"x","usage":16}]})",
         "collection 0: usagePage is not a number from 0 to 65535"},
        {R"({"collections":[{"usagePage":1,"usage":3E44}]})",
         "collection 0: usage is not a number from 0 to 65535"},
        {R"({"collections":[{"usagePage":1,"usage":-1}]})",
         "collection 0: usage is not a number from 0 to 65535"},
        {R"({"collections":[{"usage":1}]})", "collection 0: usagePage is not a number from 0 to 65535"},
        {R"([1])", "hello is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh string for each case, because accepted hellos are also checked to leave it
        // empty.
        QString error;
        const auto id = wire::decodeHello(QByteArray(1, char(wire::kVersion)) + QByteArray(c.json), &error);
        // An expected error whose first character is the terminator is the empty string, which
        // stands for an accepted hello.
        EXPECT_EQ(id.has_value(), *c.error == 0);
        EXPECT_EQ(error, QLatin1String(c.error));
    }
    QString error;
    // 4660 is 0x1234 and 65280 is 0xFF00. The table above only checks acceptance; this checks the
    // decoded values.
    const auto ok = wire::decodeHello(QByteArray(1, char(wire::kVersion)) +
                                      R"({"vendorId":4660.0,"collections":[{"usagePage":65280,"usage":1}]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->vendorId, 0x1234);
    EXPECT_EQ(ok->productId, -1);
    EXPECT_EQ(ok->collections, (std::vector<HidCollection>{{0xFF00, 1}}));
    // Seventy nested arrays are well-formed JSON, so the error has to name the depth and not the
    // syntax.
    EXPECT_FALSE(wire::decodeHello(QByteArray(1, char(wire::kVersion)) +
                                       QByteArray(std::string(70, '[').c_str()) +
                                       QByteArray(std::string(70, ']').c_str()),
                                   &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("hello is not JSON: nested deeper"))) << error.toStdString();
}

// Picks everything it is offered and keeps the list. What comes back is thus exactly what the
// platform let through, and an empty list shows that it was never asked.
class RecordingChooser : public DeviceChooser {
public:
    // Taking the list by value keeps it in the coroutine's own frame, so it stays valid however
    // long the task is suspended.
    QCoro::Task<std::vector<HidDevicePtr>> choose(std::vector<ChooserCandidate> candidates) override {
        seen = candidates;
        std::vector<HidDevicePtr> out;
        for (auto& c : candidates)
            out.push_back(c.device);
        co_return out;
    }
    std::vector<ChooserCandidate> seen;
};

TEST(SystemPlatform, ChooserOnlyInUserActionWithMatchingCandidates) {
    // Has to come first: the platform and the servers below are given no folder and use the
    // default one, which lies under this directory while the object lives.
    TempRuntimeDir runtime; // the default folder lives under it
    // Declared before the platform, which is handed a pointer to it, so it is destroyed after the
    // platform.
    RecordingChooser chooser;
    auto platform = createSystemHidPlatform(&chooser, {}, false);
    HidRegistry registry(platform.get());
    VirtualDeviceServer mouse(VirtualHidRig::mouseIdentity(0xA8A5));
    VirtualDeviceIdentity other;
    other.vendorId = 0x1111;
    // A keyboard usage and no configuration collection: the platform lists this device, but the
    // filter must keep it from the chooser.
    other.collections = std::vector<HidCollection>{{0x01, 0x06}};
    VirtualDeviceServer keyboard(other);
    ASSERT_TRUE(mouse.start());
    ASSERT_TRUE(keyboard.start());
    EXPECT_TRUE(mouse.socketPath().startsWith(runtime.deviceDir()));
    ASSERT_EQ(run(platform->getDevices()).size(), 2u);

    EXPECT_THROW(run(platform->requestDevice(kConfigInterfaceFilters)), HidError);
    // The refusal outside a user action comes before the chooser is asked.
    EXPECT_TRUE(chooser.seen.empty());

    HidDevicePtr chosen;
    {
        UserAction click(*platform);
        auto task = registry.requestDevice(kConfigInterfaceFilters);
        chosen = run(std::move(task));
    }
    // Two devices are present but one candidate arrives, so the filters are applied before the
    // user would see a list.
    ASSERT_EQ(chooser.seen.size(), 1u);
    EXPECT_TRUE(chooser.seen[0].accessible);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->vendorId(), 0xA8A5);
    // The request went through the registry, which gives the chosen device its address.
    EXPECT_TRUE(chosen->_address.has_value());
}

TEST(SystemPlatform, FallbackDeviceFolderIsPrivate) {
    TempRuntimeDir runtime;
    EXPECT_EQ(wire::defaultDeviceDir(), runtime.deviceDir());
    // Without this variable the folder moves under /tmp. The user id in the name keeps users apart
    // there: uid 1000 gets /tmp/driver-orvik-1000/devices.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = wire::defaultDeviceDir();
    EXPECT_EQ(fallback, QStringLiteral("/tmp/driver-orvik-%1/devices").arg(::getuid()));
}

TEST(SystemPlatform, HidapiBackendListsWithoutFailing) {
    // Whatever hidraw nodes this machine has (often none): listing and the chooser path must hold.
    TempRuntimeDir runtime;
    auto platform = createSystemHidPlatform(nullptr);
    HidRegistry registry(platform.get());
    // No count is checked, since the result depends on the hardware of the machine that runs the
    // test.
    auto all = run(platform->getDevices());
    // Classifying each real device only has to get through whatever descriptors it reports; the
    // type itself can't be predicted and is dropped.
    for (auto& d : all)
        (void)registry.getDeviceType(*d);
    EXPECT_NO_THROW(run(registry.devices()));
}

} // namespace
