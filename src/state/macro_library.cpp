#include "state/macro_library.h"

#include "data/action_codes.h"
#include "data/key_codes.h"
#include "protocol/macro_image.h"
#include "state/device_context.h"
#include "state/state_log.h"

#include <QLocale>

#include <algorithm>

namespace orvik::macros {

namespace {

std::optional<int> usageOf(const std::string& webCode) {
    return usageForWebCode(std::string_view(webCode));
}

// Every library that reaches the mouse passes here: the bank it must fit, then the check macro
// write applies, so that a pause too long for its record is refused instead of wrapping.
Edit checked(MacroList library) {
    Edit e;
    e.bank = bankUse(library);
    if (!e.bank.fits()) {
        e.refusal = Refusal::BankFull;
        return e;
    }
    e.faults = checkMacroLibrary(library);
    if (!e.faults.empty()) {
        e.refusal = Refusal::Unwritable;
        return e;
    }
    e.library = std::move(library);
    return e;
}

bool isMacroBinding(const KeyAssignment& k) {
    return k.type() == toByte(ActionType::MacroKey);
}

// The default action of a physical button, and the id of its name.
struct DefaultAction {
    int keyValue;
    ActionType type;
    int code1;
    const char* name;
};
constexpr DefaultAction kDefaults[] = {
    {0, ActionType::MouseButton, mouse_button::Left, "leftButton"},
    {1, ActionType::MouseButton, mouse_button::Right, "rightButton"},
    {2, ActionType::MouseButton, mouse_button::Middle, "middleButton"},
    {3, ActionType::MouseButton, mouse_button::Back, "backward"},
    {4, ActionType::MouseButton, mouse_button::Forward, "forward"},
    {5, ActionType::MouseFunction, mouse_function::DpiLoop, "dpi"},
};

// The table first: a button map written after it never points at a macro the mouse lacks for
// longer than one queue turn. Both are queued before this returns.
QCoro::Task<bool> writeTableAndButtons(DeviceContext& context, MacroList library, KeyList keys,
                                       MouseDevicePtr mouse) {
    QCoro::Task<bool> table = mouse->setMacro(std::move(library));
    QCoro::Task<bool> buttons = applyButtons(context, std::move(keys), mouse);
    bool acknowledged = true;
    try {
        acknowledged = co_await table;
    } catch (const ProtocolError& e) {
        qCWarning(lcState) << "macro table not written:" << e.what();
        acknowledged = false;
    }
    const bool keysAcknowledged = co_await buttons;
    co_return acknowledged&& keysAcknowledged;
}

} // namespace

BankUse bankUse(const MacroList& library) {
    return {macro::buildImage(library, usageOf).size(), macro::kBankSize};
}

QString bankUseText(const BankUse& use) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 / %2 bytes")
        .arg(english.toString(static_cast<qulonglong>(use.bytes)),
             english.toString(static_cast<qulonglong>(use.capacity)));
}

Edit append(const MacroList& library, const Macro& macro) {
    if (static_cast<int>(library.size()) >= kMaxMacros) {
        Edit e;
        e.refusal = Refusal::LibraryFull;
        e.bank = bankUse(library);
        return e;
    }
    MacroList next = library;
    next.push_back(macro);
    return checked(std::move(next));
}

Edit replace(const MacroList& library, int position, const Macro& macro) {
    if (position < 0 || position >= static_cast<int>(library.size())) {
        Edit e;
        e.refusal = Refusal::NoSuchMacro;
        e.bank = bankUse(library);
        return e;
    }
    MacroList next = library;
    next[static_cast<std::size_t>(position)] = macro;
    return checked(std::move(next));
}

QString limitedName(const QString& name) {
    // Characters as the user counts them: a surrogate pair is one.
    const auto ucs4 = name.toUcs4();
    if (ucs4.size() <= kMaxNameLength)
        return name;
    return QString::fromUcs4(ucs4.constData(), kMaxNameLength);
}

std::string confirmedName(const QString& typed) {
    const QString name = limitedName(typed);
    return name.isEmpty() ? kUnnamed : name.toStdString();
}

int bindingType(int macroType) {
    return macroType < 0 ? 0 : macroType;
}

ButtonAction binding(const Macro& macro, int position) {
    return ButtonAction{QString::fromStdString(macro.name()), toByte(ActionType::MacroKey), position, 0,
                        bindingType(macro.type())};
}

KeyList withMacroBindings(KeyList keys, const MacroList& library, std::size_t below) {
    const std::size_t limit = std::min(below, library.size());
    for (auto& k : keys) {
        if (!isMacroBinding(k) || k.code1() < 0 || static_cast<std::size_t>(k.code1()) >= limit)
            continue;
        const Macro& m = library[static_cast<std::size_t>(k.code1())];
        k.set("keyName", m.name());
        k.set("code3", bindingType(m.type()));
    }
    return keys;
}

Rebound afterDeletion(KeyList keys, int position, const Translator& translate) {
    Rebound r;
    for (auto& k : keys) {
        if (!isMacroBinding(k))
            continue;
        if (k.code1() > position) {
            k.set("code1", k.code1() - 1);
            ++r.renumbered;
            continue;
        }
        if (k.code1() != position)
            continue;
        const auto d = std::find_if(std::begin(kDefaults), std::end(kDefaults),
                                    [&](const DefaultAction& a) { return a.keyValue == k.keyValue(); });
        if (d == std::end(kDefaults))
            continue;
        k.set("keyName", translate(QString::fromLatin1(d->name)).toStdString());
        k.set("type", toByte(d->type));
        k.set("code1", d->code1);
        k.set("code2", 0);
        k.set("code3", 0);
        ++r.reset;
    }
    r.keys = std::move(keys);
    return r;
}

