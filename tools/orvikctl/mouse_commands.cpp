// The commands that read or change a mouse and its stored profiles.

#include "arguments.h"
#include "commands.h"
#include "device_selector.h"
#include "session.h"
#include "stop_signal.h"
#include "text_output.h"

#include "data/action_codes.h"
#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/button_rules.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/macro_library.h"
#include "state/macro_rules.h"
#include "state/macro_store.h"
#include "state/mouse_writes.h"
#include "state/profile_actions.h"
#include "state/profile_manager.h"
#include "state/profile_store.h"
#include "state/stored_list.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <unistd.h>

namespace orvik::ctl {

namespace {

// Keeps the low eight bits and pads to two lowercase digits, so 5 gives "05" and 300 (0x12c) gives
// "2c". The mask also keeps a negative value to two digits: -1 gives "ff".
QString hexByte(int v) {
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0'));
}

// Type first, then the three codes, the same four-byte form that button set accepts as an ACTION:
// 16, 0, 4, 0 gives "10 00 04 00".
QString codesText(int type, int c1, int c2, int c3) {
    return QStringLiteral("%1 %2 %3 %4").arg(hexByte(type), hexByte(c1), hexByte(c2), hexByte(c3));
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A slot number as the command line gives it; bad usage outside 0 to 5.
int parseSlot(const QString& text) {
    // An empty result means the text was no integer, so it has to be tested before the value is
    // read. The range is the six button slots that infoCommand shows.
    const auto slot = parseInteger(text);
    if (!slot || *slot < 0 || *slot > 5)
        throw badUsage(QStringLiteral("SLOT must be 0 to 5, not %1").arg(printable(text)));
    return *slot;
}

// Only the lower bound can be checked here, because the number of stored profiles is not known
// until a store has been read. Callers, or the profile functions they call, must deal with a
// position past the end.
int parseProfilePosition(const QString& text) {
    const auto n = parseInteger(text);
    if (!n || *n < 0)
        throw badUsage(
            QStringLiteral("N must be a profile position (0, 1, ...), not %1").arg(printable(text)));
    return *n;
}

// The product whose stored lists a store command reads: the mouse --device names (or the first
// one present); a name that matches no present mouse is taken as a product name, so the profiles
// of a mouse that is not plugged in can be read too.
QCoro::Task<QString> productForStores(CommandContext& ctx) {
    // A selector that is not a name goes straight to pickMouse and so needs a present mouse. Only
    // a name is first compared with the mice that are plugged in.
    const Selector selector = parseSelector(ctx.options.device);
    if (const auto* name = std::get_if<QString>(&selector)) {
        const auto entries = co_await listInOrder(ctx);
        if (matching(entries, selector).empty())
            co_return *name;
    }
    // Reached for a name too when it matches a present mouse; the product name then comes from the
    // device entry and not from the text the user typed.
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_return entry.productName.value_or(QString());
}

// The profiles stored for a product, read without writing anything; fails when none are stored.
ProfileList storedProfiles(CommandContext& ctx, const QString& product) {
    // The key is looked up in the stored state before any ProfileStore is set up, because
    // initProfiles would start from the built-in profile when nothing is stored and the command
    // would then list profiles nobody saved.
    const QString key = ProfileStore::storageKey(product);
    const KeyValueStore* stored = ctx.storedState();
    if (!stored || !stored->getItem(key))
        throw failure(
            QStringLiteral("no profiles stored for %1 (the window stores them when it first connects to "
                           "the mouse)")
                .arg(printable(product)));
    // Two failures are told apart by what is left under the key after the read. If the item is
    // still there, it was a null or empty text and counts as nothing stored; if it is gone, the
    // reader has set it aside as unreadable.
    if (!readStoredList(ctx.storage(), key)) {
        // The reader sets text it cannot read aside (here only in this run's overlay); a stored
        // null or empty text stays and means nothing is stored.
        if (ctx.storage().getItem(key))
            throw failure(QStringLiteral("no profiles stored for %1").arg(printable(product)));
        throw failure(
            QStringLiteral("the profiles stored for %1 cannot be read (not a JSON list of profiles)")
                .arg(printable(product)));
    }
    // By now the key is known to hold a readable list, so initProfiles loads it instead of
    // starting from the built-in profile.
    ProfileStore store(ctx.storage());
    store.initProfiles(product);
    return store.profiles();
}

// Commands call this once more just before they write, often ignoring the result. The mouse may
// have gone while a coroutine was suspended, and the exception then stops the command before
// anything is sent.
MouseDevicePtr connectedMouse(CommandContext& ctx) {
    MouseDevicePtr mouse = ctx.deviceContext().connectedMouse();
    if (!mouse)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    return mouse;
}

// A configuration write is built by changing a few members of the one read from the mouse. Without
// that read there is no base for the other members, so the command has to stop here.
void requireConfiguration(const DeviceContext& dc) {
    if (!dc.mouseConfigRead())
        throw failure(QStringLiteral("the mouse did not answer the configuration read; nothing was written"));
}

// Every write of the button list carries all the buttons: one not read would be reset.
void requireButtonMap(const DeviceContext& dc) {
    // Call this before any write that changes a single button, and before a macro delete, which
    // rewrites the buttons as well.
    if (!dc.mouseKeysRead())
        throw failure(
            QStringLiteral("the mouse did not answer the button map read; nothing was written (writing "
                           "would reset the other buttons)"));
}

// The type bytes of the action table; the mouse does nothing the window can name for any other.
bool isActionTableType(int type) {
    // A type added to the action table must be added here too, or button set rejects its hex form.
    // The list of types in that command's error text has to follow as well.
    static constexpr ActionType kTypes[] = {ActionType::KeyboardKey,   ActionType::MouseButton,
                                            ActionType::MouseFunction, ActionType::ConsumerKey,
                                            ActionType::MacroKey,      ActionType::DpiFunction};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [type](ActionType t) { return toByte(t) == type; });
}

// The notifications by the names the window's users know them by.
QString notificationName(const std::string& internal) {
    static const std::pair<const char*, const char*> kNames[] = {{"statu", "dpi"},
                                                                 {"mouse_light", "light"},
                                                                 {"battery", "battery"},
                                                                 {"mouse_status", "status"},
                                                                 {"match", "match"}};
    // A name that is not in the table is returned unchanged, so a new kind of notification still
    // shows up in watch under its internal name.
    for (const auto& [from, to] : kNames)
        if (internal == from)
            return QString::fromLatin1(to);
    return QString::fromStdString(internal);
}

// The two-character marker keeps the columns in line: position 2 gives "* 2  Name" when the
// profile is active and "  2  Name" when it is not. The number is the N that the other profile
// commands take.
QString profileRow(const Profile& p, std::size_t i, const Translator& t) {
    return QStringLiteral("%1%2  %3").arg(p.active() ? "* " : "  ").arg(i).arg(printable(t(q(p.name()))));
}

// One line from the terminal, without holding up the event loop.
QCoro::Task<QString> readAnswer() {
    // The notifier lives in the coroutine frame, so it watches standard input only while an answer
    // is awaited.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    while (!line.contains('\n')) {
        // Suspends until input is ready, so the read below does not block and the event loop keeps
        // serving the device in the meantime.
        co_await qCoro(&notifier, &QSocketNotifier::activated);
        char buf[256];
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero is end of input and a negative value is an error; both end the wait.
        if (n <= 0)
            break;
        line.append(buf, n);
    }
    // Anything after the first newline is dropped. If input ended without a newline, indexOf gives
    // -1 and left(-1) is empty, so a cut-off "y" reads as no answer and the confirmation is
    // declined.
    co_return QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
}

} // namespace

