#pragma once

// Which action a button gets and how the change is made: an action by its picker name, caption or
// four bytes, the left button that never changes, and the order in which a new button list reaches
// the page state, the active profile and the mouse. The window and orvikctl both call these.

#include "data/key_catalogue.h"
#include "data/records.h"
#include "protocol/mouse_device.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orvik {

class DeviceContext;

// The payload a button takes: the shown name and the four bytes.
struct ButtonAction {
    QString keyName;
    int type = 0;
    int code1 = 0;
    int code2 = 0;
    int code3 = 0;
};

// A catalogue entry by its English name or caption (any case, spacing ignored), or its string id;
// else four hex bytes ("20 04 00 00", "20:04:00:00", "0x20040000"). keyName follows the button tab:
// a System entry's name in the current language, the caption of the others as it is; bytes are
// named as the read-out names a reported slot (a macro by its library name). Nothing when it is
// neither.
std::optional<ButtonAction> resolveAction(const QString& text, const Translator& english,
                                          const Translator& current, const MacroList& library);

// The left button keeps its action: no picker or drop changes it.
inline constexpr int kLeftButtonSlot = 0;

struct ButtonAssignment {
    enum class Outcome { Assigned, LeftButtonFixed, NoSuchSlot };
    Outcome outcome = Outcome::NoSuchSlot;
    KeyList keys; // when assigned: the whole new list
};

// keys with the record whose index is slot taking the action's name and bytes.
ButtonAssignment assignAction(const KeyList& keys, int slot, const ButtonAction& action);

// A new list goes to the page state first, then to the active profile, then to the mouse when one
// is given (usually the context's connectedMouse); true once the mouse acknowledged the write.
// Callers that do not wait hand it to startDetached.
QCoro::Task<bool> applyButtons(DeviceContext& context, KeyList keys, MouseDevicePtr mouse);

} // namespace orvik
