#pragma once

// The editing of one macro's event list: what a recorded key or mouse button adds (and what it
// does not), and the insert, delete, reorder and chip changes of the list. Pure functions over the
// action records; ids come from the caller so tests can name them.

#include "data/records.h"
#include "state/macro_rules.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvik::macros {

using Actions = std::vector<MacroAction>;
using IdSource = std::function<std::string()>;

// A random version-4 UUID in its usual text form.
std::string newActionId();

inline constexpr int kStandardDelayMs = 50;
inline constexpr int kMinDelayMs = 1;

// One input the page saw while recording, as the page reports it.
struct InputEvent {
    enum class Kind { KeyDown, KeyUp, MouseDown, MouseUp };
    Kind kind = Kind::KeyDown;
    std::string code;    // physical key code ("KeyA"); empty when the page had none
    std::string key;     // the key's value ("a", "Shift")
    bool repeat = false; // an automatic key repeat
    int button = 0;      // pointer button number
    // A pointer event: the target is a button or vector graphic of the interface. A key event: the
    // focus is on the stop control ("Pause").
    bool onControl = false;
    double timeStamp = 0; // milliseconds, the page's clock
};

struct Recorder {
    bool recording = false;
    double lastEventMs = 0;
    bool standardDelay = true;
    int standardDelayMs = kStandardDelayMs;
};

// "Record" / "Resume": the click's time is the time of the last event.
void startRecording(Recorder& recorder, double clickTimeStamp);
void stopRecording(Recorder& recorder);

// The code a key event records: its physical code, "ShiftRight" for an empty code with the key
// "Shift"; empty when the event records nothing (a repeat, or a key the mouse has no usage for).
std::string recordedKeyCode(const InputEvent& event);

// Every key of a keyboard is one the mouse can play, so no key is kept back from recording for
// the keyboard's way out. The way out is the stop control, which keeps the focus while recording:
// the keys that press a focused button (Enter, Space) press it there, as a click on it does, and
// like that click they are not recorded. True for the press that stops the recording.
bool stopsRecording(const InputEvent& event);

// What one input appends to a list (a delay first when the list is not empty, then the event);
// nothing when it is ignored. The recorder's last event time moves on only for a recorded one.
Actions record(Recorder& recorder, const InputEvent& event, bool listEmpty, const IdSource& newId);

// A mouse action's button number (stored as text when recorded, as a number when picked); -1 while
// none is chosen.
int mouseButtonOf(const MacroAction& action);

enum class InsertKind { MouseButton, KeyboardKey, Delay };
// The new action for an insert menu entry.
MacroAction inserted(InsertKind kind, std::string id);
// position 0 to size: before the action there, or at the end.
Actions insertAt(Actions actions, int position, MacroAction action);
// The position an action has in the list; -1 when none has the id.
int positionOf(const Actions& actions, const std::string& id);
Actions removeAction(Actions actions, const std::string& id);
// The dragged action takes the target's place and the ones between move by one; unchanged for an
// unknown id or a drop on itself.
Actions moveAction(Actions actions, const std::string& dragged, const std::string& target);

// Chip edits, each a no-op for an unknown id or an action of another kind.
Actions setKey(Actions actions, const std::string& id, const std::string& code);
Actions setMouseButton(Actions actions, const std::string& id, int button);
// The mouse chip by keyboard: the button after (step 1) or before (step -1) the chosen one, from the
// last round to the first; the first (or the last) when none is chosen yet.
Actions stepMouseButton(Actions actions, const std::string& id, int step);
Actions toggleDirection(Actions actions, const std::string& id);
Actions setDelay(Actions actions, const std::string& id, int delayMs);

// What a delay field takes: whole milliseconds from kMinDelayMs to kMaxMacroPauseMs. Nothing for any
// other text, so the field keeps the value it had rather than one the user did not type.
std::optional<int> typedDelay(const QString& typed);

// A key or mouse button pressed and not released again by the end of the list (a key whose
// release the window manager took while recording): played as it stands, the macro leaves it held.
struct HeldInput {
    int type = 0; // macro::kActionKey or macro::kActionMouse
    std::string webCode;
    bool operator==(const HeldInput&) const = default;
};
// In the order they were pressed.
std::vector<HeldInput> heldAtEnd(const Actions& actions);
// The list with a release of every held input appended, the last pressed released first.
Actions withReleases(Actions actions, const IdSource& newId);

} // namespace orvik::macros
