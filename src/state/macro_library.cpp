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

// The page state's buttons stand for the active profile; the others are rebound as stored.
template <class Rebind> ProfileList otherProfilesRebound(const DeviceContext& context, Rebind&& rebind) {
    ProfileList profiles = context.profile().profiles();
    for (int i = 0; i < static_cast<int>(profiles.size()); ++i)
        if (i != context.profileIndex())
            profiles[static_cast<std::size_t>(i)].setMouseKeys(
                rebind(profiles[static_cast<std::size_t>(i)].mouseKeys()));
    return profiles;
}

void rebindOtherProfiles(DeviceContext& context, const std::function<KeyList(KeyList)>& rebind) {
    if (context.profile().profiles().size() < 2)
        return;
    context.profile().setProfiles(otherProfilesRebound(context, rebind));
}

// The table first: a button map written after it never points at a macro the mouse lacks for
// longer than one queue turn. The buttons follow the page state as it is at the write's turn; the
// other stored profiles take the same rebinding once the mouse has both (their bindings name the
// macros by position, and they reach the mouse only when loaded).
using Rebinding = std::function<KeyList(KeyList)>;
QCoro::Task<WriteResult> writeTableAndButtons(DeviceContext& context, MacroList library, Rebinding rebind) {
    return runWrite(context, write_control::kMacroLibrary,
                    [library = std::move(library),
                     rebind = std::move(rebind)](const DeviceContext& c) -> std::optional<WritePlan> {
                        // The button map goes with the table; over one that was not read it would
                        // reset the other buttons.
                        if (!c.mouseKeysRead()) {
                            qCWarning(lcState) << "button map not read; the macro library is not written";
                            return std::nullopt;
                        }
                        WritePlan p;
                        p.library = library;
                        p.keys = rebind(c.mouseKeys());
                        p.send = [library, keys = *p.keys](MouseDevice& m) {
                            std::vector<QCoro::Task<bool>> frames;
                            frames.push_back(m.setMacro(library));
                            frames.push_back(m.setMouseKeys(keys));
                            return allAcknowledged(std::move(frames));
                        };
                        p.storeAlso = [rebind](DeviceContext& taken) { rebindOtherProfiles(taken, rebind); };
                        return p;
                    });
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

// What deleting the macro at position does to the buttons, the page state's for the active
// profile and the stored ones for the others.
Deletion planDeletion(const DeviceContext& context, int position, const Macro& macro) {
    Deletion d;
    d.name = macro.name();
    const auto count = [&](KeyList keys) {
        const Rebound r = afterDeletion(std::move(keys), position, context.t());
        d.reset += r.reset;
        d.renumbered += r.renumbered;
        d.profiles += r.reset + r.renumbered > 0;
        return r.keys;
    };
    count(context.mouseKeys());
    otherProfilesRebound(context, count);
    return d;
}

} // namespace

std::optional<Deletion> plannedDeletion(const DeviceContext& context, int position) {
    const MacroList library = context.macro().macroList();
    if (position < 0 || position >= static_cast<int>(library.size()))
        return std::nullopt;
    return planDeletion(context, position, library[static_cast<std::size_t>(position)]);
}

Change saveNewMacro(DeviceContext& context, const Macro& macro) {
    const MacroList former = context.macro().macroList();
    Edit e = append(former, macro);
    Change c{e.refusal, e.bank, std::nullopt, std::move(e.faults), {}};
    if (e.refusal)
        return c;
    const MacroList library = e.library;
    const std::size_t below = former.size();
    c.written = writeTableAndButtons(context, library, [library, below](KeyList keys) {
        return withMacroBindings(std::move(keys), library, below);
    });
    return c;
}

Change saveMacroAt(DeviceContext& context, int position, const Macro& macro) {
    Edit e = replace(context.macro().macroList(), position, macro);
    Change c{e.refusal, e.bank, std::nullopt, std::move(e.faults), {}};
    if (e.refusal)
        return c;
    const MacroList library = e.library;
    c.written = writeTableAndButtons(context, library, [library](KeyList keys) {
        return withMacroBindings(std::move(keys), library, library.size());
    });
    return c;
}

Change deleteMacro(DeviceContext& context, int position) {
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
    Change c{std::nullopt, left.bank, std::nullopt, {}, planDeletion(context, position, deleted)};
    c.written = writeTableAndButtons(context, std::move(library), [position, t = context.t()](KeyList keys) {
        return std::move(afterDeletion(std::move(keys), position, t).keys);
    });
    return c;
}

Bound bindMacro(DeviceContext& context, int slot, int position) {
    const MacroList library = context.macro().macroList();
    Bound b;
    if (position < 0 || position >= static_cast<int>(library.size())) {
        b.noSuchMacro = true;
        return b;
    }
    const ButtonAction action = binding(library[static_cast<std::size_t>(position)], position);
    b.outcome = assignAction(context.mouseKeys(), slot, action).outcome;
    if (b.outcome != ButtonAssignment::Outcome::Assigned)
        return b;
    b.written = writeAssignment(context, slot, action);
    return b;
}

} // namespace orvik::macros
