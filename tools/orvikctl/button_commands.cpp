// The button commands: an action assigned to one slot, and the default actions back, through the
// buttons tab's rules (state/button_rules.h) and the one write rule.

#include "arguments.h"
#include "command_steps.h"
#include "commands.h"
#include "session.h"
#include "text_output.h"

#include "data/action_codes.h"
#include "state/button_rules.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"

#include <algorithm>
#include <iterator>

namespace orvik::ctl {

namespace {

// A slot number as the command line gives it; bad usage outside 0 to 5.
int parseSlot(const QString& text) {
    // Text that is no integer and a number out of range get the same message, which shows the word
    // as typed.
    const auto slot = parseInteger(text);
    if (!slot || *slot < 0 || *slot > 5)
        throw badUsage(QStringLiteral("SLOT must be 0 to 5, not %1").arg(printable(text)));
    return *slot;
}

// The type bytes of the action table; the mouse does nothing the window can name for any other.
bool isActionTableType(int type) {
    // These must stay in step with the types named in the bad usage text of buttonSetCommand and
    // in the help of button set.
    static constexpr ActionType kTypes[] = {ActionType::KeyboardKey,   ActionType::MouseButton,
                                            ActionType::MouseFunction, ActionType::ConsumerKey,
                                            ActionType::MacroKey,      ActionType::DpiFunction};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [type](ActionType t) { return toByte(t) == type; });
}

} // namespace

// Resolves the action twice. The first time is before connecting, with an empty macro list, so a
// mistyped name is refused without waiting for a mouse; the second time uses the macros of the
// connected device context, and that result is written.
QCoro::Task<int> buttonSetCommand(CommandContext& ctx) {
    const int slot = parseSlot(ctx.takeArgument(QStringLiteral("SLOT")));
    // The remaining words all become the action's name, so a stray option has to be refused before
    // they are joined.
    for (const QString& a : ctx.args)
        if (a.startsWith(QLatin1String("--")))
            throw unexpectedArgument(a);
    // Joining lets a name be typed without quotes: the words Ctrl, + and C become "Ctrl + C".
    const QString actionText = ctx.args.join(QLatin1Char(' '));
    ctx.args.clear();
    // The message is looked up in English, whatever --lang says.
    if (slot == kLeftButtonSlot)
        throw failure(ctx.english()(QStringLiteral("leftBtnNoChange")));
    if (actionText.trimmed().isEmpty())
        throw badUsage(QStringLiteral("missing ACTION"));
    const Translator english = ctx.english();
    const Translator t = ctx.translator();
    const auto typed = resolveAction(actionText, english, t, {});
    if (!typed)
        throw badUsage(
            QStringLiteral("no action \"%1\": name an entry of the action picker or give four hex bytes "
                           "(orvikctl button set --help)")
                .arg(printable(actionText)));
    // The type must also be one of the action table, because four hex bytes can name any type.
    if (!isActionTableType(typed->type))
        throw badUsage(
            QStringLiteral("type %1 is not an action type: 10 key, 20 mouse button, 21 mouse function, 30 "
                           "media key, 70 macro, f0 DPI function")
                .arg(hexByte(typed->type)));

    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    // Must come before the write, which carries the whole button list.
    requireButtonMap(dc);
    const ButtonAction action = *resolveAction(actionText, english, t, dc.macro().macroList());
    // Used just for its outcome, to find out whether the slot exists; the write itself is made by
    // writeAssignment below.
    ButtonAssignment assignment = assignAction(dc.mouseKeys(), slot, action);
    if (assignment.outcome != ButtonAssignment::Outcome::Assigned)
        throw failure(QStringLiteral("the mouse has no button slot %1").arg(slot));
    // The returned mouse is not needed: the call throws if the mouse went away since it was read
    // out.
    connectedMouse(ctx);
    const WriteResult written = co_await writeAssignment(dc, slot, action);
    if (!written.written())
        throw notAcknowledged(
            QStringLiteral("the button write: slot %1 %2 %3 (the active profile keeps what it had)")
                .arg(slot)
                .arg(holdsNotText(written), printable(t(action.keyName))));
    // The codes are printed as button set takes them, for example 20 04 00 00, so the line can
    // serve as input for another call.
    ctx.out << "slot " << slot << ": " << printable(t(action.keyName)) << " ("
            << codesText(action.type, action.code1, action.code2, action.code3) << ")\n";
    co_return kSuccess;
}

// With a slot it resets that button; without one it resets them all. The two paths report failures
// differently, because only a single slot can be refused as missing.
QCoro::Task<int> buttonResetCommand(CommandContext& ctx) {
    std::optional<int> slot;
    // A word that starts with "--" is left in place, so expectNoMoreArgs reports it as an unknown
    // option and not as a bad slot.
    if (!ctx.args.isEmpty() && !ctx.args.first().startsWith(QLatin1String("--")))
        slot = parseSlot(ctx.args.takeFirst());
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    connectedMouse(ctx);
    if (slot) {
        // Needed on this path alone: resetting one button writes the others along with it, while
        // the full reset keeps none of them.
        requireButtonMap(dc);
        const WriteResult written = co_await dc.resetSingleKey(*slot);
        if (written.outcome == WriteResult::Outcome::Refused)
            throw failure(QStringLiteral("the mouse has no button slot %1").arg(*slot));
        // With a read-back the message states that the slot lacks its default action; without one
        // it can only say that it may.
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

} // namespace orvik::ctl