// Connects first, copies what the device context read into locals, and then prints the same data
// as one JSON line or as aligned text. Parts the mouse did not answer do not fail the command;
// they are shown as null or "not read".
QCoro::Task<int> infoCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    const Translator t = ctx.translator();
    // The list is a copy, so cutting it to the six slots that parseSlot accepts leaves the
    // context's own button map as it was.
    KeyList keys = dc.mouseKeys();
    if (keys.size() > 6)
        keys.resize(6);
    const std::optional<MouseConfig> config = dc.mouseConfigInfo();
    const ProfileList profiles = dc.profile().profiles();
    // These flags separate an unanswered read from a real value. Without them a battery level that
    // was never read would be printed as if the mouse had reported it.
    const bool keysRead = dc.mouseKeysRead();
    const bool batteryRead = dc.batteryRead();

    if (json) {
        Json j;
        j["productName"] = dc.deviceName().toStdString();
        j["connectMode"] = dc.connectMode().toStdString();
        j["connectModeText"] = connectModeLabel(dc.connectMode(), t).toStdString();
        j["firmware"] = dc.deviceVersion().toStdString();
        // null stands for a read that got no answer, so a script can tell it from a battery at 0
        // or a mouse that is not charging.
        j["battery"] = batteryRead ? Json(dc.battery()) : Json(nullptr);
        j["charging"] = batteryRead ? Json(dc.chargeFlag() != 0) : Json(nullptr);
        // The same rule holds for the buttons: null when the map was not read, an array when it
        // was.
        Json buttons = keysRead ? Json::array() : Json(nullptr);
        if (keysRead)
            for (const auto& k : keys)
                buttons.push_back(Json{{"slot", k.index()},
                                       {"name", t(q(k.keyName())).toStdString()},
                                       {"type", k.type()},
                                       {"code1", k.code1()},
                                       {"code2", k.code2()},
                                       {"code3", k.code3()}});
        j["buttons"] = std::move(buttons);
        j["config"] = config ? config->json() : Json(nullptr);
        Json list = Json::array();
        for (const auto& p : profiles)
            list.push_back(Json{{"name", t(q(p.name())).toStdString()}, {"active", p.active()}});
        j["profiles"] = std::move(list);
        ctx.out << QString::fromStdString(j.dump()) << '\n';
        co_return kSuccess;
    }

    const QString notRead = QStringLiteral("not read");
    QTextStream& out = ctx.out;
    out << printable(dc.deviceName()) << '\n';
    // The rows are collected before printing because alignedRows needs all of them to work out the
    // column widths.
    std::vector<QStringList> head{
        {QStringLiteral("  firmware"), printable(dc.deviceVersion())},
        {QStringLiteral("  battery"),
         batteryRead
             ? QStringLiteral("%1%").arg(dc.battery()) +
                   (dc.chargeFlag() != 0 ? QStringLiteral(", ") + t(QStringLiteral("charging")) : QString())
             : notRead},
        {QStringLiteral("  connection"), connectModeLabel(dc.connectMode(), t)},
    };
    for (const QString& line : alignedRows(head))
        out << line << '\n';
    if (keysRead) {
        out << "buttons\n";
        std::vector<QStringList> rows;
        for (const auto& k : keys)
            rows.push_back({QStringLiteral("  %1").arg(k.index()), printable(t(q(k.keyName()))),
                            codesText(k.type(), k.code1(), k.code2(), k.code3())});
        for (const QString& line : alignedRows(rows))
            out << line << '\n';
    } else {
        // Padded by hand, since no table is built in this branch: 7 letters and 8 spaces make 15
        // characters, the same as "configuration" with its 2 spaces, so both "not read" texts
        // start in one column.
        out << "buttons        " << notRead << '\n';
    }
    if (config) {
        out << "configuration\n";
        std::vector<QStringList> rows;
        // The members come from the configuration's JSON form, so a new member shows up here
        // without a change to this loop.
        for (const auto& [member, value] : config->json().items())
            rows.push_back({QStringLiteral("  ") + QString::fromStdString(member), q(value.dump())});
        for (const QString& line : alignedRows(rows))
            out << line << '\n';
    } else {
        out << "configuration  " << notRead << '\n';
    }
    out << "profiles\n";
    for (std::size_t i = 0; i < profiles.size(); ++i)
        out << profileRow(profiles[i], i, t) << '\n';
    co_return kSuccess;
}

