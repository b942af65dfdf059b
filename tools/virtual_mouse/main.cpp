// orvik-virtual-mouse: an emulated Orvik mouse offered as a virtual HID device.

#include "uhid_device.h"
#include "virtual_mouse.h"

#include "transport/unix_signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

// Shown by --help. The standard-input commands described here are carried out by
// VirtualMouse::runCommand, while the options and their limits are set in main, so a change in
// either place needs this text changed too; the 60000 ms limit, for one, is also written out in
// main.
const char* kDescription =
    R"(Emulates an Orvik mouse (its configuration interface) as a virtual HID device that
Driver-Orvik, orvikctl and the tests find in the per-user device folder
($XDG_RUNTIME_DIR/driver-orvik/devices).

With --uhid it is offered to the Linux kernel through /dev/uhid instead, as a USB HID device
with two interfaces, each its own hidraw node: a five-button pointer (usage page 1, usage 2) and
the configuration interface (usage page 0xFF01, usage 0x10, 64-byte reports without report id).
hidapi, udev and the program then see it like the real mouse. It needs the uhid module and
read-write access to /dev/uhid; --open-error is for the socket only.

The mouse answers every command of its protocol: firmware version (0x03), button map
read/write (0x08/0x09, ten slots; fresh memory holds the reset map), configuration
read/write (0x0E/0x0F, bytes 9 to 54; fresh memory holds the product's defaults),
macro pieces (0x0D, checksum verified, a bad piece is ignored and logged; 2048 bytes
per bank), macro commit (0x10) and battery (0x30, answered with the 0xAA 0x30 report).
An unknown command, or one with wrong fixed bytes or size, gets no reply.

Commands on standard input, one per line; each command taken is confirmed with a line
"ok COMMAND" on standard output, one not understood is explained on standard error:
  dpi-button               press the DPI button (steps the level, sends 0xAA 0xFA 0x10);
                           "dpi" is the same
  battery [LEVEL CHARGING] set the battery and send the battery report
  light [N]                switch to light mode N (default: the current one) and send the
                           light-mode report
  status [N]               send the mouse-status report (0xAA 0xED) with N (default 1)
  match                    send the match report (0x13 0xE2)
  unplug                   stop offering the device (the program sees a disconnect)
  plug                     offer it again
  quit                     exit

Faults, on standard input at any time (the first three also as options at start):
  latency MS               delay every reply by MS milliseconds (0 to 60000)
  drop-every N             give no reply to every Nth command, counted from the next one
                           (0: never)
  late MS                  send replies MS ms late (on top of the latency); with drop-every,
                           only the picked commands' replies, instead of not at all
  silent on|off            the receiver stays plugged but the mouse is asleep: commands are
                           taken (and logged) but not carried out, no reply and no report of
                           the mouse goes out; replies still due are lost. raw still sends.
                           --silent-after N at start: the first N commands are answered, then
                           the mouse falls silent.
  raw HEX...               send exactly these bytes as one input report, of any length (not
                           padded to 64), e.g. "raw aa 08 01" or "raw aa0801"; "raw" alone
                           sends an empty report (with --uhid: 1 to 4096 bytes; the kernel
                           passes no empty report on, and 6.1 drops any shorter than 64)
  notify-before-reply KIND [ARGS]
                           send a notification right before the next reply that goes out
                           (not before a dropped one); KIND ARGS as the commands dpi-button
                           (or dpi), battery, light, status and match above; several wait in
                           order

Frame log (--frame-log): one line per report, "out" (to the mouse) or "in" (from the
mouse), a space, then the data bytes (64, or as many as a raw report has) as lowercase hex
separated by single spaces.

State file (--state-file): one JSON object, atomically rewritten after every change:
buttons (ten [type, code1, code2, code3]), config (bytes 9-54 as hex), macroArea (bank 0,
2048 bytes as hex), macroCommits, macros (the decoded table: [{index, records: [{delay,
kind, down, code}]}] for each non-empty entry), battery, charging, firmware, connected.

The program exits cleanly on SIGTERM or SIGINT and removes its socket (with --uhid: its
kernel devices).)";

// Takes an id with or without the 0x prefix, in either case: "0xA8A4" and "a8a4" both give 0xA8A4.
// On failure out keeps its earlier value, which lets the caller pass a field that already holds a
// default.
bool parseHex(const QString& text, int& out) {
    bool ok = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    const int v = t.toInt(&ok, 16);
    // An id has 16 bits, so "10000" is refused although it is a valid number, as are negative
    // values. Empty text already fails in toInt.
    if (ok && v >= 0 && v <= 0xFFFF)
        out = v;
    return ok && v >= 0 && v <= 0xFFFF;
}

