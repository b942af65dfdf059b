/*
 * Turns input events into macro actions and edits the list they form. record() filters an event,
 * works out the pause before it and returns the actions for the caller to append. The edits take
 * the list by value and return it, unchanged when they do not apply; those that name an action
 * find it through positionOf(). Recorder::lastEventMs links one recorded event to the next, so
 * startRecording() has to set it before the first record(). heldPresses() matches presses with
 * releases for both heldAtEnd() and withReleases().
 */
#include "state/macro_editing.h"

#include "data/key_codes.h"
#include "protocol/macro_image.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace orvik::macros {

namespace {

// Buttons count from 0, so there are five, and stepMouseButton() cycles through 0 to 4.
constexpr int kHighestButton = 4;

bool isKey(const InputEvent& e) {
    return e.kind == InputEvent::Kind::KeyDown || e.kind == InputEvent::Kind::KeyUp;
}

bool isDown(const InputEvent& e) {
    return e.kind == InputEvent::Kind::KeyDown || e.kind == InputEvent::Kind::MouseDown;
}

MacroAction keyAction(std::string id, std::string code, bool down) {
    return MacroAction(Json{{"id", std::move(id)},
                            {"type", macro::kActionKey},
                            {"webCode", std::move(code)},
                            {"action", down ? "keydown" : "keyup"}});
}

MacroAction delayAction(std::string id, int delay, const char* action) {
    return MacroAction(
        Json{{"id", std::move(id)}, {"type", macro::kActionDelay}, {"action", action}, {"delay", delay}});
}

// Runs the change only on an action whose type is the given kind. Without that check setKey()
// could give a webCode to a delay that happens to have the id.
template <class F> Actions changed(Actions actions, const std::string& id, int kind, F&& change) {
    const int at = positionOf(actions, id);
    if (at < 0 || actions[static_cast<std::size_t>(at)].type() != kind)
        return actions;
    change(actions[static_cast<std::size_t>(at)]);
    return actions;
}

// The keys with which a focused button is pressed.
bool pressesButton(const InputEvent& e) {
    return e.code == "Enter" || e.code == "NumpadEnter" || e.code == "Space";
}

// Matches both the press and the release, so record() drops the pair. stopsRecording() narrows it
// to the first press, as the release or a repeat must not count as another stop.
bool onStopControl(const InputEvent& e) {
    return isKey(e) && e.onControl && pressesButton(e);
}

} // namespace

std::string newActionId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

void startRecording(Recorder& recorder, double clickTimeStamp) {
    recorder.recording = true;
    // The first pause is measured from here, so after a resume it runs from the click and leaves
    // out the time spent paused.
    recorder.lastEventMs = clickTimeStamp;
}

void stopRecording(Recorder& recorder) {
    recorder.recording = false;
}

std::string recordedKeyCode(const InputEvent& event) {
    if (event.repeat)
        return {};
    std::string code = event.code;
    if (code.empty() && event.key == "Shift")
        code = "ShiftRight";
    // A key the mouse has no usage for would play as nothing: it is not recorded.
    if (code.empty() || !usageForWebCode(std::string_view(code)))
        return {};
    return code;
}

bool stopsRecording(const InputEvent& event) {
    return onStopControl(event) && event.kind == InputEvent::Kind::KeyDown && !event.repeat;
}

