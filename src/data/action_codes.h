#pragma once

// The four bytes of a button action (type, code 1, code 2, code 3) and the named values they take.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik {

// The type byte of a button action.
enum class ActionType : std::uint8_t {
    Empty = 0x00,
    KeyboardKey = 0x10,   // code1 modifier byte, code2 keyboard usage
    MouseButton = 0x20,   // code1 button bit, 0 = does nothing
    MouseFunction = 0x21, // code1 MouseFunctionCode
    ConsumerKey = 0x30,   // code1/code2 low/high byte of a consumer usage
    MacroKey = 0x70,      // code1 library position, code3 MacroType
    DpiFunction = 0xF0,   // code1 0x01, code2 DpiFunctionCode
    EmptyFF = 0xFF,       // also unassigned
};

constexpr std::uint8_t toByte(ActionType t) {
    return static_cast<std::uint8_t>(t);
}

// A device slot's type 0x00 or 0xFF: the read-out keeps the slot's default record.
constexpr bool isUnassignedType(int type) {
    return type == 0x00 || type == 0xFF;
}

// The four bytes as the device stores one slot.
struct ActionCode {
    std::uint8_t type = 0;
    std::uint8_t code1 = 0;
    std::uint8_t code2 = 0;
    std::uint8_t code3 = 0;
    constexpr bool operator==(const ActionCode&) const = default;
};

// Modifier byte (code1 of a keyboard action), the USB HID keyboard modifier bits.
namespace modifier {
inline constexpr std::uint8_t LeftCtrl = 0x01;
inline constexpr std::uint8_t LeftShift = 0x02;
inline constexpr std::uint8_t LeftAlt = 0x04;
inline constexpr std::uint8_t LeftGui = 0x08;
inline constexpr std::uint8_t RightCtrl = 0x10;
inline constexpr std::uint8_t RightShift = 0x20;
inline constexpr std::uint8_t RightAlt = 0x40;
inline constexpr std::uint8_t RightGui = 0x80;
} // namespace modifier

// Button bits of a mouse-button action (code1 of type 0x20); also the bits of macro mouse events.
namespace mouse_button {
inline constexpr std::uint8_t None = 0x00; // "Disable"
inline constexpr std::uint8_t Left = 0x01;
inline constexpr std::uint8_t Right = 0x02;
inline constexpr std::uint8_t Middle = 0x04;
inline constexpr std::uint8_t Back = 0x08;
inline constexpr std::uint8_t Forward = 0x10;
} // namespace mouse_button

// code1 of a mouse-function action (type 0x21).
namespace mouse_function {
inline constexpr std::uint8_t DpiLoop = 0x55;
inline constexpr std::uint8_t WheelStep = 0x38; // direction in code2
inline constexpr std::uint8_t FireKey = 0x61;
inline constexpr std::uint8_t BuiltInFiller =
    0xAA; // built-in profile slots 6-8 and the fixed key-map part; never named
inline constexpr std::uint8_t WheelUp = 0x01;   // code2 of WheelStep
inline constexpr std::uint8_t WheelDown = 0xFF; // code2 of WheelStep
} // namespace mouse_function

// code1/code2 of a DPI-function action (type 0xF0).
namespace dpi_function {
inline constexpr std::uint8_t Code1 = 0x01;
inline constexpr std::uint8_t Plus = 0x01;
inline constexpr std::uint8_t Minus = 0x02;
inline constexpr std::uint8_t Switch = 0x03;
} // namespace dpi_function

// Consumer-page usages the catalogues use (code2 * 256 + code1 of type 0x30).
namespace consumer {
inline constexpr std::uint16_t VolumeUp = 0x00E9;
inline constexpr std::uint16_t VolumeDown = 0x00EA;
inline constexpr std::uint16_t Mute = 0x00E2;
inline constexpr std::uint16_t PlayPause = 0x00CD;
inline constexpr std::uint16_t Stop = 0x00B7;
inline constexpr std::uint16_t PreviousTrack = 0x00B6;
inline constexpr std::uint16_t NextTrack = 0x00B5;
inline constexpr std::uint16_t MediaPlayer = 0x0183;
inline constexpr std::uint16_t BrightnessUp = 0x006F;
inline constexpr std::uint16_t BrightnessDown = 0x0070;
inline constexpr std::uint16_t BrowserHome = 0x0223;
inline constexpr std::uint16_t BrowserRefresh = 0x0227;
inline constexpr std::uint16_t BrowserStop = 0x0226;
inline constexpr std::uint16_t BrowserForward = 0x0225;
inline constexpr std::uint16_t BrowserBack = 0x0224;
inline constexpr std::uint16_t BrowserFavorites = 0x022A;
inline constexpr std::uint16_t BrowserSearch = 0x0221;
inline constexpr std::uint16_t Calculator = 0x0192;
inline constexpr std::uint16_t MyComputer = 0x0194;
inline constexpr std::uint16_t Mail = 0x018A;
} // namespace consumer

constexpr ActionCode consumerAction(std::uint16_t usage) {
    return {toByte(ActionType::ConsumerKey), static_cast<std::uint8_t>(usage & 0xFF),
            static_cast<std::uint8_t>(usage >> 8), 0};
}

// code3 of a macro action, equal to the stored macro's type.
enum class MacroType : std::uint8_t {
    cyclicRepetition = 0,
    cycleWhileHolding = 2,
    loopOtherKeysPressed = 3,
    loopSameKeysPressed = 4, // firmware 2.0.0 or later
};

struct MacroTypeInfo {
    MacroType type;
    std::string_view name;       // string id the macro editor shows
    std::string_view hint;       // string id of its explanation
    bool needsFirmware2 = false; // offered only by a mouse with firmware 2.0.0 or later
};
inline constexpr std::array<MacroTypeInfo, 4> macroTypes{{
    {MacroType::cyclicRepetition, "cyclicRepetition", "onceMacro"},
    {MacroType::cycleWhileHolding, "cycleWhileHolding", "cycleWhileHoldingTip"},
    {MacroType::loopOtherKeysPressed, "loopOtherKeysPressed", "loopOtherKeysPressedTip"},
    {MacroType::loopSameKeysPressed, "loopSameKeysPressed", "loopSameKeysPressedTip", true},
}};
// The entry of a type.
constexpr const MacroTypeInfo& macroTypeInfo(MacroType type) {
    for (const auto& t : macroTypes)
        if (t.type == type)
            return t;
    return macroTypes.front();
}

// "CTRL", "WIN", "ALT", "SHIFT" in that order, each once, left and right alike.
QStringList modifierNames(int modifierByte);

// Recorded mouse events carry the browser's button number as text ("0" left ... "4" forward).
std::optional<std::uint8_t> buttonBitForWebButton(std::string_view webButton);
std::optional<std::uint8_t> buttonBitForWebButton(const QString& webButton);

} // namespace orvik