// Prints one field or the whole configuration. The field name is checked before the mouse is
// opened, so a misspelt name is reported as bad usage even when no mouse is plugged in.
QCoro::Task<int> configGetCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    std::optional<std::string> field;
    // An argument that starts with a dash is left in place, so expectNoMoreArgs deals with it as a
    // stray option and it is not taken for a field name.
    if (!ctx.args.isEmpty() && !ctx.args.first().startsWith(QLatin1Char('-'))) {
        field = ctx.args.takeFirst().trimmed().toStdString();
        const bool known = std::any_of(std::begin(MouseConfig::kFields), std::end(MouseConfig::kFields),
                                       [&](std::string_view f) { return f == *field; });
        if (!known)
            throw badUsage(QStringLiteral("unknown configuration field %1; fields: %2")
                               .arg(printable(q(*field)), configFieldRanges()));
    }
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    if (!dc.mouseConfigInfo())
        throw failure(QStringLiteral("the mouse did not answer the configuration read"));
    const MouseConfig config = *dc.mouseConfigInfo();
    if (field) {
        // The name is known at this point, but this configuration may still lack the member; null
        // is printed then, and the command succeeds.
        const Json value = config.json().contains(*field) ? config.json()[*field] : Json(nullptr);
        // With a value of 2 for dpi_index, the plain form prints 2 and the JSON form prints
        // {"dpi_index":2}.
        ctx.out << (json ? q(Json{{*field, value}}.dump()) : q(value.dump())) << '\n';
        co_return kSuccess;
    }
    if (json) {
        ctx.out << q(config.json().dump()) << '\n';
        co_return kSuccess;
    }
    std::vector<QStringList> rows;
    for (const auto& [member, value] : config.json().items())
        rows.push_back({q(member), q(value.dump())});
    for (const QString& line : alignedRows(rows))
        ctx.out << line << '\n';
    co_return kSuccess;
}

