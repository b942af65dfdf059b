#pragma once

// Default actions per button slot: the six slots a product definition lists and the ten of the
// built-in default profile.

#include "data/action_codes.h"
#include "data/key_catalogue.h"
#include "data/records.h"

#include <array>
#include <optional>
#include <string_view>

namespace orvik {

struct DefaultSlotAction {
    int slot;                           // index = keyValue
    std::string_view definitionKeyName; // empty for built-in-only slots
    std::string_view builtInKeyName;
    std::string_view lang;
    ActionCode action;
    bool builtInOnly;
};

inline constexpr std::array<DefaultSlotAction, 10> defaultSlotActions{{
    {0, "leftButton", "leftButton", "102", {0x20, 0x01, 0, 0}, false},
    {1, "rightButton", "rightButton", "104", {0x20, 0x02, 0, 0}, false},
    {2, "middleButton", "middleButton", "105", {0x20, 0x04, 0, 0}, false},
    {3, "backward", "backward", "107", {0x20, 0x08, 0, 0}, false},
    {4, "forward", "forward", "106", {0x20, 0x10, 0, 0}, false},
    {5, "dpi", "110_dpi", "110_dpi", {0x21, 0x55, 0, 0}, false},
    // Never sent: the key-map write takes only slots 0-5.
    {6, "", "108", "108", {0x21, 0xAA, 0, 0}, true},
    {7, "", "109", "109", {0x21, 0xAA, 0, 0}, true},
    {8, "", "111_dpisubtract", "111_dpisubtract", {0x21, 0xAA, 0, 0}, true},
    {9, "", "fireKey", "fireKey", {0x21, 0x61, 0, 0}, true},
}};

// The six-slot default for a physical button (keyValue 0-5), or nothing.
std::optional<DefaultSlotAction> defaultActionForKeyValue(int keyValue);

// The ten records of the built-in default profile (slots 0-9), a fresh copy each call.
KeyList builtInButtonList();

// A slot that played a deleted macro takes back its keyValue's default action, with keyName the
// translated default name ("leftButton" ... "dpi"); index, keyValue, lang and unknown members stay.
// Nothing when keyValue has no six-slot default.
std::optional<KeyAssignment> withDefaultAction(const KeyAssignment& slot, const Translator& translate);

} // namespace orvik