// "00" or "ff": the byte erased memory reads as.
bool parseFill(const QString& text, std::uint8_t& out) {
    // Trimmed and lowercased first, so "FF" is taken, but exactly two digits are wanted: "0" and
    // "0xff" are refused.
    const QString t = text.trimmed().toLower();
    if (t != QLatin1String("00") && t != QLatin1String("ff"))
        return false;
    out = t == QLatin1String("00") ? 0x00 : 0xFF;
    return true;
}

// Accepts a decimal number from 0 to max and leaves out alone otherwise. With max 100, "80" gives
// 80, while "101", "-1", "0x10" and empty text are refused.
bool parseCount(const QString& text, int& out, int max) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok && v >= 0 && v <= max)
        out = v;
    return ok && v >= 0 && v <= max;
}

} // namespace

// Runs in a fixed order: options are declared and checked, then the endpoint and the mouse are
// built, the mouse is plugged in, the device is announced on standard output, and the event loop
// serves hosts and commands until something asks to quit. Usage errors return before any endpoint
// exists.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvik-virtual-mouse"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption receiver(
        QStringLiteral("receiver"),
        QStringLiteral("Offer the 2.4G receiver (vendor A8A5, \"2.4G USB DONGLE\") "
                       "instead of the wired mouse (vendor A8A4, \"Orvik\")."));
    const QCommandLineOption uhid(
        QStringLiteral("uhid"),
        QStringLiteral("Offer the mouse to the kernel through /dev/uhid as a USB HID device (two "
                       "hidraw nodes) instead of the per-user socket."));
    // The name and the two ids have no default value here, because their defaults depend on
    // --receiver. They are applied further down only when given.
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Product name to offer."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption vendor(QStringLiteral("vendor-id"), QStringLiteral("Vendor id, hexadecimal."),
                                    QStringLiteral("HEX"));
    const QCommandLineOption product(
        QStringLiteral("product-id"),
        QStringLiteral("Product id, hexadecimal (default 0001 wired, 0002 receiver)."),
        QStringLiteral("HEX"));
    const QCommandLineOption firmware(
        QStringLiteral("firmware"), QStringLiteral("Firmware version, three single digits (default 1.0.1)."),
        QStringLiteral("X.Y.Z"), QStringLiteral("1.0.1"));
    // The numeric options carry their defaults as text, so a default passes through the same
    // parsing and range check as a value from the user.
    const QCommandLineOption battery(QStringLiteral("battery"),
                                     QStringLiteral("Battery level 0-100 (default 80)."),
                                     QStringLiteral("LEVEL"), QStringLiteral("80"));
    const QCommandLineOption charging(QStringLiteral("charging"),
                                      QStringLiteral("Charging flag (default 0)."), QStringLiteral("0|1"),
                                      QStringLiteral("0"));
    const QCommandLineOption latency(QStringLiteral("latency-ms"),
                                     QStringLiteral("Delay of every reply in milliseconds (default 0)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dropEvery(QStringLiteral("drop-every"),
                                       QStringLiteral("Give no reply to every Nth command (default: never)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption late(QStringLiteral("late-ms"),
                                  QStringLiteral("Send replies N ms late (on top of --latency-ms). With "
                                                 "--drop-every, only every Nth command's reply comes late, "
                                                 "instead of not at all."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption frameLog(QStringLiteral("frame-log"),
                                      QStringLiteral("Write the frame log to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption stateFile(QStringLiteral("state-file"),
                                       QStringLiteral("Keep the mouse's state as JSON in FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption silent(
        QStringLiteral("silent"), QStringLiteral("Start silent: the device is offered but the mouse answers "
                                                 "nothing, as \"silent on\"."));
    const QCommandLineOption silentAfter(
        QStringLiteral("silent-after"),
        QStringLiteral("Answer the first N commands, then fall silent as \"silent on\"."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption openError(QStringLiteral("open-error"),
                                       QStringLiteral("Every open of the device fails with TEXT."),
                                       QStringLiteral("TEXT"));
    const QCommandLineOption blankMemory(
        QStringLiteral("blank-memory"),
        QStringLiteral("Start with the configuration (bytes 9-54) and the ten "
                       "button slots erased to 00 or ff."),
        QStringLiteral("00|ff"));
    // An option has to be listed here to be recognised; one that is only declared above would be
    // rejected by process as unknown.
    for (const auto* o :
         {&receiver, &uhid, &name, &vendor, &product, &firmware, &battery, &charging, &latency, &dropEvery,
          &late, &silent, &silentAfter, &openError, &blankMemory, &frameLog, &stateFile})
        parser.addOption(*o);
    // Ends the program itself for --help and for unknown options, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    // Prints the reason and hands back the exit status, so that "return die(...)" leaves main in
    // one statement. Status 2 stands for a usage error unless the caller passes another.
    const auto die = [](const QString& why, int status = 2) {
        std::fprintf(stderr, "orvik-virtual-mouse: %s\n", qPrintable(why));
        return status;
    };

    // Starts from a complete identity, wired or receiver, which the options below override field
    // by field. With --receiver and --name alone, the ids stay those of the receiver.
    orvik::VirtualDeviceIdentity identity =
        parser.isSet(receiver) ? orvik::receiverIdentity() : orvik::wiredIdentity();
    if (parser.isSet(name))
        identity.productName = parser.value(name);
    // The isSet test comes first, so the value is parsed only when the option was given, and
    // parseHex writes straight into the identity.
    if (parser.isSet(vendor) && !parseHex(parser.value(vendor), identity.vendorId))
        return die(QStringLiteral("--vendor-id wants a hexadecimal id"));
    if (parser.isSet(product) && !parseHex(parser.value(product), identity.productId))
        return die(QStringLiteral("--product-id wants a hexadecimal id"));
    // Refused rather than ignored, so that nobody waits for an open failure that the kernel device
    // would not produce.
    if (parser.isSet(openError) && parser.isSet(uhid))
        return die(QStringLiteral("--open-error works over the socket only, not with --uhid"));
    if (parser.isSet(openError))
        identity.openError = parser.value(openError);

    const QString fw = parser.value(firmware);
    // The firmware takes the digits from places 0, 2 and 4 of this text, which holds only while
    // each number has one digit. "1.10.1" would put a dot at place 4.
    if (!QRegularExpression(QStringLiteral("^\\d\\.\\d\\.\\d$")).match(fw).hasMatch())
        return die(QStringLiteral("--firmware wants X.Y.Z with single digits"));
    // The limit of 100 is set here; setBattery itself clamps only to what fits in a byte. Charging
    // is parsed as a count with maximum 1, so words such as "yes" are refused.
    int level = 0, charge = 0;
    if (!parseCount(parser.value(battery), level, 100))
        return die(QStringLiteral("--battery wants 0 to 100"));
    if (!parseCount(parser.value(charging), charge, 1))
        return die(QStringLiteral("--charging wants 0 or 1"));

    orvik::VirtualMouseOptions options;
    // The values go directly into options. The chain stops at the first bad one, and the shared
    // message names all four options because it does not know which failed. The bound 1 << 30 is
    // 1073741824, which still fits an int.
    if (!parseCount(parser.value(latency), options.latencyMs, 60000) ||
        !parseCount(parser.value(dropEvery), options.dropEvery, 1 << 30) ||
        !parseCount(parser.value(late), options.lateMs, 60000) ||
        !parseCount(parser.value(silentAfter), options.silentAfter, 1 << 30))
        return die(QStringLiteral(
            "--latency-ms, --drop-every, --late-ms and --silent-after want non-negative numbers"));
    options.silent = parser.isSet(silent);
    // blankMemory is assigned only when the option is given, since erasing to 00 is something
    // other than keeping the default memory.
    if (parser.isSet(blankMemory)) {
        std::uint8_t fill = 0;
        if (!parseFill(parser.value(blankMemory), fill))
            return die(QStringLiteral("--blank-memory wants 00 or ff"));
        options.blankMemory = fill;
    }
    // Without the option, value gives an empty string here, as neither file option has a default.
    options.frameLog = parser.value(frameLog);
    options.stateFile = parser.value(stateFile);

    // Both ways of offering the device share the DeviceEndpoint interface, so the mouse does not
    // depend on which one is chosen.
    std::unique_ptr<orvik::DeviceEndpoint> endpoint;
    if (parser.isSet(uhid))
        endpoint = std::make_unique<orvik::UhidEndpoint>(identity);
    else
        endpoint = std::make_unique<orvik::VirtualDeviceServer>(identity);
    // The mouse takes over the endpoint and the local pointer is empty from here on; later code
    // reaches it through mouse.endpoint().
    orvik::VirtualMouse mouse(std::move(endpoint), options);
    // Version and battery are set before plug, so a host that connects at once already reads the
    // requested values.
    mouse.firmware().setFirmware(fw.toStdString());
    mouse.firmware().setBattery(level, charge != 0);

    // Set up before the device is offered, so that a stop request does not simply kill the process
    // and leave a socket behind.
    orvik::UnixSignals stopSignals{SIGTERM, SIGINT};
    if (!stopSignals.ok())
        return die(QStringLiteral("cannot set up signals"));
    // A signal ends the event loop instead of the process, which lets main go on to unplug.
    QObject::connect(&stopSignals, &orvik::UnixSignals::received, &app, &QCoreApplication::quit);

    // plug fills this with the reason when it fails. The exit status is then 1 with --uhid and 2
    // with the socket, so a script can tell a missing kernel module from a wrong call.
    QString error;
    // A machine without uhid lacks something; that is no usage error.
    if (!mouse.plug(&error))
        return die(error, parser.isSet(uhid) ? 1 : 2);
    QObject::connect(&mouse, &orvik::VirtualMouse::quitRequested, &app, &QCoreApplication::quit);

    // Commands are read from within the event loop, so the mouse goes on answering hosts while no
    // input comes.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds input that has not yet formed a whole line. The handler captures it and the other
    // locals by reference, which works because they live in main until the event loop has ended.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[512];
        // One read for each activation: the notifier reports that data is there, so this does not
        // block, and anything beyond 512 bytes triggers it again.
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        // At end of input the descriptor stays readable, so without disabling the notifier this
        // handler would be called over and over. A read error is treated the same way.
        if (n <= 0) {
            input.setEnabled(false); // end of input: keep running until a signal or quit
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        // One read may bring several commands or part of one. After "match\nlig" the command
        // "match" runs and "lig" waits for the rest of its line.
        while ((nl = pending.indexOf('\n')) >= 0) {
            // Decoded only once the line is whole, so a multi-byte character split between two
            // reads comes out intact.
            const QString line = QString::fromUtf8(pending.left(nl));
            // Removed before the command runs; the newline goes too, hence the + 1.
            pending.remove(0, nl + 1);
            QString why;
            if (mouse.runCommand(line, &why)) {
                // A blank line that runCommand accepts is not confirmed, so a reader of standard
                // output gets "ok" only for real commands.
                if (!line.trimmed().isEmpty()) {
                    // simplified trims the line and reduces runs of spaces to one: "  battery  50
                    // 1" is confirmed as "ok battery 50 1".
                    std::printf("ok %s\n", qPrintable(line.simplified()));
                    // Standard output is fully buffered when it is a pipe. Without the flush a
                    // test waiting for the "ok" line would hang.
                    std::fflush(stdout);
                }
            } else {
                std::fprintf(stderr, "orvik-virtual-mouse: %s\n", qPrintable(why));
            }
        }
    });

    // Announced once hosts can find it: for uhid, when the kernel has made the hidraw node.
    if (auto* kernel = dynamic_cast<orvik::UhidEndpoint*>(&mouse.endpoint());
        kernel && !kernel->waitForNode(10000))
        std::fprintf(stderr, "orvik-virtual-mouse: the kernel made no hidraw node for the device\n");
    // Printed after the wait, so a script can take this line as the sign to start its client. When
    // the node does not appear within 10000 ms, only a warning goes to standard error and the
    // program carries on. The ids are shown as four hexadecimal digits, and a missing product name
    // as empty text.
    std::printf("orvik-virtual-mouse: offering %s (%04x:%04x) at %s\n",
                qPrintable(identity.productName.value_or(QString())), identity.vendorId, identity.productId,
                qPrintable(mouse.endpoint().location()));
    // Flushed for the same reason as the "ok" lines: whoever started the program may be waiting on
    // a pipe.
    std::fflush(stdout);

    // Returns after a signal or the quit command; both lead to QCoreApplication::quit and so give
    // 0.
    const int rc = QCoreApplication::exec();
    // Withdraws the device while the mouse and its endpoint still exist, whichever way the loop
    // was ended.
    mouse.unplug();
    return rc;
}
