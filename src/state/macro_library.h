#pragma once

// How the macro library changes and how each change reaches the mouse: a macro added, replaced or
// deleted, the bank it must fit, the binding a button takes, and the button map that follows the
// library (a macro binding carries its macro's position and type). The macro tab and orvikctl both
// call these.

#include "data/key_catalogue.h"
#include "data/records.h"
#include "protocol/mouse_device.h"
#include "state/button_rules.h"
#include "state/macro_rules.h"
#include "state/mouse_writes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvik {

class DeviceContext;

namespace macros {

inline constexpr int kMaxMacros = 32;
inline constexpr int kMaxNameLength = 20;
// The name an empty name field leaves.
inline const std::string kUnnamed = "未命名";
// A macro under creation before a type was chosen.
inline constexpr int kNoType = -1;

// How much of the mouse's macro bank a library's image takes.
struct BankUse {
    std::size_t bytes = 0;
    std::size_t capacity = 0;
    bool fits() const { return bytes <= capacity; }
    bool operator==(const BankUse&) const = default;
};
BankUse bankUse(const MacroList& library);
// "2,112 / 2,048 bytes"
QString bankUseText(const BankUse& use);

enum class Refusal {
    LibraryFull, // 32 macros already
    BankFull,    // the image would not fit the bank
    NoSuchMacro,
    Unwritable, // checkMacroLibrary finds faults: the mouse would not play it as it stands
};

// A new library, or why there is none (the library stays as it was).
struct Edit {
    std::optional<Refusal> refusal;
    MacroList library;
    BankUse bank;                   // of the new library, also when refused for its size
    std::vector<MacroFault> faults; // Unwritable: all of them, in library order
};
Edit append(const MacroList& library, const Macro& macro);
Edit replace(const MacroList& library, int position, const Macro& macro);

// Counts characters, not bytes: at most kMaxNameLength of them.
QString limitedName(const QString& name);
// What a confirmed name field sets: its text, or kUnnamed when empty.
std::string confirmedName(const QString& typed);

// The payload a button takes for the macro at position: type 0x70, keyName the name, code1 the
// position, code2 0, code3 the type (a macro still without one plays as type 0).
ButtonAction binding(const Macro& macro, int position);
int bindingType(int macroType);

// Every macro binding whose code1 is below `below` carries the name and type of the macro at code1,
// so that a renamed macro is not shown under its old name.
KeyList withMacroBindings(KeyList keys, const MacroList& library, std::size_t below);

// After the macro at position is deleted: buttons bound to it take the default of their keyValue
// (named in the language of the moment), buttons bound to macros behind it move down by one so
// that each still plays the macro it played.
struct Rebound {
    KeyList keys;
    int reset = 0;      // bound to the deleted macro, now their default
    int renumbered = 0; // bound to a macro behind it, now one position lower
};
Rebound afterDeletion(KeyList keys, int position, const Translator& translate);

// What deleting a macro does to the buttons of every stored profile of the product (the active
// one as the page state has it).
struct Deletion {
    std::string name; // of the deleted macro
    int reset = 0;
    int renumbered = 0;
    int profiles = 0; // with at least one changed button
};
// Nothing when there is no macro at position.
std::optional<Deletion> plannedDeletion(const DeviceContext& context, int position);

// What a library change did; `written` is the mouse's part (table, then buttons) through the one
// write rule (state/mouse_writes.h): the library, the page state and the active profile change
// only once the mouse took both. Absent when refused.
struct Change {
    std::optional<Refusal> refusal;
    BankUse bank;
    std::optional<QCoro::Task<WriteResult>> written;
    std::vector<MacroFault> faults; // Unwritable: the library that would have been written
    Deletion deletion;              // deleteMacro: what the buttons did
};

// Every library change reaches the stored profiles other than the active one too, once the mouse
// took it: their bindings name the macros by position, and they reach the mouse only when loaded.

// First save of a new macro: appended, with the bindings below the former length refreshed.
Change saveNewMacro(DeviceContext& context, const Macro& macro);
// Any save that replaces a stored macro (a later save of a new macro, an edit).
Change saveMacroAt(DeviceContext& context, int position, const Macro& macro);
// The macro removed; its buttons take their defaults, the ones behind it move down, in every
// profile. Refused, with nothing changed, when what is left of the library is not writable.
Change deleteMacro(DeviceContext& context, int position);

// The button slot takes the macro at position; assignment refused for the left button or an
// unknown slot, as any assignment. `written` goes through the one write rule.
struct Bound {
    ButtonAssignment::Outcome outcome = ButtonAssignment::Outcome::NoSuchSlot;
    bool noSuchMacro = false;
    std::optional<QCoro::Task<WriteResult>> written;
};
Bound bindMacro(DeviceContext& context, int slot, int position);

} // namespace macros
} // namespace orvik