namespace {

// The page state's buttons stand for the active profile; the others are rebound as stored.
template <class Rebind> ProfileList otherProfilesRebound(const DeviceContext& context, Rebind&& rebind) {
    ProfileList profiles = context.profile().profiles();
    for (int i = 0; i < static_cast<int>(profiles.size()); ++i)
        if (i != context.profileIndex())
            profiles[static_cast<std::size_t>(i)].setMouseKeys(
                rebind(profiles[static_cast<std::size_t>(i)].mouseKeys()));
    return profiles;
}

void rebindOtherProfiles(DeviceContext& context, const MacroList& library, std::size_t below) {
    if (context.profile().profiles().size() < 2)
        return;
    context.profile().setProfiles(otherProfilesRebound(
        context, [&](KeyList keys) { return withMacroBindings(std::move(keys), library, below); }));
}

// Without a mouse the page state and the active profile still take refreshed bindings; there is
// nothing to wait for, the task ends before it returns.
void followOffline(DeviceContext& context, KeyList keys) {
    if (keys != context.mouseKeys())
        static_cast<void>(applyButtons(context, std::move(keys), nullptr));
}

struct PlannedDeletion {
    Deletion counts;
    KeyList keys;         // of the page state
    ProfileList profiles; // the stored list with the other profiles rebound
};

PlannedDeletion planDeletion(const DeviceContext& context, int position, const Macro& macro) {
    PlannedDeletion p;
    p.counts.name = macro.name();
    const auto count = [&](const Rebound& r) {
        p.counts.reset += r.reset;
        p.counts.renumbered += r.renumbered;
        p.counts.profiles += r.reset + r.renumbered > 0;
    };
    Rebound active = afterDeletion(context.mouseKeys(), position, context.t());
    count(active);
    p.keys = std::move(active.keys);
    p.profiles = otherProfilesRebound(context, [&](KeyList keys) {
        Rebound r = afterDeletion(std::move(keys), position, context.t());
        count(r);
        return std::move(r.keys);
    });
    return p;
}

} // namespace

std::optional<Deletion> plannedDeletion(const DeviceContext& context, int position) {
    const MacroList library = context.macro().macroList();
    if (position < 0 || position >= static_cast<int>(library.size()))
        return std::nullopt;
    return planDeletion(context, position, library[static_cast<std::size_t>(position)]).counts;
}

Change saveNewMacro(DeviceContext& context, const Macro& macro, MouseDevicePtr mouse) {
    const MacroList former = context.macro().macroList();
    Edit e = append(former, macro);
    Change c{e.refusal, e.bank, std::nullopt, std::move(e.faults), {}};
    if (e.refusal)
        return c;
    context.macro().setMacroList(e.library);
    rebindOtherProfiles(context, e.library, former.size());
    KeyList keys = withMacroBindings(context.mouseKeys(), e.library, former.size());
    if (mouse)
        c.written = writeTableAndButtons(context, e.library, std::move(keys), mouse);
    else
        followOffline(context, std::move(keys));
    return c;
}

Change saveMacroAt(DeviceContext& context, int position, const Macro& macro, MouseDevicePtr mouse) {
    Edit e = replace(context.macro().macroList(), position, macro);
    Change c{e.refusal, e.bank, std::nullopt, std::move(e.faults), {}};
    if (e.refusal)
        return c;
    const MacroList library = context.macro().changeMacro(position, macro);
    rebindOtherProfiles(context, library, library.size());
    KeyList keys = withMacroBindings(context.mouseKeys(), library, library.size());
    if (mouse)
        c.written = writeTableAndButtons(context, library, std::move(keys), mouse);
    else
        followOffline(context, std::move(keys));
    return c;
}

Change deleteMacro(DeviceContext& context, int position, MouseDevicePtr mouse) {
    MacroList library = context.macro().macroList();
    if (position < 0 || position >= static_cast<int>(library.size()))
        return {Refusal::NoSuchMacro, bankUse(library), std::nullopt, {}, {}};
    const Macro deleted = library[static_cast<std::size_t>(position)];
    library.erase(library.begin() + position);
    // What is left is written as it stands: a stored macro the mouse cannot take blocks the delete
    // before any button or profile changes.
    Edit left = checked(library);
    if (left.refusal)
        return {left.refusal, left.bank, std::nullopt, std::move(left.faults), {}};
    PlannedDeletion plan = planDeletion(context, position, deleted);
    Change c{std::nullopt, left.bank, std::nullopt, {}, plan.counts};
    context.profile().setProfiles(std::move(plan.profiles));
    // The context and the profile take the keys at once (applyButtons runs up to the mouse write
    // before it returns), then the library changes.
    c.written = mouse ? writeTableAndButtons(context, library, std::move(plan.keys), mouse)
                      : applyButtons(context, std::move(plan.keys), nullptr);
    context.macro().deleteMacro(position);
    return c;
}

Bound bindMacro(DeviceContext& context, int slot, int position, MouseDevicePtr mouse) {
    const MacroList library = context.macro().macroList();
    Bound b;
    if (position < 0 || position >= static_cast<int>(library.size())) {
        b.noSuchMacro = true;
        return b;
    }
    ButtonAssignment a = assignAction(context.mouseKeys(), slot,
                                      binding(library[static_cast<std::size_t>(position)], position));
    b.outcome = a.outcome;
    if (a.outcome == ButtonAssignment::Outcome::Assigned)
        b.written = applyButtons(context, std::move(a.keys), std::move(mouse));
    return b;
}

} // namespace orvik::macros
