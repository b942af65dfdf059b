// The macro commands: the stored library listed, a macro deleted through the macro tab's rules
// (state/macro_library.h), and a library file written straight to the mouse's macro area.

#include "arguments.h"
#include "command_steps.h"
#include "commands.h"
#include "session.h"
#include "text_output.h"

#include "data/action_codes.h"
#include "protocol/macro_image.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "state/macro_library.h"
#include "state/macro_rules.h"
#include "state/macro_store.h"

#include <QFile>

namespace orvik::ctl {

namespace {

QString macroTypeName(int type, const Translator& english) {
    // The name is passed with its length, so it need not end in a null character. A number that
    // matches no known type gives "no type".
    for (const auto& known : macroTypes)
        if (static_cast<int>(known.type) == type)
            return english(QString::fromLatin1(known.name.data(), static_cast<qsizetype>(known.name.size())));
    return QStringLiteral("no type");
}

// The key and mouse events of a macro; its pauses do not count.
std::size_t eventCount(const Macro& m) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1, so a key, a pause and another key count as 2.
    for (const auto& a : m.actions())
        n += a.type() == macro::kActionKey || a.type() == macro::kActionMouse;
    return n;
}

} // namespace

// Reads, parses and checks the whole file before it picks a mouse, so a bad file never leads to a
// write. The library goes straight to the macro area, without passing through the device context.
QCoro::Task<int> macroWriteCommand(CommandContext& ctx) {
    const QString path = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    JsonInput input = parseJsonInput(bytes);
    if (!input.ok())
        throw failure(
            QStringLiteral("%1 is not JSON: %2").arg(printable(path), QString::fromStdString(input.error)));
    const Json parsed = std::move(*input.value);
    // Has to come before the conversion below, which builds a macro from each element without
    // looking at its form.
    const auto faults = checkMacroLibrary(parsed);
    if (!faults.empty()) {
        // Only the first fault is spelled out and the rest are counted: three faults give the
        // first one and "(and 2 more)".
        QString line =
            QStringLiteral("%1: %2").arg(printable(path), printable(q(describeMacroFault(faults.front()))));
        if (faults.size() > 1)
            line += QStringLiteral(" (and %1 more); nothing was written").arg(faults.size() - 1);
        else
            line += QStringLiteral("; nothing was written");
        throw failure(line);
    }
    MacroList library;
    for (const auto& m : parsed)
        library.emplace_back(m);

    const HidDeviceEntry entry = co_await pickMouse(ctx);
    // The lock is taken before the mouse is opened, so the open and the upload both happen under
    // it.
    co_await lockMouse(ctx, entry);
    co_await openMouse(ctx, entry);
    MouseDevicePtr mouse = co_await openMouseDevice(ctx.devices().transport(), kConfigInterfaceFilters,
                                                    entry.productName.value_or(QString()));
    if (!mouse)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    bool acknowledged = false;
    // An exception and a missing acknowledgement are kept apart: the first carries its own
    // message, while the second means that frames may have gone out and the area may be half
    // written.
    try {
        acknowledged = co_await mouse->setMacro(library);
    } catch (const ProtocolError& e) {
        throw failure(QString::fromUtf8(e.what()));
    }
    if (!acknowledged)
        throw notAcknowledged(
            QStringLiteral("the macro upload: its macro area may now be partly written (write the "
                           "library again)"));
    ctx.out << "wrote " << library.size() << " macros to the macro area of "
            << printable(entry.productName.value_or(entry.address)) << '\n';
    co_return kSuccess;
}

// Lists the library stored for the product, not what the mouse's macro area holds. The position
// shown is the number that macro delete takes.
QCoro::Task<int> macroListCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const MacroList library = storedMacros(ctx, product);
    const macros::BankUse bank = macros::bankUse(library);
    const Translator english = ctx.english();
    if (json) {
        Json list = Json::array();
        for (std::size_t i = 0; i < library.size(); ++i)
            list.push_back(Json{{"position", i},
                                {"name", library[i].name()},
                                {"type", library[i].type()},
                                {"events", eventCount(library[i])}});
        ctx.out << QString::fromStdString(Json{
                       {"macros", std::move(list)},
                       {"bankBytes", bank.bytes},
                       {"bankCapacity",
                        bank.capacity}}.dump())
                << '\n';
        co_return kSuccess;
    }
    for (std::size_t i = 0; i < library.size(); ++i)
        ctx.out << i << "  " << printable(q(library[i].name())) << "  "
                << macroTypeName(library[i].type(), english) << "  " << eventCount(library[i]) << " events\n";
    // Two separate limits are shown here, the number of macros and the bytes they take, since
    // either one can fill up first.
    ctx.out << library.size() << " of " << macros::kMaxMacros << " macros; macro area "
            << macros::bankUseText(bank) << '\n';
    co_return kSuccess;
}

// Deletes by position and rewrites macro table and buttons together. Checks come in the order in
// which their data is available: the form of N first, its range once the library is loaded, then
// the button map, and only then the question to the user.
QCoro::Task<int> macroDeleteCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    const QString nText = ctx.takeArgument(QStringLiteral("N"));
    const auto n = parseInteger(nText);
    if (!n || *n < 0)
        throw badUsage(
            QStringLiteral("N must be a macro position (0, 1, ...), not %1").arg(printable(nText)));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    const MacroList library = dc.macro().macroList();
    // With three macros stored, 0 to 2 pass and 3 is refused; an empty library refuses every
    // position. The cast keeps the comparison signed.
    if (*n >= static_cast<int>(library.size()))
        throw failure(
            QStringLiteral("no macro %1: %2 stored (orvikctl macro list)").arg(*n).arg(library.size()));
    // The buttons are rewritten with the library: one not read would be reset.
    requireButtonMap(dc);
    const QString name = printable(q(library[static_cast<std::size_t>(*n)].name()));
    if (!yes)
        co_await confirm(ctx, QStringLiteral("deleting"),
                         QStringLiteral("delete macro %1 (%2)?").arg(*n).arg(name));
    connectedMouse(ctx);
    // The result carries the refusal, the faults and, if the deletion can go ahead, a pending
    // write that is still to be awaited.
    macros::Change done = macros::deleteMacro(dc, *n);
    if (done.refusal == macros::Refusal::Unwritable && !done.faults.empty())
        throw failure(
            QStringLiteral("not deleting macro %1: what is left of the library cannot be written (%2)")
                .arg(*n)
                .arg(printable(q(describeMacroFault(done.faults.front())))));
    // Without a pending write this is false and nothing is awaited. The task is moved out because
    // awaiting it uses it up.
    const bool acknowledged = done.written && (co_await std::move(*done.written)).written();
    // Every stored profile of the product follows, not only the active one.
    const int rebound = done.deletion.reset;
    // Macros behind the deleted one move up: with 1 gone, 2 becomes 1 and 3 becomes 2, so buttons
    // bound to them need the new number. Buttons bound to the deleted macro are the ones counted
    // as reset.
    const int renumbered = done.deletion.renumbered;
    if (!acknowledged)
        throw notAcknowledged(
            QStringLiteral(
                "deleting macro %1: the mouse's macro table and buttons may be partly written (the "
                "library and the active profile keep what they had)")
                .arg(*n));
    ctx.out << "macro " << *n << " (" << name << ") deleted; " << rebound << " button"
            << (rebound == 1 ? "" : "s") << " back to the default, " << renumbered
            << " moved to the macro's new position; macro area " << macros::bankUseText(done.bank) << '\n';
    co_return kSuccess;
}

} // namespace orvik::ctl
