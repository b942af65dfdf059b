#pragma once

// Which action a button gets: an action by its picker name, caption or four bytes, the left button
// that never changes, and which actions count as a button's default. The window and orvikctl both
// call these; the change reaches the mouse through state/mouse_writes.h.

#include "data/key_catalogue.h"
#include "data/records.h"
#include <QString>

#include <optional>
#include <string_view>

namespace orvik {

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

// A button action as dragged between screens: a JSON object with keyName (text), type (an action
// type other than the two empty ones) and code1 to code3 (bytes). Dropped data comes from anywhere,
// so anything else gives nothing, with the reason in `why`.
std::optional<ButtonAction> parseActionPayload(std::string_view text, QString* why = nullptr);
// The JSON text parseActionPayload reads.
QString actionPayloadText(const ButtonAction& action);

// The read-out's buttons: for each default record, the reported slot's codes and the name of its
// action (a macro action the library's name at its position); the default record where the slot
// is unassigned or was not reported.
KeyList namedButtons(const KeyList& defaults, const KeyList& reported, const MacroList& library,
                     const Translator& translate);

// The label a button shows: a macro's name as it is, else the translation of keyName (which gives
// a literal caption back unchanged).
QString buttonLabel(const KeyAssignment& key, const Translator& translate);

// The product's button count (ProductEntry::buttons): ten or six. The two differ in which action
// counts as a button's default.
enum class ButtonVariant { Six, Ten };
ButtonVariant buttonVariant(const QString& deviceName);
// Whether the record holds its index's default action (only the codes the default names are
// compared); an index without a default never does.
bool isDefaultButton(ButtonVariant variant, const KeyAssignment& key);
bool allDefaultButtons(ButtonVariant variant, const KeyList& keys);

} // namespace orvik
