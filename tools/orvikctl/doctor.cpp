// `doctor`: can every present interface of the mouse's vendor ids be opened, and if not, why.

#include "commands.h"
#include "focused_device_layer.h"
#include "session.h"
#include "text_output.h"

#include "transport/device_lock.h"
#include "transport/hid_registry.h"
#include "transport/hidapi_backend.h"

#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace orvik::ctl {

namespace {

// Where udev looks for rules, most specific first.
QString installedRule() {
    static const char* const kFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                           "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                           "/lib/udev/rules.d"};
    // The first folder that holds the file wins. udev uses the same order when several folders
    // hold a rule file of one name, so the path returned is the copy that is in force.
    for (const char* folder : kFolders) {
        const QString path = QStringLiteral("%1/%2").arg(QLatin1String(folder), QLatin1String(kUdevRuleName));
        if (QFileInfo::exists(path))
            return path;
    }
    // Null when no folder has the rule; explain() then advises installing it instead of reloading
    // it.
    return {};
}

// What the environment says about the login: uaccess follows the active session of a local seat.
bool onLocalSeat() {
    // Unset and empty variables count the same here. All three tests must hold: a seat alone is
    // not enough when the shell came in through ssh.
    return !qEnvironmentVariableIsEmpty("XDG_SEAT") && qEnvironmentVariableIsEmpty("SSH_CONNECTION") &&
           qEnvironmentVariableIsEmpty("SSH_TTY");
}

// Turns a failed open into one piece of advice by ruling causes out in order: not a device file,
// no permission on the node, then something else using the device. The order matters, since the
// last advice only makes sense once access to the node is known to be there.
QString explain(const HidDevice& device, const QString& problem, const QString& holder) {
    const QString node = device.nodePath();
    // A path outside /dev/ has no udev node behind it, so the permission check below would say
    // nothing useful about it.
    if (!node.startsWith(QLatin1String("/dev/")))
        return QStringLiteral(
            "the virtual device did not take the connection: is its orvik-virtual-mouse still running?");
    const QByteArray path = QFile::encodeName(node);
    // access() tests the permissions without opening the node a second time. Both read and write
    // are required, so a node that can only be read also gets the udev advice.
    if (::access(path.constData(), R_OK | W_OK) != 0) {
        const QString rule = installedRule();
        // A missing rule comes before the seat question: without the rule even a desktop session
        // would get no access through it.
        if (rule.isEmpty())
            return QStringLiteral(
                       "install the udev rule %1 (sudo install -m 644 resources/linux/%1 /etc/udev/rules.d/, "
                       "or cmake --install), then run sudo udevadm control --reload && sudo udevadm trigger")
                .arg(QLatin1String(kUdevRuleName));
        if (!onLocalSeat())
            return QStringLiteral(
                       "%1 gives access (uaccess) only to the user of the active local seat, and this "
                       "session is not one (ssh, or a console in the background): run orvikctl from the "
                       "desktop session at the machine")
                .arg(rule);
        return QStringLiteral(
                   "%1 is installed but the node has not taken it up: run sudo udevadm control --reload && "
                   "sudo udevadm trigger, or plug the mouse in again")
            .arg(rule);
    }
    // From here on the permissions are in order, so the text starts from a general guess, which
    // the next two checks extend or replace.
    QString fix =
        QStringLiteral("another program may hold the device (a vendor tool, a virtual machine's USB "
                       "pass-through, another orvikctl); close it and try again");
    if (!holder.isEmpty())
        fix += QStringLiteral("; %1 is using it").arg(holder);
    // This assigns instead of appending, so it has to follow the holder text: for a device that
    // went away, the holder no longer matters.
    if (problem.contains(QLatin1String("gone")))
        fix = QStringLiteral("the device went away while it was checked; plug it in again");
    return fix;
}

} // namespace

