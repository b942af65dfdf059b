// The uhid endpoint against a stand-in for the kernel: each uhid file is one end of a seqpacket
// socket pair, so every event is one message, as reads and writes of /dev/uhid are.

#include "protocol/frames.h"
#include "uhid_device.h"
#include "virtual_mouse.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <linux/uhid.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvik;

namespace {

// The kernel's ends of the uhid files the endpoint opened, in the order it opened them.
class Kernel {
public:
    // Closes only the test's own ends; the other end of each pair was handed to the endpoint
    // through the opener.
    ~Kernel() {
        for (int fd : ends)
            ::close(fd);
    }

    // The returned function captures this object, so the Kernel has to stay in place and outlive
    // any endpoint that may still open a file.
    UhidEndpoint::Opener opener() {
        return [this](QString*) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
                return -1;
            ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
            // The kept end is non-blocking, which lets next() poll it. Its position in the vector
            // is the order of opening.
            ends.push_back(pair[1]);
            return pair[0];
        };
    }

    // The next event the device side wrote to this end; nullopt when none came in time.
    std::optional<uhid_event> next(int end) {
        // Polls until one message has been read. The event starts zeroed, so if the device side
        // writes a message shorter than uhid_event, the fields past its end read as 0. Once an
        // event is held the lambda reads no more, which leaves later events queued for the next
        // call.
        std::optional<uhid_event> got;
        test::waitUntil([&] {
            if (!got) {
                uhid_event e{};
                if (::read(end, &e, sizeof e) > 0)
                    got = e;
            }
            return got.has_value();
        });
        return got;
    }

    // Whether the device side closed this end.
    bool closed(int end) {
        // A peek returns 0 once the other side has closed and the queue is empty. An event still
        // waiting makes it return 1, so callers must first take what is queued with next().
        return test::waitUntil([&] {
            char c;
            return ::recv(end, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        });
    }

    // The assertion leaves only this method when it fails; the calling test goes on.
    void send(int end, const uhid_event& e) { ASSERT_EQ(::write(end, &e, sizeof e), ssize_t(sizeof e)); }

    std::vector<int> ends;
};

// Reads a fixed-size name field up to its terminator or its full capacity, so a completely filled
// field is not overrun.
std::string text(const std::uint8_t* bytes, std::size_t capacity) {
    return std::string(reinterpret_cast<const char*>(bytes),
                       strnlen(reinterpret_cast<const char*>(bytes), capacity));
}

// What a report descriptor declares, read item by item.
struct Collection {
    // Sizes are in bits: an interface that carries 64 bytes has 512 here.
    int usagePage = 0, usage = 0;
    int inputBits = 0, outputBits = 0;
    bool operator==(const Collection&) const = default;
};
struct Descriptor {
    std::vector<Collection> collections; // top-level ones
    bool reportIds = false;
    // Turns false on a long item, on data cut off inside an item, and on collections that do not
    // open and close in pairs.
    bool wellFormed = true;
};

// Walks the short items of a HID descriptor. Each prefix byte holds the data length in its low two
// bits, the type in the next two and the tag in the top four. For example 0x75 0x08 has length 1,
// type 1 and tag 7, which sets the report size to 8 bits; with a report count of 64, the next
// input item adds 512 bits.
Descriptor parse(const std::uint8_t* data, std::size_t size) {
    Descriptor d;
    int usagePage = 0, reportSize = 0, reportCount = 0, depth = 0;
    int usage = -1; // the first local usage before the next main item
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t prefix = data[i++];
        // Length code 3 stands for four data bytes, the other codes for themselves.
        const std::size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // Checked before any data byte is read, so a truncated descriptor ends the walk instead of
        // reading past the buffer. What was collected until then is still returned.
        if (prefix == 0xFE || i + length > size) {
            d.wellFormed = false;
            return d;
        }
        std::uint32_t value = 0;
        // Item data is little-endian: the bytes 01 FF give 0xFF01.
        for (std::size_t b = 0; b < length; ++b)
            value |= std::uint32_t(data[i + b]) << (8 * b);
        i += length;
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        // Usage page, report size and report count are global items and stay in force until set
        // again. The usage is local, and only the first one before a main item counts.
        if (type == 1 && tag == 0)
            usagePage = int(value);
        else if (type == 1 && tag == 7)
            reportSize = int(value);
        else if (type == 1 && tag == 8)
            d.reportIds = true;
        else if (type == 1 && tag == 9)
            reportCount = int(value);
        else if (type == 2 && tag == 0 && usage < 0)
            usage = int(value);
        // From here on only main items are handled; the others have just updated the state above.
        if (type != 0)
            continue;
        // Only a collection opened at depth 0 gets an entry. Input and output fields inside nested
        // collections are added to that outermost one, constant padding included.
        if (tag == 0xA) {
            if (depth++ == 0)
                d.collections.push_back({usagePage, std::max(usage, 0)});
        } else if (tag == 0xC) {
            // A closing item with nothing open makes the descriptor malformed, and the flag never
            // returns to true.
            d.wellFormed = d.wellFormed && depth-- > 0;
        } else if ((tag == 8 || tag == 9) && !d.collections.empty() && depth > 0) {
            (tag == 8 ? d.collections.back().inputBits : d.collections.back().outputBits) +=
                reportSize * reportCount;
        }
        // Local items apply to a single main item, so the usage is forgotten here while the global
        // values are kept.
        usage = -1;
    }
    // A collection left open at the end is an error too.
    d.wellFormed = d.wellFormed && depth == 0;
    return d;
}