Actions record(Recorder& recorder, const InputEvent& event, bool listEmpty, const IdSource& newId) {
    // The release of the key that started the recording on the same control is no input either.
    if (!recorder.recording || onStopControl(event))
        return {};
    std::string code;
    if (isKey(event)) {
        code = recordedKeyCode(event);
    } else if (!event.onControl && event.button >= 0 && event.button <= kHighestButton) {
        // Clicks on the interface and buttons above the highest one never get here; their code
        // stays empty and the event is dropped below.
        code = std::to_string(event.button);
    }
    if (code.empty())
        return {};
    int gap = recorder.standardDelayMs;
    if (!recorder.standardDelay) {
        // Clamped as a double before the cast, so a huge gap cannot overflow the int. Events at
        // 1000.0 and 1120.7 give 120, a time stamp earlier than the last one gives 0, and a long
        // break is cut to kMaxMacroPauseMs.
        const double elapsed = std::floor(event.timeStamp - recorder.lastEventMs);
        gap = static_cast<int>(std::clamp(elapsed, 0.0, static_cast<double>(kMaxMacroPauseMs)));
    }
    // Kept up to date with the standard delay too, so that switching to measured pauses while
    // recording starts from the latest recorded event.
    recorder.lastEventMs = event.timeStamp;
    Actions out;
    // A delay stands between two inputs; the first input of an empty list has nothing to wait for.
    if (!listEmpty)
        out.push_back(delayAction(newId(), gap, ""));
    if (isKey(event)) {
        out.push_back(keyAction(newId(), std::move(code), isDown(event)));
    } else {
        out.push_back(MacroAction(Json{{"id", newId()},
                                       {"type", macro::kActionMouse},
                                       {"webCode", std::move(code)},
                                       {"action", isDown(event) ? "mousedown" : "mouseup"}}));
    }
    return out;
}

// New keys and buttons start as presses with an empty webCode. Until one is chosen,
// mouseButtonOf() gives -1 for such a button and heldPresses() skips the action.
MacroAction inserted(InsertKind kind, std::string id) {
    switch (kind) {
    case InsertKind::MouseButton:
        return MacroAction(Json{
            {"id", std::move(id)}, {"type", macro::kActionMouse}, {"webCode", ""}, {"action", "mousedown"}});
    case InsertKind::KeyboardKey:
        return keyAction(std::move(id), "", true);
    case InsertKind::Delay:
        break;
    }
    return delayAction(std::move(id), 0, "time");
}

Actions insertAt(Actions actions, int position, MacroAction action) {
    // A negative position becomes the front and one past the end an append, so the iterator below
    // stays within the list.
    const int at = std::clamp(position, 0, static_cast<int>(actions.size()));
    actions.insert(actions.begin() + at, std::move(action));
    return actions;
}

int positionOf(const Actions& actions, const std::string& id) {
    const auto it =
        std::find_if(actions.begin(), actions.end(), [&](const MacroAction& a) { return a.id() == id; });
    return it == actions.end() ? -1 : static_cast<int>(it - actions.begin());
}

Actions removeAction(Actions actions, const std::string& id) {
    const int at = positionOf(actions, id);
    if (at >= 0)
        actions.erase(actions.begin() + at);
    return actions;
}

Actions moveAction(Actions actions, const std::string& dragged, const std::string& target) {
    const int from = positionOf(actions, dragged);
    const int to = positionOf(actions, target);
    if (from < 0 || to < 0 || from == to)
        return actions;
    MacroAction moving = actions[static_cast<std::size_t>(from)];
    actions.erase(actions.begin() + from);
    // The target's position from before the erase is used as it is, which makes the move work both
    // ways: in A, B, C, dragging A onto C gives B, C, A, and dragging C onto A gives C, A, B. The
    // list is one shorter by now, so the last position is its end and still valid for an insert.
    actions.insert(actions.begin() + to, std::move(moving));
    return actions;
}

Actions setKey(Actions actions, const std::string& id, const std::string& code) {
    return changed(std::move(actions), id, macro::kActionKey,
                   [&](MacroAction& a) { a.set("webCode", code); });
}

Actions setMouseButton(Actions actions, const std::string& id, int button) {
    if (button < 0 || button > kHighestButton)
        return actions;
    return changed(std::move(actions), id, macro::kActionMouse,
                   [&](MacroAction& a) { a.set("webCode", button); });
}

int mouseButtonOf(const MacroAction& action) {
    // The empty text of a newly inserted action is sorted out before any number is read; a number
    // outside 0 to 4 also counts as no choice.
    const int button = action.webCode().empty() ? -1 : action.intOr("webCode", -1);
    return button >= 0 && button <= kHighestButton ? button : -1;
}