// Builds the complete new configuration in memory, writes it in one go and reports what was
// stored. The assignments are parsed before connecting, so bad usage is reported without opening
// the mouse.
QCoro::Task<int> configSetCommand(CommandContext& ctx) {
    const std::vector<ConfigAssignment> assignments = parseConfigAssignments(ctx.args);
    // parseConfigAssignments has read the whole list, so nothing may stay behind to be taken for a
    // leftover argument.
    ctx.args.clear();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    requireConfiguration(dc);
    // DPI values take the DPI tab's commit rule (the product's range, steps of 50, the six levels
    // sorted), the other members their ranges.
    std::vector<ConfigAssignment> plain;
    // Both lists keep the order in which the assignments were typed.
    std::vector<ConfigAssignment> dpi;
    for (const auto& a : assignments)
        (isDpiValueField(a.field) ? dpi : plain).push_back(a);
    // The plain members go in first, so the DPI commits below start from a configuration that
    // already has them.
    MouseConfig next = applyConfigAssignments(*dc.mouseConfigInfo(), plain);
    QStringList notes;
    for (const auto& a : dpi) {
        // The fourth character of the field name is the level's digit, counted from 1, while
        // commitDpiValue counts from 0: '3' gives level 2.
        const int level = a.field[3] - '1';
        const DpiCommit commit = commitDpiValue(a.value, dc.mouseDPIInfo(), dpiLevels(next), level);
        next = withDpiCommit(next, commit);
        // A value such as 825 is not a multiple of 50 and cannot be stored as typed. The note
        // tells the user which value took its place.
        if (commit.value != a.value)
            notes << QStringLiteral("%1=%2 stored as %3 (the product's DPI range, in steps of 50)")
                         .arg(q(a.field))
                         .arg(a.value)
                         .arg(commit.value);
    }
    // The comparison is with the levels the mouse had before, so no note appears when the
    // assignments leave the list unchanged. The selected level is named as well, because sorting
    // can move levels to other positions.
    if (!dpi.empty() && dpiLevels(next) != dpiLevels(*dc.mouseConfigInfo()))
        notes << QStringLiteral("DPI levels now %1, level %2 selected")
                     .arg([&] {
                         QStringList v;
                         for (int x : dpiLevels(next))
                             v << QString::number(x);
                         return v.join(QLatin1Char(' '));
                     }())
                     .arg(next.get("dpi_index"));
    connectedMouse(ctx);
    // The callback ignores the configuration it is given and returns the finished one. It captures
    // next by value, so it does not depend on later changes to the local variable.
    const auto change = [next](const MouseConfig&) { return std::optional<MouseConfig>(next); };
    const WriteResult written = co_await writeConfiguration(dc, write_control::kConfiguration, change);
    if (!written.written())
        throw notAcknowledged(QStringLiteral("the configuration write: it %1 the new values (the active "
                                             "profile keeps what it had)")
                                  .arg(holdsNotText(written)));
    // This line repeats the values as typed, for all assignments; where the stored value differs,
    // the notes printed after it say so.
    QStringList done;
    for (const auto& a : assignments)
        done << QStringLiteral("%1=%2").arg(q(a.field)).arg(a.value);
    ctx.out << "set " << done.join(QLatin1Char(' ')) << '\n';
    for (const QString& note : notes)
        ctx.out << note << '\n';
    co_return kSuccess;
}

// Checks slot, action text and action type before connecting, then resolves the action again with
// the mouse's macro library and writes the one slot. Nothing is sent to the mouse until all checks
// have passed.
QCoro::Task<int> buttonSetCommand(CommandContext& ctx) {
    const int slot = parseSlot(ctx.takeArgument(QStringLiteral("SLOT")));
    // The remaining arguments are the words of the action. Only those with two dashes are rejected
    // as options, so a single "-" can still be part of an action.
    for (const QString& a : ctx.args)
        if (a.startsWith(QLatin1String("--")))
            throw unexpectedArgument(a);
    // Joining with spaces makes 10 00 04 00 typed as four arguments the same as one quoted
    // argument.
    const QString actionText = ctx.args.join(QLatin1Char(' '));
    ctx.args.clear();
    // The left button may not be changed, and this is settled before the action text is even
    // looked at.
    if (slot == kLeftButtonSlot)
        throw failure(ctx.english()(QStringLiteral("leftBtnNoChange")));
    if (actionText.trimmed().isEmpty())
        throw badUsage(QStringLiteral("missing ACTION"));
    const Translator english = ctx.english();
    const Translator t = ctx.translator();
    // Macros are known only after connecting, so this first pass runs with an empty library and
    // serves to reject text that names no action.
    const auto typed = resolveAction(actionText, english, t, {});
    if (!typed)
        throw badUsage(
            QStringLiteral("no action \"%1\": name an entry of the action picker or give four hex bytes "
                           "(orvikctl button set --help)")
                .arg(printable(actionText)));
    // Four hex bytes can carry a type the action table does not have: "40 00 00 00" resolves to
    // type 40, which is not in the list, and is refused here before a mouse is opened.
    if (!isActionTableType(typed->type))
        throw badUsage(
            QStringLiteral("type %1 is not an action type: 10 key, 20 mouse button, 21 mouse function, 30 "
                           "media key, 70 macro, f0 DPI function")
                .arg(hexByte(typed->type)));

    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    requireButtonMap(dc);
    // The second pass has the macro library of the connected mouse, and its result is the action
    // that is written and printed.
    const ButtonAction action = *resolveAction(actionText, english, t, dc.macro().macroList());
    // Only the outcome is used. It shows whether the button map has this slot before anything is
    // sent; the write itself is done by writeAssignment.
    ButtonAssignment assignment = assignAction(dc.mouseKeys(), slot, action);
    if (assignment.outcome != ButtonAssignment::Outcome::Assigned)
        throw failure(QStringLiteral("the mouse has no button slot %1").arg(slot));
    connectedMouse(ctx);
    const WriteResult written = co_await writeAssignment(dc, slot, action);
    if (!written.written())
        throw notAcknowledged(
            QStringLiteral("the button write: slot %1 %2 %3 (the active profile keeps what it had)")
                .arg(slot)
                .arg(holdsNotText(written), printable(t(action.keyName))));
    ctx.out << "slot " << slot << ": " << printable(t(action.keyName)) << " ("
            << codesText(action.type, action.code1, action.code2, action.code3) << ")\n";
    co_return kSuccess;
}

