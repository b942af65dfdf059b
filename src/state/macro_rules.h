#pragma once

// Whether a macro library goes to the mouse's macro area exactly as it stands: no more macros than
// the table has entries, every action a key, mouse button or delay the mouse can play, and every
// pause within what one record holds. What fails is refused with its place, never bent to fit.

#include "data/records.h"

#include <string>
#include <vector>

namespace orvik {

enum class MacroFaultKind {
    NotAList,        // the library is not an array
    TooManyMacros,   // more macros than the macro table has entries
    NotAMacro,       // not an object with an actions array
    BadPlayMode,     // a macro type the mouse does not know
    NotAnAction,     // an action that is not an object
    BadActionType,   // an action type other than key (1), delay (2) or mouse button (3)
    UnknownKey,      // a key action whose webCode names no key (or none)
    NotAMouseButton, // a mouse action whose webCode is no button number 0 to 4
    BadDirection,    // a key action neither keydown nor keyup, a mouse action neither mousedown nor mouseup
    BadDelay,        // a delay that is not a whole number of milliseconds 0 to 65535
    DelayTooLong,    // the delays after one event add up to more than one record holds
};

struct MacroFault {
    MacroFaultKind kind = MacroFaultKind::NotAList;
    int macro = -1;     // position in the library, from 0; -1: the library as a whole
    int action = -1;    // position in the macro's actions, from 0; -1: the macro itself
    std::string name;   // the macro's name, when it has one
    std::string value;  // the offending value as the file gives it
    int actionType = 0; // of the action at fault
};

// The longest pause one record holds, in milliseconds.
inline constexpr int kMaxMacroPauseMs = 0xFFFF;

// Every fault in library order; empty when the library would be written exactly as it stands.
std::vector<MacroFault> checkMacroLibrary(const Json& library);
std::vector<MacroFault> checkMacroLibrary(const MacroList& library);

// One English line naming the place and the reason, positions counted from 0:
// macro 2 ("Copy"), action 5: unknown key code "NoSuchKey"
std::string describeMacroFault(const MacroFault& fault);

} // namespace orvik