uhid_event event(std::uint32_t type) {
    uhid_event e{};
    e.type = type;
    return e;
}

// An output report as a host writes it to hidraw (optionally after report id 0).
uhid_event output(const frame::Frame& f, bool withReportId) {
    // With the report id the frame moves up one byte and byte 0 keeps its zero, so the size is 65
    // instead of 64.
    uhid_event e = event(UHID_OUTPUT);
    const std::size_t at = withReportId ? 1 : 0;
    std::copy(f.begin(), f.end(), e.u.output.data + at);
    e.u.output.size = std::uint16_t(f.size() + at);
    e.u.output.rtype = UHID_OUTPUT_REPORT;
    return e;
}

uhid_event setReport(std::uint32_t id, std::uint8_t rtype, const frame::Frame& f) {
    uhid_event e = event(UHID_SET_REPORT);
    e.u.set_report.id = id;
    e.u.set_report.rtype = rtype;
    // Byte 0 is left at zero as the report id, which is why the data starts at 1 and the size is
    // one more than the frame.
    std::copy(f.begin(), f.end(), e.u.set_report.data + 1);
    e.u.set_report.size = std::uint16_t(f.size() + 1);
    return e;
}

uhid_event getReport(std::uint32_t id) {
    uhid_event e = event(UHID_GET_REPORT);
    e.u.get_report.id = id;
    e.u.get_report.rtype = UHID_INPUT_REPORT;
    return e;
}

// Prints just the bytes the event says it carries, so a short report is not padded out to the
// buffer size.
std::string inputHex(const uhid_event& e) {
    return frame::hexLine(std::span<const std::uint8_t>(e.u.input2.data, e.u.input2.size));
}

// A mouse on the stand-in, created and started as the kernel starts a device it made.
struct Fixture {
    // Plugs the mouse, reads the create event from both ends and answers each with start and open.
    // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
    // not allow.
    explicit Fixture(VirtualMouseOptions options = {}) {
        mouse = std::make_unique<VirtualMouse>(
            std::make_unique<UhidEndpoint>(wiredIdentity(), kernel.opener()), std::move(options));
        QString error;
        EXPECT_TRUE(mouse->plug(&error)) << error.toStdString();
        EXPECT_EQ(kernel.ends.size(), 2u);
        for (int end : kernel.ends) {
            // The create event has to be taken here, or it would be the first thing a test reads.
            // Its descriptor also tells which end is the configuration interface, so no test
            // relies on the order of opening.
            const auto created = kernel.next(end);
            EXPECT_TRUE(created && created->type == UHID_CREATE2);
            if (created && parse(created->u.create2.rd_data, created->u.create2.rd_size).collections ==
                               std::vector<Collection>{{0xFF01, 0x10, 512, 512}})
                config = end;
            kernel.send(end, event(UHID_START));
            kernel.send(end, event(UHID_OPEN));
        }
        EXPECT_GE(config, 0);
        // Records output reports from here on. The report id arrives as a separate argument, so
        // the recorded hex holds the frame alone.
        QObject::connect(&mouse->endpoint(), &DeviceEndpoint::outputReport,
                         [this](std::uint8_t id, const Bytes& data) {
                             EXPECT_EQ(id, 0);
                             received.push_back(frame::hexLine(data));
                         });
    }

    // Declared before the mouse and therefore destroyed after it: the mouse still has open peers
    // while it shuts down.
    Kernel kernel;
    std::unique_ptr<VirtualMouse> mouse;
    // Stays -1 if neither descriptor matched, which the constructor reports as a failure.
    int config = -1;
    std::vector<std::string> received; // as the firmware got them
};

} // namespace