// Resets one slot when a number is given and all buttons otherwise. The number is optional, so an
// option in first place is left for expectNoMoreArgs to judge.
QCoro::Task<int> buttonResetCommand(CommandContext& ctx) {
    std::optional<int> slot;
    if (!ctx.args.isEmpty() && !ctx.args.first().startsWith(QLatin1String("--")))
        slot = parseSlot(ctx.args.takeFirst());
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    connectedMouse(ctx);
    if (slot) {
        // Needed only for a single slot, whose write also carries the other buttons. A reset of
        // all buttons replaces the whole map, so an unread one loses nothing.
        requireButtonMap(dc);
        const WriteResult written = co_await dc.resetSingleKey(*slot);
        // A refusal means the slot does not exist, so it is a plain failure and must be handled
        // before the general test for an unacknowledged write.
        if (written.outcome == WriteResult::Outcome::Refused)
            throw failure(QStringLiteral("the mouse has no button slot %1").arg(*slot));
        // The wording depends on whether the buttons were read back: after a read-back the slot is
        // known not to have its default, without one that is only possible.
        if (!written.written())
            throw notAcknowledged(QStringLiteral("the button write: slot %1 %2 its default action")
                                      .arg(*slot)
                                      .arg(written.readBack ? QStringLiteral("does not have")
                                                            : QStringLiteral("may not have")));
        ctx.out << "slot " << *slot << " has its default action\n";
    } else {
        if (!(co_await dc.resetAllMouseKeys()).written())
            throw notAcknowledged(
                QStringLiteral("the button reset: its buttons may not have their default actions"));
        ctx.out << "every button has its default action\n";
    }
    co_return kSuccess;
}

// Reads the stored list without connecting to the mouse, which is why it also works for a product
// that is not plugged in.
QCoro::Task<int> profileListCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const ProfileList profiles = storedProfiles(ctx, product);
    const Translator t = ctx.translator();
    if (json) {
        Json list = Json::array();
        for (const auto& p : profiles)
            list.push_back(Json{{"name", t(q(p.name())).toStdString()}, {"active", p.active()}});
        ctx.out << QString::fromStdString(list.dump()) << '\n';
    } else {
        for (std::size_t i = 0; i < profiles.size(); ++i)
            ctx.out << profileRow(profiles[i], i, t) << '\n';
    }
    co_return kSuccess;
}

// activateProfile does the work and reports an outcome; this command turns each outcome into
// output or an exception. A range check is not needed here, since a position without a profile
// comes back as NoSuchProfile.
QCoro::Task<int> profileActivateCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    const ProfileActivation activation = co_await activateProfile(ctx.deviceContext(), n);
    // The name is looked up only when a branch asks for it. The branches for a missing profile and
    // a missing mouse do not call it, so they never touch activation.profile.
    const auto name = [&] { return printable(ctx.translator()(q(activation.profile->name()))); };
    switch (activation.outcome) {
    case ProfileActivation::Outcome::NoSuchProfile:
        throw failure(
            QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(activation.stored));
    case ProfileActivation::Outcome::Unwritable:
        throw failure(
            QStringLiteral("profile %1 (%2) cannot be loaded into the mouse: %3; nothing was written")
                .arg(n)
                .arg(name(), activation.reason));
    // Nothing had to be written, and this counts as success, so a script may activate the same
    // profile repeatedly.
    case ProfileActivation::Outcome::AlreadyActive:
        ctx.out << "profile " << n << " (" << name() << ") is already active\n";
        co_return kSuccess;
    case ProfileActivation::Outcome::NoMouse:
        throw failure(QStringLiteral("no device found: the mouse went away"));
    // Both outcomes are reported as a load that may have stopped half way. The stored active
    // profile has not moved, so activating the profile again is a full retry.
    case ProfileActivation::Outcome::Busy:
    case ProfileActivation::Outcome::NotAcknowledged:
        throw notAcknowledged(
            QStringLiteral("loading profile %1 (%2): its buttons and configuration may be partly "
                           "written (the active profile stays the one it was)")
                .arg(n)
                .arg(name()));
    // The only outcome that leaves the switch; the others return or throw.
    case ProfileActivation::Outcome::Activated:
        break;
    }
    ctx.out << "profile " << n << " (" << name() << ") is active\n";
    co_return kSuccess;
}