// Lists the interfaces, tries to open each one and reports per interface. A failed open does not
// end the command; it becomes part of that row and of the exit code, so one run shows the state of
// them all.
QCoro::Task<int> doctorCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    FocusedDeviceLayer& layer = ctx.devices();
    std::vector<HidDevicePtr> present;
    try {
        present = co_await layer.platform().getDevices();
    } catch (const std::exception& e) {
        throw failure(QStringLiteral("cannot list HID devices: %1").arg(QString::fromUtf8(e.what())));
    }
    // find() returns the end when the vendor id is not in the list, so this removes the foreign
    // devices and keeps the mouse's.
    std::erase_if(present, [](const HidDevicePtr& d) {
        return std::find(std::begin(kMouseVendorIds), std::end(kMouseVendorIds), d->vendorId()) ==
               std::end(kMouseVendorIds);
    });
    // The configuration interfaces by the index --device takes.
    const auto listed = co_await listInOrder(ctx);
    // Matches by node path, because the two lists are fetched separately. An interface that is not
    // in the configuration list has no index and shows as "-" in text and null in JSON.
    const auto indexOf = [&listed](const HidDevice& device) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (nodeOf(listed[i]) == device.nodePath())
                return i;
        return std::nullopt;
    };

    Json interfaces = Json::array();
    int openable = 0;
    for (const HidDevicePtr& device : present) {
        // An interface that reports no collections counts as having none and is listed as an other
        // interface.
        const auto collections = device->collections().value_or(std::vector<HidCollection>{});
        const bool config = std::any_of(collections.begin(), collections.end(), [](const HidCollection& c) {
            return c.usagePage == kConfigUsagePage && c.usage == kConfigUsage;
        });
        const auto index = indexOf(*device);
        // The holder is looked up whatever the open gives, so an interface that opens fine can
        // still be shown as in use.
        const auto holder = DeviceLock(DeviceLock::keyFor(*device)).holder();
        const QString heldBy = holder ? DeviceLock::describe(*holder) : QString();
        QString problem;
        // The error is kept as text and handled after the try block; an empty text stands for
        // success from here on.
        try {
            co_await device->open();
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
        const bool ok = problem.isEmpty();
        const QString fix = ok ? QString() : explain(*device, problem, heldBy);
        openable += ok ? 1 : 0;
        interfaces.push_back(Json{{"index", index ? Json(*index) : Json(nullptr)},
                                  {"node", device->nodePath().toStdString()},
                                  {"vendorId", jsonId(device->vendorId()).toStdString()},
                                  {"productId", jsonId(device->productId()).toStdString()},
                                  {"productName", device->productName().value_or(QString()).toStdString()},
                                  {"configInterface", config},
                                  {"inUseBy", heldBy.isEmpty() ? Json(nullptr) : Json(heldBy.toStdString())},
                                  {"ok", ok},
                                  {"problem", problem.toStdString()},
                                  {"fix", fix.toStdString()}});
        // The JSON form is one document printed after the loop, so no line may go out here.
        if (json)
            continue;
        ctx.out << (index ? QStringLiteral("--device %1").arg(*index) : QStringLiteral("-")) << "  "
                << printable(device->productName().value_or(QStringLiteral("(no name)"))) << "  "
                << idText(device->vendorId(), device->productId()) << "  " << printable(device->nodePath())
                << "  " << (config ? "configuration interface" : "other interface") << "  "
                << (ok ? QStringLiteral("ok") : QStringLiteral("cannot open: ") + printable(problem)) << '\n';
        if (!heldBy.isEmpty())
            ctx.out << "    in use by " << printable(heldBy) << '\n';
        if (!ok)
            ctx.out << "    fix: " << printable(fix) << '\n';
    }

    const int total = static_cast<int>(present.size());
    if (json) {
        ctx.out << QString::fromStdString(Json{{"interfaces", std::move(interfaces)}}.dump()) << '\n';
    } else {
        if (total == 0)
            ctx.out << "no interface of the vendor ids a8a4, a8a5 or 3837 is present: plug the mouse or its "
                       "receiver in "
                       "(lsusb lists it)\n";
        else
            ctx.out << openable << " of " << total << " interfaces can be opened\n";
    }
    // No interface at all is a failure too, although 0 of 0 would compare equal. With three
    // present and two opened the result is kFailure.
    co_return total > 0 && openable == total ? kSuccess : kFailure;
}

} // namespace orvik::ctl