TEST(UhidEndpoint, CreatesThePointerAndTheConfigurationInterfaceAsOneUsbDevice) {
    struct Case {
        VirtualDeviceIdentity identity;
        std::uint32_t vendor, product;
        std::string name;
    };
    const Case cases[] = {
        {wiredIdentity(), 0xA8A4, 0x0001, "Orvik"},
        {receiverIdentity(), 0xA8A5, 0x0002, "2.4G USB DONGLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel kernel;
        UhidEndpoint endpoint(c.identity, kernel.opener());
        QString error;
        ASSERT_TRUE(endpoint.start(&error)) << error.toStdString();
        ASSERT_EQ(kernel.ends.size(), 2u);
        std::vector<Collection> collections;
        std::vector<std::string> phys, uniq;
        for (int end : kernel.ends) {
            const auto e = kernel.next(end);
            ASSERT_TRUE(e);
            ASSERT_EQ(e->type, std::uint32_t(UHID_CREATE2));
            const auto& req = e->u.create2;
            // The uhid structures are packed and gtest takes its arguments by reference, so the
            // fields are copied into plain integers first.
            EXPECT_EQ(std::uint16_t(req.bus), BUS_USB);
            EXPECT_EQ(std::uint32_t(req.vendor), c.vendor);
            EXPECT_EQ(std::uint32_t(req.product), c.product);
            EXPECT_EQ(text(req.name, sizeof req.name), c.name);
            phys.push_back(text(req.phys, sizeof req.phys));
            uniq.push_back(text(req.uniq, sizeof req.uniq));
            const Descriptor d = parse(req.rd_data, req.rd_size);
            EXPECT_TRUE(d.wellFormed);
            EXPECT_FALSE(d.reportIds);
            // Fatal, because front() below needs an entry.
            ASSERT_EQ(d.collections.size(), 1u);
            collections.push_back(d.collections.front());
        }
        // A five-button pointer with X, Y and wheel (5 + 3 padding + 3 * 8 bits), and 64 bytes each way.
        EXPECT_EQ(collections, (std::vector<Collection>{{0x01, 0x02, 32, 0}, {0xFF01, 0x10, 512, 512}}));
        // Two interfaces of one device: one path but the interface number, one serial number.
        ASSERT_EQ(phys.size(), 2u);
        EXPECT_TRUE(phys[0].ends_with("/input0")) << phys[0];
        EXPECT_TRUE(phys[1].ends_with("/input1")) << phys[1];
        // Dropping the last character removes the interface number; what remains must be the same
        // for both.
        EXPECT_EQ(phys[0].substr(0, phys[0].size() - 1), phys[1].substr(0, phys[1].size() - 1));
        EXPECT_EQ(uniq[0], uniq[1]);
        EXPECT_TRUE(endpoint.isRunning());
    }
}

TEST(UhidEndpoint, HostReportsReachTheFirmwareAndEveryRequestIsAnswered) {
    Fixture f;
    const std::string version = frame::hexLine(frame::versionQuery());
    struct Case {
        const char* what;
        uhid_event request;
        bool reachesFirmware;
        // Empty for plain output events, which the kernel sends without an id and which get no
        // reply event of their own.
        std::optional<std::uint32_t> replyType; // with the request's id
        bool replyOk;
    };
    const Case cases[] = {
        {"hidraw write: report id 0, then 64 bytes", output(frame::versionQuery(), true), true, {}, false},
        {"64 bytes alone", output(frame::versionQuery(), false), true, {}, false},
        {"set output report", setReport(7, UHID_OUTPUT_REPORT, frame::versionQuery()), true,
         UHID_SET_REPORT_REPLY, true},
        {"set feature report", setReport(8, UHID_FEATURE_REPORT, frame::versionQuery()), false,
         UHID_SET_REPORT_REPLY, false},
        {"get input report", getReport(9), false, UHID_GET_REPORT_REPLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.received.clear();
        f.kernel.send(f.config, c.request);
        // A set output report yields two events, the firmware's answer as an input report and the
        // reply to the request. A plain write yields one, and so does a refused request.
        const std::size_t expected = (c.reachesFirmware ? 1 : 0) + (c.replyType ? 1 : 0);
        std::vector<uhid_event> got;
        for (std::size_t i = 0; i < expected; ++i)
            if (auto e = f.kernel.next(f.config))
                got.push_back(*e);
        ASSERT_EQ(got.size(), expected);
        for (const auto& e : got) {
            // Sorted by type, so the two events may come in either order.
            if (e.type == UHID_INPUT2) {
                EXPECT_TRUE(c.reachesFirmware);
                EXPECT_EQ(std::uint16_t(e.u.input2.size), 64);
                // Five characters are two bytes in hex: the reply marker and the code of the
                // version query.
                EXPECT_EQ(inputHex(e).substr(0, 5), "aa 03");
            } else if (e.type == UHID_SET_REPORT_REPLY) {
                EXPECT_EQ(c.replyType, std::uint32_t(UHID_SET_REPORT_REPLY));
                EXPECT_EQ(std::uint32_t(e.u.set_report_reply.id), std::uint32_t(c.request.u.set_report.id));
                EXPECT_EQ(std::uint16_t(e.u.set_report_reply.err) == 0, c.replyOk);
            } else if (e.type == UHID_GET_REPORT_REPLY) {
                EXPECT_EQ(c.replyType, std::uint32_t(UHID_GET_REPORT_REPLY));
                EXPECT_EQ(std::uint32_t(e.u.get_report_reply.id), std::uint32_t(c.request.u.get_report.id));
                EXPECT_EQ(std::uint16_t(e.u.get_report_reply.err) == 0, c.replyOk);
            } else {
                ADD_FAILURE() << "unexpected event " << e.type;
            }
        }
        // Compares the whole list, so a frame delivered twice, or a feature report passed on to
        // the firmware, fails here.
        EXPECT_EQ(f.received,
                  c.reachesFirmware ? std::vector<std::string>{version} : std::vector<std::string>{});
    }
    // Nothing more came than each request's answers.
    f.kernel.send(f.config, getReport(99));
    const auto last = f.kernel.next(f.config);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type, std::uint32_t(UHID_GET_REPORT_REPLY));
    EXPECT_EQ(std::uint32_t(last->u.get_report_reply.id), 99u);
}

TEST(UhidEndpoint, UnplugPlugAndShutdownDestroyAndCreateTheKernelDevices) {
    QTemporaryDir dir;
    VirtualMouseOptions options;
    options.stateFile = QDir(dir.path()).filePath(QStringLiteral("state.json"));
    Fixture f(options);
    // Reads the state file afresh on each call; a file that cannot be opened counts as not
    // connected.
    const auto connected = [&] {
        QFile file(options.stateFile);
        return file.open(QIODevice::ReadOnly) &&
               Json::parse(file.readAll().toStdString(), nullptr, false).value("connected", false);
    };
    EXPECT_TRUE(connected());

    ASSERT_TRUE(f.mouse->runCommand(QStringLiteral("unplug")));
    for (int end : f.kernel.ends) {
        const auto e = f.kernel.next(end);
        EXPECT_TRUE(e && e->type == UHID_DESTROY);
    }
    EXPECT_FALSE(f.mouse->endpoint().isRunning());
    EXPECT_FALSE(connected());

    ASSERT_TRUE(f.mouse->runCommand(QStringLiteral("plug")));
    // Goes over all ends handed out so far and expects a create event on each, so plugging in
    // again has to reuse the two files opened at the start.
    for (int end : f.kernel.ends) {
        const auto e = f.kernel.next(end);
        EXPECT_TRUE(e && e->type == UHID_CREATE2);
        // Only start is sent this time, without open, and the reports below are still expected.
        f.kernel.send(end, event(UHID_START));
    }
    EXPECT_TRUE(connected());

    // The mouse's own reports go to the new device as they are, only on the configuration interface.
    struct Report {
        // The raw line must arrive as 3 bytes, not filled up to the usual 64.
        const char* line;
        std::string head;
        std::uint16_t size;
    };
    const Report reports[] = {
        {"match", "13 e2", 64},
        {"raw aa 08 01", "aa 08 01", 3},
    };
    for (const auto& [line, head, size] : reports) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(f.mouse->runCommand(QString::fromLatin1(line)));
        const auto e = f.kernel.next(f.config);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type, std::uint32_t(UHID_INPUT2));
        EXPECT_EQ(inputHex(*e).substr(0, head.size()), head);
        EXPECT_EQ(std::uint16_t(e->u.input2.size), size);
    }
    QString why;
    EXPECT_FALSE(f.mouse->runCommand(QStringLiteral("raw"), &why)); // the kernel would drop it
    EXPECT_FALSE(why.isEmpty());

    f.mouse.reset();
    // Because events are read in order, a report that had wrongly gone to the pointer interface
    // would turn up here in place of the destroy event. That event must be read before closed()
    // can see the end of the stream.
    for (int end : f.kernel.ends) {
        SCOPED_TRACE(end == f.config ? "configuration" : "pointer");
        const auto e = f.kernel.next(end);
        EXPECT_TRUE(e && e->type == UHID_DESTROY);
        EXPECT_TRUE(f.kernel.closed(end));
    }
}