// Works from the stored profiles, so the mouse need not be plugged in when --device gives its
// product name.
QCoro::Task<int> profileExportCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString file = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const ProfileList profiles = storedProfiles(ctx, product);
    // Positions count from 0, so with 3 stored profiles 2 is the last valid one and 3 fails here.
    // The check must come before the list is indexed below.
    if (n >= static_cast<int>(profiles.size()))
        throw failure(
            QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(profiles.size()));
    // The product name travels with the profile data, so the exported document says which model
    // the profile belongs to.
    Json document = Json::object();
    document["deviceModel"] = product.toStdString();
    document["profileData"] = profiles[static_cast<std::size_t>(n)].json();
    const std::string text = document.dump();
    // With "-" the output is the JSON text alone, without a newline or the "exported" message, so
    // that it can be piped into another program.
    if (file == QLatin1String("-")) {
        ctx.out << QString::fromStdString(text);
        co_return kSuccess;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If any step
    // fails, an existing file of that name keeps its old content.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !out.commit())
        throw failure(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    ctx.out << "profile " << n << " ("
            << printable(ctx.translator()(q(profiles[static_cast<std::size_t>(n)].name())))
            << ") exported to " << printable(file) << '\n';
    co_return kSuccess;
}

namespace {

// The store of a product with its profiles loaded, for the commands that change them.
struct ProductProfiles {
    // The name the store was initialised with; profile import needs it again beside the store.
    QString product;
    std::unique_ptr<ProfileStore> store;
};

// A mouse that is plugged in starts from the built-in profile when nothing is stored yet, as the
// window does; a product named without its mouse must have stored profiles.
QCoro::Task<ProductProfiles> productProfiles(CommandContext& ctx) {
    ProductProfiles out;
    const Selector selector = parseSelector(ctx.options.device);
    // Stays true for a selector that is not a name, because productForStores then picks a mouse
    // that is present or fails.
    bool present = true;
    if (std::holds_alternative<QString>(selector)) {
        const auto entries = co_await listInOrder(ctx);
        present = !matching(entries, selector).empty();
    }
    out.product = co_await productForStores(ctx);
    // Called only for its exception; the list it returns is dropped. It has to run before
    // initProfiles below, which would otherwise give an absent product the built-in profile.
    if (!present)
        storedProfiles(ctx, out.product);
    out.store = std::make_unique<ProfileStore>(ctx.storage());
    out.store->initProfiles(out.product);
    co_return out;
}

// A refusal of the profile rules, in the words the sidebar shows.
CommandError refusedBy(CommandContext& ctx, const profiles::Refusal& why) {
    // Title and description are translated separately and joined as "title: description"; without
    // a description the title stands alone.
    const Translator t = ctx.translator();
    QString line = t(why.title);
    if (!why.description.isEmpty())
        line += QStringLiteral(": ") + t(why.description);
    return failure(line);
}

// Returns the first active position, or 0 when no profile is marked active. The caller therefore
// always gets a number, but 0 alone does not prove that the first profile is active.
int activePosition(const ProfileList& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].active())
            return static_cast<int>(i);
    return 0;
}

} // namespace

