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

Edit checked(MacroList library) {
    Edit e;
    e.bank = bankUse(library);
    if (!e.bank.fits()) {
        e.refusal = Refusal::BankFull;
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
// longer than one queue turn. The buttons follow the page state as it is at the write's turn.
QCoro::Task<WriteResult> writeTableAndButtons(DeviceContext& context, MacroList library,
                                              std::function<KeyList(const KeyList&)> buttonsFor) {
    return runWrite(context, write_control::kMacroLibrary,
                    [library = std::move(library),
                     buttonsFor = std::move(buttonsFor)](const DeviceContext& c) -> std::optional<WritePlan> {
                        WritePlan p;
                        p.library = library;
                        p.keys = buttonsFor(c.mouseKeys());
                        p.send = [library, keys = *p.keys](MouseDevice& m) {
                            std::vector<QCoro::Task<bool>> frames;
                            frames.push_back(m.setMacro(library));
                            frames.push_back(m.setMouseKeys(keys));
                            return allAcknowledged(std::move(frames));
                        };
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

KeyList withMacroTypes(KeyList keys, const MacroList& library, std::size_t below) {
    const std::size_t limit = std::min(below, library.size());
    for (auto& k : keys) {
        if (!isMacroBinding(k) || k.code1() < 0 || static_cast<std::size_t>(k.code1()) >= limit)
            continue;
        k.set("code3", bindingType(library[static_cast<std::size_t>(k.code1())].type()));
    }
    return keys;
}

KeyList afterDeletion(KeyList keys, int position, const Translator& translate) {
    for (auto& k : keys) {
        if (!isMacroBinding(k))
            continue;
        if (k.code1() > position) {
            k.set("code1", k.code1() - 1);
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
    }
    return keys;
}

Change saveNewMacro(DeviceContext& context, const Macro& macro) {
    const MacroList former = context.macro().macroList();
    Edit e = append(former, macro);
    Change c{e.refusal, e.bank, std::nullopt};
    if (e.refusal)
        return c;
    const MacroList library = e.library;
    const std::size_t below = former.size();
    c.written = writeTableAndButtons(context, library, [library, below](const KeyList& keys) {
        return withMacroTypes(keys, library, below);
    });
    return c;
}

Change saveMacroAt(DeviceContext& context, int position, const Macro& macro) {
    Edit e = replace(context.macro().macroList(), position, macro);
    Change c{e.refusal, e.bank, std::nullopt};
    if (e.refusal)
        return c;
    const MacroList library = e.library;
    c.written = writeTableAndButtons(context, library, [library](const KeyList& keys) {
        return withMacroTypes(keys, library, library.size());
    });
    return c;
}

Change deleteMacro(DeviceContext& context, int position) {
    MacroList library = context.macro().macroList();
    if (position < 0 || position >= static_cast<int>(library.size()))
        return {Refusal::NoSuchMacro, bankUse(library), std::nullopt};
    library.erase(library.begin() + position);
    Change c{std::nullopt, bankUse(library), std::nullopt};
    c.written =
        writeTableAndButtons(context, std::move(library), [position, t = context.t()](const KeyList& keys) {
            return afterDeletion(keys, position, t);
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