Actions stepMouseButton(Actions actions, const std::string& id, int step) {
    const int at = positionOf(actions, id);
    if (at < 0 || (step != 1 && step != -1))
        return actions;
    const int count = kHighestButton + 1;
    const int now = mouseButtonOf(actions[static_cast<std::size_t>(at)]);
    // The count is added because a step back from 0 would leave a negative remainder: (0 - 1 + 5)
    // % 5 is 4, and forward from the last (4 + 1 + 5) % 5 is 0.
    const int next = now < 0 ? (step > 0 ? 0 : kHighestButton) : (now + step + count) % count;
    // The type was not checked above; setMouseButton() leaves an action of another kind alone,
    // whatever number came out.
    return setMouseButton(std::move(actions), id, next);
}

Actions toggleDirection(Actions actions, const std::string& id) {
    const int at = positionOf(actions, id);
    if (at < 0)
        return actions;
    MacroAction& a = actions[static_cast<std::size_t>(at)];
    // Anything but the down form counts as up, so an action with other text becomes a press.
    // Delays match neither branch and stay as they are.
    if (a.type() == macro::kActionKey)
        a.set("action", a.action() == "keydown" ? "keyup" : "keydown");
    else if (a.type() == macro::kActionMouse)
        a.set("action", a.action() == "mousedown" ? "mouseup" : "mousedown");
    return actions;
}

Actions setDelay(Actions actions, const std::string& id, int delayMs) {
    return changed(std::move(actions), id, macro::kActionDelay,
                   [&](MacroAction& a) { a.set("delay", delayMs); });
}

std::optional<int> typedDelay(const QString& typed) {
    bool ok = false;
    // Parsed wider than int and checked against the range before the cast, so a large number is
    // refused instead of being cut. Empty text, "1.5" and "50ms" fail the parse, and "0" fails the
    // range.
    const qlonglong v = typed.trimmed().toLongLong(&ok);
    if (!ok || v < kMinDelayMs || v > kMaxMacroPauseMs)
        return std::nullopt;
    return static_cast<int>(v);
}

namespace {

bool isPressOrRelease(const MacroAction& a) {
    return a.type() == macro::kActionKey || a.type() == macro::kActionMouse;
}

bool isPress(const MacroAction& a) {
    return a.action() == "keydown" || a.action() == "mousedown";
}

// The presses still held at the end, in the order they were pressed.
std::vector<MacroAction> heldPresses(const Actions& actions) {
    std::vector<MacroAction> held;
    for (const auto& a : actions) {
        if (!isPressOrRelease(a) || a.webCode().empty())
            continue;
        // Type and code must both match, so a key's release never ends a mouse button's press. A
        // second press of something held is not added again, and a release without a press is
        // ignored: A down, B down, A up leaves B.
        const auto same = std::find_if(held.begin(), held.end(), [&](const MacroAction& h) {
            return h.type() == a.type() && h.webCode() == a.webCode();
        });
        if (isPress(a) && same == held.end())
            held.push_back(a);
        else if (!isPress(a) && same != held.end())
            held.erase(same);
    }
    return held;
}

} // namespace

std::vector<HeldInput> heldAtEnd(const Actions& actions) {
    std::vector<HeldInput> out;
    for (const auto& a : heldPresses(actions))
        out.push_back({a.type(), a.webCode()});
    return out;
}

Actions withReleases(Actions actions, const IdSource& newId) {
    const std::vector<MacroAction> held = heldPresses(actions);
    // Walked backwards so that inputs are released in reverse: Shift down, A down gains A up, then
    // Shift up, and the modifier outlasts the key.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        // A copy of the press keeps its webCode as it was stored (text or number).
        MacroAction release = *it;
        // The copy needs an id of its own: positionOf() stops at the first match, so an edit meant
        // for the release would change the press.
        release.set("id", newId());
        release.set("action", it->type() == macro::kActionKey ? "keyup" : "mouseup");
        actions.push_back(std::move(release));
    }
    return actions;
}

} // namespace orvik::macros