// The new profile starts as a copy of the active one. The rules about names and limits are left to
// profiles::create, which returns a refusal, or nothing when the profile was created.
QCoro::Task<int> profileCreateCommand(CommandContext& ctx) {
    const QString name = ctx.takeArgument(QStringLiteral("NAME"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    const int source = activePosition(p.store->profiles());
    if (const auto why = profiles::create(*p.store, name, source))
        throw refusedBy(ctx, *why);
    // The new profile is the last in the list, so its position is the new size minus one: with 3
    // profiles after the call it is 2.
    ctx.out << "profile " << p.store->profiles().size() - 1 << " (" << printable(name)
            << ") created as a copy of profile " << source << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileImportCommand(CommandContext& ctx) {
    const QString path = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1: %2").arg(printable(path), file.errorString()));
    // Reads at most one byte more than the limit. A file that is too large then arrives as limit +
    // 1 bytes, which import can recognise, and the rest of it is never loaded.
    const profiles::Imported done =
        profiles::import(*p.store, file.read(profiles::kMaxImportBytes + 1), p.product);
    if (done.refusal)
        throw refusedBy(ctx, *done.refusal);
    // The name comes from the import result, because the user gave only a file name.
    ctx.out << "profile " << p.store->profiles().size() - 1 << " (" << printable(done.name)
            << ") imported from " << printable(path) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileRenameCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString name = ctx.takeArgument(QStringLiteral("NAME"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // An N past the end is not caught by parseProfilePosition, so it goes to the rename rules
    // together with the new name.
    if (const auto why = profiles::rename(*p.store, n, name))
        throw refusedBy(ctx, *why);
    ctx.out << "profile " << n << " is now " << printable(name) << '\n';
    co_return kSuccess;
}

// Refuses the active profile, asks for confirmation unless --yes is given, and only then removes
// the profile from the store. The mouse itself is not written.
QCoro::Task<int> profileDeleteCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // A copy taken before the removal. The last message needs the profile's name, which the store
    // no longer has by then.
    const ProfileList list = p.store->profiles();
    const int active = activePosition(list);
    // The refusals first, so a confirmation is only asked for a delete that can happen.
    if (n == active && n < static_cast<int>(list.size()))
        throw refusedBy(ctx, profiles::Refusal{QStringLiteral("noAllowDel"), {}});
    // Position 0 and positions past the end get no question. They go straight to profiles::remove,
    // and a refusal from there is reported below.
    if (!yes && n > 0 && n < static_cast<int>(list.size())) {
        // Without a terminal there is nobody to answer, so a script has to pass --yes; piped input
        // is not accepted as an answer.
        if (!::isatty(STDIN_FILENO))
            throw failure(
                QStringLiteral("not deleting without confirmation: standard input is not a terminal "
                               "(pass --yes)"));
        const Translator t = ctx.translator();
        // The question goes to the error stream, which keeps the normal output free for results.
        ctx.err << t(QStringLiteral("sureDelPre")) << printable(q(list[static_cast<std::size_t>(n)].name()))
                << t(QStringLiteral("sureDelAfter")) << " [y/N] ";
        // The prompt has no newline and the stream is buffered, so without the flush the user
        // would face an empty line while the command waits.
        ctx.err.flush();
        const QString answer = (co_await readAnswer()).toLower();
        // Only "y" and "yes" go on, in upper or lower case. An empty line or the end of input
        // cancels.
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw failure(QStringLiteral("cancelled; nothing was changed"));
    }
    const profiles::Deleted done = profiles::remove(*p.store, n, active);
    if (done.refusal)
        throw refusedBy(ctx, *done.refusal);
    ctx.out << "profile " << n << " (" << printable(q(list[static_cast<std::size_t>(n)].name()))
            << ") deleted\n";
    co_return kSuccess;
}

// Reads and checks the whole file before it looks for a mouse, then uploads the library in one
// call. It works on the device directly and not through the device context, so it does not change
// the stored library.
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
    // ok() was tested above, so a value is there. It is moved out because input is not used again.
    const Json parsed = std::move(*input.value);
    const auto faults = checkMacroLibrary(parsed);
    if (!faults.empty()) {
        // Only the first fault is described and the rest are counted: with 3 faults the line ends
        // in "(and 2 more); nothing was written".
        QString line =
            QStringLiteral("%1: %2").arg(printable(path), printable(q(describeMacroFault(faults.front()))));
        if (faults.size() > 1)
            line += QStringLiteral(" (and %1 more); nothing was written").arg(faults.size() - 1);
        else
            line += QStringLiteral("; nothing was written");
        throw failure(line);
    }
    // The list is built only after the check has passed, since each Macro is constructed from an
    // element that is taken to be well formed.
    MacroList library;
    for (const auto& m : parsed)
        library.emplace_back(m);

    const HidDeviceEntry entry = co_await pickMouse(ctx);
    // The lock comes before the open, and both before the device is created, so the upload runs
    // while this command holds the mouse.
    co_await lockMouse(ctx, entry);
    co_await openMouse(ctx, entry);
    MouseDevicePtr mouse = co_await openMouseDevice(ctx.devices().transport(), kConfigInterfaceFilters,
                                                    entry.productName.value_or(QString()));
    if (!mouse)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    bool acknowledged = false;
    // A protocol error is reported as a plain failure with its own text. A false result is a
    // different case: the upload ran without being confirmed, so the macro area may be half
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

namespace {

// Indexed by the macro's type number, so the order must not change. The null at index 1 keeps the
// later names in their places.
const char* const kMacroTypeNames[] = {"cyclicRepetition", nullptr, "cycleWhileHolding",
                                       "loopOtherKeysPressed", "loopSameKeysPressed"};

// Type 0 gives the text for cyclicRepetition and type 4 the one for loopSameKeysPressed; 1, 5 and
// -1 all give "no type". The range test must come first, as it guards the array access after it.
QString macroTypeName(int type, const Translator& english) {
    if (type < 0 || type >= static_cast<int>(std::size(kMacroTypeNames)) || !kMacroTypeNames[type])
        return QStringLiteral("no type");
    return english(QString::fromLatin1(kMacroTypeNames[type]));
}

// The library stored for a product, read without writing anything; empty when none is stored.
MacroList storedMacros(CommandContext& ctx, const QString& product) {
    // As with the profiles, the key is looked up before a store is set up. Here a missing library
    // is no error, because a product may simply have no macros.
    const KeyValueStore* stored = ctx.storedState();
    if (!stored || !stored->getItem(MacroStore::storageKey(product)))
        return {};
    MacroStore store(ctx.storage());
    store.initMacro(product);
    return store.macroList();
}

// Counts the actions of type 1 and 3 and skips the rest; each comparison adds 0 or 1. Actions with
// types 1, 2, 3, 2 give 2 events.
std::size_t eventCount(const Macro& m) {
    std::size_t n = 0;
    for (const auto& a : m.actions())
        n += a.type() == 1 || a.type() == 3;
    return n;
}

} // namespace

// Lists the stored library, not the macro area of the mouse, so a library sent with macro write
// does not appear here. The byte count is worked out from the same stored list.
QCoro::Task<int> macroListCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const MacroList library = storedMacros(ctx, product);
    const macros::BankUse bank = macros::bankUse(library);
    const Translator english = ctx.english();
    if (json) {
        Json list = Json::array();
        // The position printed here is the N that macro delete expects.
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
    ctx.out << library.size() << " of " << macros::kMaxMacros << " macros; macro area "
            << macros::bankUseText(bank) << '\n';
    co_return kSuccess;
}

// Needs a connected mouse, unlike profile delete, because the macro table and the buttons that use
// it are written to the device.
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
    // Checked before the question is asked and before the library is indexed for the name.
    if (*n >= static_cast<int>(library.size()))
        throw failure(
            QStringLiteral("no macro %1: %2 stored (orvikctl macro list)").arg(*n).arg(library.size()));
    // The buttons are rewritten with the library: one not read would be reset.
    requireButtonMap(dc);
    // Taken now for both the question and the final message, which is printed after the macro has
    // gone.
    const QString name = printable(q(library[static_cast<std::size_t>(*n)].name()));
    if (!yes) {
        if (!::isatty(STDIN_FILENO))
            throw failure(QStringLiteral(
                "not deleting without confirmation: standard input is not a terminal (pass --yes)"));
        ctx.err << "delete macro " << *n << " (" << name << ")? [y/N] ";
        ctx.err.flush();
        const QString answer = (co_await readAnswer()).toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw failure(QStringLiteral("cancelled; nothing was changed"));
    }
    connectedMouse(ctx);
    // deleteMacro prepares the change and hands back the write as a task in done.written. A
    // remaining library that cannot be written is refused with faults, and that is reported before
    // the task is awaited.
    macros::Change done = macros::deleteMacro(dc, *n);
    if (done.refusal == macros::Refusal::Unwritable && !done.faults.empty())
        throw failure(
            QStringLiteral("not deleting macro %1: what is left of the library cannot be written (%2)")
                .arg(*n)
                .arg(printable(q(describeMacroFault(done.faults.front())))));
    // The task is awaited only if there is one; a change without a task counts as not
    // acknowledged. It is moved because awaiting uses it up, while the counts in done stay
    // readable.
    const bool acknowledged = done.written && (co_await std::move(*done.written)).written();
    // Every stored profile of the product follows, not only the active one.
    const int rebound = done.deletion.reset;
    // Macros after the deleted one move up a place, so the buttons bound to them need the new
    // number: deleting macro 1 of 3 turns macro 2 into macro 1.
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

// The mouse is picked before the question so that the prompt can name it, but it is locked and
// opened only after the answer. A prompt left waiting therefore does not hold the mouse.
QCoro::Task<int> restoreFactoryCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    ctx.expectNoMoreArgs();
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    const QString name = printable(entry.productName.value_or(entry.address));
    if (!yes) {
        if (!::isatty(STDIN_FILENO))
            throw failure(
                QStringLiteral("not restoring factory settings without confirmation: standard input is not a "
                               "terminal (pass --yes)"));
        ctx.err << name << ": " << ctx.english()(QStringLiteral("resetConfirm")) << " [y/N] ";
        ctx.err.flush();
        const QString answer = (co_await readAnswer()).toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw failure(QStringLiteral("cancelled; nothing was changed"));
    }
    co_await lockMouse(ctx, entry);
    co_await openMouse(ctx, entry);
    // Uses the entry that was confirmed above instead of choosing again, so the reset goes to the
    // mouse named in the prompt.
    const bool connected = co_await ctx.deviceContext().connectMouse(kConfigInterfaceFilters,
                                                                     entry.productName.value_or(QString()));
    if (!connected)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    connectedMouse(ctx);
    // The restore sends two frames and success needs both, so after a failure the mouse may hold a
    // mix of old and default settings until the command is run again.
    if (!(co_await ctx.deviceContext().restoreFactorySettings()).written())
        throw notAcknowledged(
            QStringLiteral("the factory restore: of its two frames (configuration, then buttons) one "
                           "or both may not have been taken (run it again)"));
    ctx.out << "factory settings restored on " << name << '\n';
    co_return kSuccess;
}

// Wraps the mouse's notification listeners so that each record is printed, then sleeps until a
// stop signal arrives or the mouse is removed.
QCoro::Task<int> watchCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const HidDeviceEntry entry = co_await connectMouse(ctx);
    MouseDevicePtr mouse = connectedMouse(ctx);
    QTextStream& out = ctx.out;
    // Each notification goes to the device context as in the window, and to a line here first.
    for (auto& listener : mouse->onListeners) {
        // Copied before listener.fb is replaced; the wrapper below calls this copy, so the device
        // context still receives the record.
        auto original = listener.fb;
        const QString name = notificationName(listener.name);
        listener.fb = [original, name, json, &out](const Json& record) {
            if (json) {
                out << QString::fromStdString(
                    Json{{"notification", name.toStdString()}, {"record", record}}.dump());
            } else {
                out << name;
                for (const auto& [member, value] : record.items())
                    out << ' ' << QString::fromStdString(member) << '='
                        << QString::fromStdString(value.dump());
            }
            out << '\n';
            // Flushed after each record, so that a program reading through a pipe sees it at once
            // and not when the buffer fills.
            out.flush();
            if (original)
                original(record);
        };
    }

    // The removal handler below refers to stop and removed, so both must live until it has been
    // taken off the monitor.
    StopSignal stop;
    bool removed = false;
    HidMonitor& monitor = ctx.devices().monitor();
    const QString address = entry.address;
    const int onRemove =
        monitor.on(QStringLiteral("remove"), [&stop, &removed, address](const HidDevicePtr& d) {
            if (d && d->_address && *d->_address == address) {
                removed = true;
                stop.trigger();
            }
        });
    monitor.startMonitoring();
    ctx.err << "watching " << printable(entry.productName.value_or(entry.address)) << " (Ctrl+C ends)\n";
    ctx.err.flush();
    // Both ways of ending arrive here, Ctrl+C and the removal handler's trigger; the removed flag
    // tells them apart afterwards.
    co_await stop.stopped();
    // The handler goes before the monitor stops and before the locals it refers to are destroyed.
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    // Losing the mouse is a failure, while Ctrl+C is the normal end and returns success.
    if (removed)
        throw failure(QStringLiteral("the mouse was disconnected"));
    co_return kSuccess;
}

} // namespace orvik::ctl
