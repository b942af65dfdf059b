/*
 * Checks a macro library against what the mouse's macro area can hold and turns what it finds into
 * readable lines. checkMacroLibrary works on loose JSON, so a value of the wrong shape becomes an
 * entry in the fault list; the typed overload converts to JSON and takes the same path. For each
 * macro it checks shape and play type, then hands the actions to checkActions, which appends to
 * the same list while adding up the pauses between events. Nothing is corrected on the way, and
 * describeMacroFault needs only the MacroFault itself to name place and reason.
 */
#include "state/macro_rules.h"

#include "data/action_codes.h"
#include "data/key_codes.h"
#include "protocol/macro_image.h"
#include "state/macro_library.h"

#include <cmath>
#include <optional>

namespace orvik {

namespace {

// A whole number as the stored records give one: an integer, an integral float, or decimal text
// (readers of stored macros accept numbers as text). Nothing for anything else.
std::optional<long long> wholeNumber(const Json& v) {
    // Asked before is_number_integer, which is also true for unsigned numbers: get<long long>
    // would turn a huge one negative. Anything above 2^53 is cut to 2^53, still far above the
    // 65535 a delay may reach.
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        return u > static_cast<unsigned long long>(1LL << 53)
                   ? std::optional<long long>(1LL << 53)
                   : std::optional<long long>(static_cast<long long>(u));
    }
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound is tested before the cast, because converting a double outside the range of
        // long long is undefined. 2.0 passes as 2, while 2.5, infinity and 1e16 give nothing.
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 1e15)
            return std::nullopt;
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // Empty text and a lone minus sign have no digits and are refused. At most 15 digits get
        // through, so stoll below cannot overflow: "-12" has one sign and two digits and gives
        // -12.
        const std::size_t digits = !s.empty() && s[0] == '-' ? 1 : 0;
        if (s.size() == digits || s.size() - digits > 15)
            return std::nullopt;
        for (std::size_t i = digits; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

// Text is returned bare and anything else as its JSON, so the text 7 and the number 7 read the
// same in a message.
std::string shown(const Json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// webCode as the encoder reads it: text, or an integer as its digits.
std::optional<std::string> codeText(const Json& action) {
    const auto it = action.find("webCode");
    if (it == action.end())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    // A float, boolean or null is no code; checkActions then shows the raw webCode through member.
    return std::nullopt;
}

// A missing member and one holding empty text both give an empty string; for a webCode,
// describeMacroFault then says that nothing was chosen.
std::string member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? std::string() : shown(*it);
}

MacroFault faultAt(MacroFaultKind kind, int macro, std::string value = {}) {
    MacroFault f;
    f.kind = kind;
    f.macro = macro;
    f.value = std::move(value);
    return f;
}

bool isMacroType(long long type) {
    // A macro saved before its type was chosen plays as type 0; the type is not in the image.
    if (type == macros::kNoType)
        return true;
    for (const auto& t : macroTypes)
        if (static_cast<long long>(t.type) == type)
            return true;
    return false;
}

// Walks one macro's actions in order and can add two faults for one action, such as an unknown key
// with a bad direction. base carries the macro's position and name and is copied into each fault.
void checkActions(const Json& actions, MacroFault base, std::vector<MacroFault>& out) {
    const auto fault = [&](MacroFaultKind kind, int position, std::string value, int actionType = 0) {
        MacroFault f = base;
        f.kind = kind;
        f.action = position;
        f.value = std::move(value);
        f.actionType = actionType;
        out.push_back(std::move(f));
    };
    bool afterEvent = false; // a delay before the first event has nothing to lengthen
    long long pause = 0;     // of the event before, in milliseconds
    int position = 0;
    for (const Json& a : actions) {
        // Counted before the checks, so that a skipped entry still takes its place and later
        // faults keep their position in the stored list.
        const int at = position++;
        if (!a.is_object()) {
            fault(MacroFaultKind::NotAnAction, at, shown(a));
            continue;
        }
        const auto typeIt = a.find("type");
        const auto type = typeIt == a.end() ? std::nullopt : wholeNumber(*typeIt);
        if (!type ||
            (*type != macro::kActionKey && *type != macro::kActionDelay && *type != macro::kActionMouse)) {
            fault(MacroFaultKind::BadActionType, at, typeIt == a.end() ? std::string() : shown(*typeIt));
            continue;
        }
        const int kind = static_cast<int>(*type);
        if (kind == macro::kActionDelay) {
            const auto delayIt = a.find("delay");
            const auto delay = delayIt == a.end() ? std::optional<long long>(0) : wholeNumber(*delayIt);
            // A missing delay was taken as 0 above and passes, so delayIt points at a real member
            // whenever this branch is entered.
            if (!delay || *delay < 0 || *delay > kMaxMacroPauseMs) {
                fault(MacroFaultKind::BadDelay, at, shown(*delayIt), kind);
                continue;
            }
            if (!afterEvent)
                continue;
            // A delay of 0 counts with the default length, not as nothing. After a key event,
            // delays of 40000 and 30000 add up to 70000, above 65535, so the second one is
            // reported with the value 70000.
            pause += *delay == 0 ? macro::kDefaultDelayAction : *delay;
            if (pause > kMaxMacroPauseMs) {
                fault(MacroFaultKind::DelayTooLong, at, std::to_string(pause), kind);
                pause = 0; // one report per run of delays
                // With the flag cleared, further delays are only checked for their own range until
                // the next key or mouse event starts a new sum.
                afterEvent = false;
            }
            continue;
        }
        // A key or mouse event begins a new pause even when its code or direction is refused
        // below. An entry that failed the checks above leaves the running sum as it was.
        afterEvent = true;
        pause = 0;
        const auto code = codeText(a);
        const std::string direction = member(a, "action");
        if (kind == macro::kActionKey) {
            if (!code || code->empty() || !usageForWebCode(std::string_view(*code)))
                fault(MacroFaultKind::UnknownKey, at, code.value_or(member(a, "webCode")), kind);
            if (direction != "keydown" && direction != "keyup")
                fault(MacroFaultKind::BadDirection, at, direction, kind);
        } else {
            if (!code || !buttonBitForWebButton(std::string_view(*code)))
                fault(MacroFaultKind::NotAMouseButton, at, code.value_or(member(a, "webCode")), kind);
            if (direction != "mousedown" && direction != "mouseup")
                fault(MacroFaultKind::BadDirection, at, direction, kind);
        }
    }
}

} // namespace

// Faults of the library as a whole come first. A value that is no array ends the check at once,
// while too many macros do not, so the entries beyond the table are checked as well.
std::vector<MacroFault> checkMacroLibrary(const Json& library) {
    std::vector<MacroFault> out;
    if (!library.is_array()) {
        out.push_back(faultAt(MacroFaultKind::NotAList, -1));
        return out;
    }
    if (library.size() > macro::kTableEntries)
        out.push_back(faultAt(MacroFaultKind::TooManyMacros, -1, std::to_string(library.size())));
    int position = 0;
    for (const Json& m : library) {
        // Pushed as it stands when the entry has the wrong shape; otherwise it only carries
        // position and name, and kind and value are set on copies.
        MacroFault base = faultAt(MacroFaultKind::NotAMacro, position++);
        if (!m.is_object()) {
            base.value = shown(m);
            out.push_back(std::move(base));
            continue;
        }
        if (const auto it = m.find("name"); it != m.end() && it->is_string())
            base.name = it->get<std::string>();
        const auto actions = m.find("actions");
        if (actions == m.end() || !actions->is_array()) {
            out.push_back(base);
            continue;
        }
        // A macro without a type member is accepted, and a bad type does not keep the actions from
        // being checked.
        if (const auto it = m.find("type"); it != m.end()) {
            const auto type = wholeNumber(*it);
            if (!type || !isMacroType(*type)) {
                MacroFault f = base;
                f.kind = MacroFaultKind::BadPlayMode;
                f.value = shown(*it);
                out.push_back(std::move(f));
            }
        }
        checkActions(*actions, base, out);
    }
    return out;
}

std::vector<MacroFault> checkMacroLibrary(const MacroList& library) {
    // Must start as an array: a default Json is null, and an empty library would then be reported
    // as NotAList.
    Json array = Json::array();
    for (const auto& m : library)
        array.push_back(m.json());
    return checkMacroLibrary(array);
}

std::string describeMacroFault(const MacroFault& f) {
    std::string place;
    // Faults of the whole library have macro at -1 and leave place empty.
    if (f.macro >= 0) {
        place = "macro " + std::to_string(f.macro);
        if (!f.name.empty())
            place += " (\"" + f.name + "\")";
        if (f.action >= 0)
            place += ", action " + std::to_string(f.action);
        place += ": ";
    }
    const std::string quoted = "\"" + f.value + "\"";
    switch (f.kind) {
    case MacroFaultKind::NotAList:
        return "the library is not a JSON array of macros";
    case MacroFaultKind::TooManyMacros:
        return f.value + " macros, but the mouse holds at most " + std::to_string(macro::kTableEntries);
    case MacroFaultKind::NotAMacro:
        return place + "not an object with an actions array";
    case MacroFaultKind::BadPlayMode:
        return place + "type " + f.value + " is not a macro type (0, 2, 3 or 4)";
    case MacroFaultKind::NotAnAction:
        return place + "not an object";
    case MacroFaultKind::BadActionType:
        // An action of type 9 in an unnamed first macro reads: macro 0, action 3: type "9": not 1
        // (key), 2 (delay) or 3 (mouse button).
        return place + (f.value.empty() ? std::string("no type") : "type " + quoted) +
               ": not 1 (key), 2 (delay) or 3 (mouse button)";
    case MacroFaultKind::UnknownKey:
        return place + (f.value.empty() ? std::string("no key chosen") : "unknown key code " + quoted);
    case MacroFaultKind::NotAMouseButton:
        return place + (f.value.empty() ? std::string("no mouse button chosen")
                                        : "mouse button " + quoted + " is not 0 to 4");
    case MacroFaultKind::BadDirection:
        return place + "action " + quoted + " is not " +
               (f.actionType == macro::kActionMouse ? "mousedown or mouseup" : "keydown or keyup");
    case MacroFaultKind::BadDelay:
        return place + "delay " + f.value + " is not a whole number of milliseconds from 0 to " +
               std::to_string(kMaxMacroPauseMs);
    case MacroFaultKind::DelayTooLong:
        return place + "the delays after one event add up to " + f.value + " ms, more than the " +
               std::to_string(kMaxMacroPauseMs) + " one pause holds";
    }
    // Reached only by a kind that matches no case above.
    return place + "not writable";
}

} // namespace orvik
