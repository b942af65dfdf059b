/*
 * Holds the fixed tables that lead from a browser key code to a key code name, and from that name
 * to a numeric usage and a caption, along with the functions that search them. The key code name
 * is the join: "KeyA" gives "KC_A", which gives usage 4 and caption "A". A further table, computed
 * by the compiler, joins browser codes straight to captions, so a caption needs one search at run
 * time instead of two. The tables are constant, so calls need no set-up and share no mutable
 * state.
 */
#pragma once

// Browser key codes ("KeyA", "ShiftRight"), key code names ("KC_A"), keyboard usages and captions.

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace orvik {

// Usages in the table run from 4 to 231, so each fits in one byte. A name without a row is
// reported as no value, not as 0.
struct KeyCodeUsage {
    // The views in the table rows point at string literals, which last for the whole program, so a
    // view copied out of a row doesn't dangle.
    std::string_view keyCode;
    int usage;
};
// Several browser codes may share one key code name, so the table can't be turned round to find
// the browser code: "Comma" and "NumpadComma" both give "KC_COMM".
struct WebCodeKey {
    std::string_view webCode;
    // Must be spelled exactly as in keyCodeUsages and keyCodeLabels; a name absent from the first
    // yields no usage, and one absent from the second no caption.
    std::string_view keyCode;
};
// Captions are not unique: left and right Alt both read "ALT", so a caption can't identify a key.
struct KeyCodeLabel {
    std::string_view keyCode;
    std::string_view label; // UTF-8
};
// Rows of this type are made by buildWebCodeLabels, not written by hand, so a changed caption in
// keyCodeLabels reaches them on the next build.
struct WebCodeLabel {
    std::string_view webCode;
    std::string_view label; // UTF-8
};

// Keyboard/Keypad-page usages, except the three audio keys which the mouse takes as 0xA8-0xAA.
inline constexpr std::array<KeyCodeUsage, 123> keyCodeUsages{{
    {"KC_A", 4},      {"KC_B", 5},      {"KC_C", 6},      {"KC_D", 7},      {"KC_E", 8},
    {"KC_F", 9},      {"KC_G", 10},     {"KC_H", 11},     {"KC_I", 12},     {"KC_J", 13},
    {"KC_K", 14},     {"KC_L", 15},     {"KC_M", 16},     {"KC_N", 17},     {"KC_O", 18},
    {"KC_P", 19},     {"KC_Q", 20},     {"KC_R", 21},     {"KC_S", 22},     {"KC_T", 23},
    {"KC_U", 24},     {"KC_V", 25},     {"KC_W", 26},     {"KC_X", 27},     {"KC_Y", 28},
    {"KC_Z", 29},     {"KC_1", 30},     {"KC_2", 31},     {"KC_3", 32},     {"KC_4", 33},
    {"KC_5", 34},     {"KC_6", 35},     {"KC_7", 36},     {"KC_8", 37},     {"KC_9", 38},
    {"KC_0", 39},     {"KC_ENT", 40},   {"KC_ESC", 41},   {"KC_BSPC", 42},  {"KC_TAB", 43},
    {"KC_SPC", 44},   {"KC_MINS", 45},  {"KC_EQL", 46},   {"KC_LBRC", 47},  {"KC_RBRC", 48},
    {"KC_BSLS", 49},  {"KC_SCLN", 51},  {"KC_QUOT", 52},  {"KC_GRV", 53},   {"KC_COMM", 54},
    {"KC_DOT", 55},   {"KC_SLSH", 56},  {"KC_CAPS", 57},  {"KC_F1", 58},    {"KC_F2", 59},
    {"KC_F3", 60},    {"KC_F4", 61},    {"KC_F5", 62},    {"KC_F6", 63},    {"KC_F7", 64},
    {"KC_F8", 65},    {"KC_F9", 66},    {"KC_F10", 67},   {"KC_F11", 68},   {"KC_F12", 69},
    {"KC_PSCR", 70},  {"KC_SLCK", 71},  {"KC_PAUS", 72},  {"KC_INS", 73},   {"KC_HOME", 74},
    {"KC_PGUP", 75},  {"KC_DEL", 76},   {"KC_END", 77},   {"KC_PGDN", 78},  {"KC_RGHT", 79},
    {"KC_LEFT", 80},  {"KC_DOWN", 81},  {"KC_UP", 82},    {"KC_NLCK", 83},  {"KC_PSLS", 84},
    {"KC_PAST", 85},  {"KC_PMNS", 86},  {"KC_PPLS", 87},  {"KC_PENT", 88},  {"KC_P1", 89},
    {"KC_P2", 90},    {"KC_P3", 91},    {"KC_P4", 92},    {"KC_P5", 93},    {"KC_P6", 94},
    {"KC_P7", 95},    {"KC_P8", 96},    {"KC_P9", 97},    {"KC_P0", 98},    {"KC_PDOT", 99},
    {"KC_APP", 101},  {"KC_PEQL", 103}, {"KC_F13", 104},  {"KC_F14", 105},  {"KC_F15", 106},
    {"KC_F16", 107},  {"KC_F17", 108},  {"KC_F18", 109},  {"KC_F19", 110},  {"KC_F20", 111},
    {"KC_F21", 112},  {"KC_F22", 113},  {"KC_F23", 114},  {"KC_F24", 115},  {"KC_HELP", 117},
    {"KC_RO", 135},   {"KC_JYEN", 137}, {"KC_MUTE", 168}, {"KC_VOLU", 169}, {"KC_VOLD", 170},
    {"KC_LCTL", 224}, {"KC_LSFT", 225}, {"KC_LALT", 226}, {"KC_LGUI", 227}, {"KC_RCTL", 228},
    {"KC_RSFT", 229}, {"KC_RALT", 230}, {"KC_RGUI", 231},
}};

// The 126 rows lead to 123 distinct names, as three names have two browser codes each: the two
// Meta/OS pairs and the comma. The size must change with the rows: too small a number doesn't
// compile, too large a one leaves rows of empty views at the end.
inline constexpr std::array<WebCodeKey, 126> webCodeKeys{{
    {"Digit0", "KC_0"},
    {"Digit1", "KC_1"},
    {"Digit2", "KC_2"},
    {"Digit3", "KC_3"},
    {"Digit4", "KC_4"},
    {"Digit5", "KC_5"},
    {"Digit6", "KC_6"},
    {"Digit7", "KC_7"},
    {"Digit8", "KC_8"},
    {"Digit9", "KC_9"},
    {"KeyA", "KC_A"},
    {"KeyB", "KC_B"},
    {"KeyC", "KC_C"},
    {"KeyD", "KC_D"},
    {"KeyE", "KC_E"},
    {"KeyF", "KC_F"},
    {"KeyG", "KC_G"},
    {"KeyH", "KC_H"},
    {"KeyI", "KC_I"},
    {"KeyJ", "KC_J"},
    {"KeyK", "KC_K"},
    {"KeyL", "KC_L"},
    {"KeyM", "KC_M"},
    {"KeyN", "KC_N"},
    {"KeyO", "KC_O"},
    {"KeyP", "KC_P"},
    {"KeyQ", "KC_Q"},
    {"KeyR", "KC_R"},
    {"KeyS", "KC_S"},
    {"KeyT", "KC_T"},
    {"KeyU", "KC_U"},
    {"KeyV", "KC_V"},
    {"KeyW", "KC_W"},
    {"KeyX", "KC_X"},
    {"KeyY", "KC_Y"},
    {"KeyZ", "KC_Z"},
    {"F1", "KC_F1"},
    {"F2", "KC_F2"},
    {"F3", "KC_F3"},
    {"F4", "KC_F4"},
    {"F5", "KC_F5"},
    {"F6", "KC_F6"},
    {"F7", "KC_F7"},
    {"F8", "KC_F8"},
    {"F9", "KC_F9"},
    {"F10", "KC_F10"},
    {"F11", "KC_F11"},
    {"F12", "KC_F12"},
    {"F13", "KC_F13"},
    {"F14", "KC_F14"},
    {"F15", "KC_F15"},
    {"F16", "KC_F16"},
    {"F17", "KC_F17"},
    {"F18", "KC_F18"},
    {"F19", "KC_F19"},
    {"F20", "KC_F20"},
    {"F21", "KC_F21"},
    {"F22", "KC_F22"},
    {"F23", "KC_F23"},
    {"F24", "KC_F24"},
    {"Comma", "KC_COMM"},
    {"Period", "KC_DOT"},
    {"Semicolon", "KC_SCLN"},
    {"Quote", "KC_QUOT"},
    {"BracketLeft", "KC_LBRC"},
    {"BracketRight", "KC_RBRC"},
    {"Backspace", "KC_BSPC"},
    {"Backquote", "KC_GRV"},
    {"Slash", "KC_SLSH"},
    {"Backslash", "KC_BSLS"},
    {"Minus", "KC_MINS"},
    {"Equal", "KC_EQL"},
    {"IntlRo", "KC_RO"},
    {"IntlYen", "KC_JYEN"},
    {"AltLeft", "KC_LALT"},
    {"AltRight", "KC_RALT"},
    {"CapsLock", "KC_CAPS"},
    {"ControlLeft", "KC_LCTL"},
    {"ControlRight", "KC_RCTL"},
    {"MetaLeft", "KC_LGUI"},
    {"OSLeft", "KC_LGUI"},
    {"MetaRight", "KC_RGUI"},
    {"OSRight", "KC_RGUI"},
    {"ShiftLeft", "KC_LSFT"},
    {"ShiftRight", "KC_RSFT"},
    {"ContextMenu", "KC_APP"},
    {"Enter", "KC_ENT"},
    {"Space", "KC_SPC"},
    {"Tab", "KC_TAB"},
    {"Delete", "KC_DEL"},
    {"End", "KC_END"},
    {"Help", "KC_HELP"},
    {"Home", "KC_HOME"},
    {"Insert", "KC_INS"},
    {"PageDown", "KC_PGDN"},
    {"PageUp", "KC_PGUP"},
    {"ArrowDown", "KC_DOWN"},
    {"ArrowLeft", "KC_LEFT"},
    {"ArrowRight", "KC_RGHT"},
    {"ArrowUp", "KC_UP"},
    {"Escape", "KC_ESC"},
    {"PrintScreen", "KC_PSCR"},
    {"ScrollLock", "KC_SLCK"},
    {"AudioVolumeUp", "KC_VOLU"},
    {"AudioVolumeDown", "KC_VOLD"},
    {"AudioVolumeMute", "KC_MUTE"},
    {"Pause", "KC_PAUS"},
    {"NumLock", "KC_NLCK"},
    {"Numpad0", "KC_P0"},
    {"Numpad1", "KC_P1"},
    {"Numpad2", "KC_P2"},
    {"Numpad3", "KC_P3"},
    {"Numpad4", "KC_P4"},
    {"Numpad5", "KC_P5"},
    {"Numpad6", "KC_P6"},
    {"Numpad7", "KC_P7"},
    {"Numpad8", "KC_P8"},
    {"Numpad9", "KC_P9"},
    {"NumpadAdd", "KC_PPLS"},
    {"NumpadComma", "KC_COMM"}, // the main comma key, not a keypad comma
    {"NumpadDecimal", "KC_PDOT"},
    {"NumpadDivide", "KC_PSLS"},
    {"NumpadEnter", "KC_PENT"},
    {"NumpadEqual", "KC_PEQL"},
    {"NumpadMultiply", "KC_PAST"},
    {"NumpadSubtract", "KC_PMNS"},
}};

// F14-F24 and KC_JYEN have no caption.
inline constexpr std::array<KeyCodeLabel, 111> keyCodeLabels{{
    {"KC_A", "A"},        {"KC_B", "B"},        {"KC_C", "C"},
    {"KC_D", "D"},        {"KC_E", "E"},        {"KC_F", "F"},
    {"KC_G", "G"},        {"KC_H", "H"},        {"KC_I", "I"},
    {"KC_J", "J"},        {"KC_K", "K"},        {"KC_L", "L"},
    {"KC_M", "M"},        {"KC_N", "N"},        {"KC_O", "O"},
    {"KC_P", "P"},        {"KC_Q", "Q"},        {"KC_R", "R"},
    {"KC_S", "S"},        {"KC_T", "T"},        {"KC_U", "U"},
    {"KC_V", "V"},        {"KC_W", "W"},        {"KC_X", "X"},
    {"KC_Y", "Y"},        {"KC_Z", "Z"},        {"KC_1", "1 !"},
    {"KC_2", "2 @"},      {"KC_3", "3 #"},      {"KC_4", "4 $"},
    {"KC_5", "5 %"},      {"KC_6", "6 ^"},      {"KC_7", "7 &"},
    {"KC_8", "8 *"},      {"KC_9", "9 ("},      {"KC_0", "0 )"},
    {"KC_ENT", "ENTER"},  {"KC_ESC", "ESC"},    {"KC_BSPC", "BACKSPACE"},
    {"KC_TAB", "TAB"},    {"KC_SPC", "SPACE"},  {"KC_MINS", "- _"},
    {"KC_EQL", "= +"},    {"KC_LBRC", "[ {"},   {"KC_RBRC", "] }"},
    {"KC_BSLS", "\\ |"},  {"KC_SCLN", "; :"},   {"KC_QUOT", "' \""},
    {"KC_GRV", "`"},      {"KC_COMM", ", <"},   {"KC_DOT", ". >"},
    {"KC_SLSH", "/ ?"},   {"KC_CAPS", "CAPS"},  {"KC_F1", "F1"},
    {"KC_F2", "F2"},      {"KC_F3", "F3"},      {"KC_F4", "F4"},
    {"KC_F5", "F5"},      {"KC_F6", "F6"},      {"KC_F7", "F7"},
    {"KC_F8", "F8"},      {"KC_F9", "F9"},      {"KC_F10", "F10"},
    {"KC_F11", "F11"},    {"KC_F12", "F12"},    {"KC_F13", "F13"},
    {"KC_PSCR", "PR"},    {"KC_SLCK", "SC"},    {"KC_PAUS", "PS"},
    {"KC_INS", "INS"},    {"KC_HOME", "HOME"},  {"KC_PGUP", "PGUP"},
    {"KC_DEL", "DEL"},    {"KC_END", "END"},    {"KC_PGDN", "PGDN"},
    {"KC_RGHT", "→"},     {"KC_LEFT", "←"},     {"KC_DOWN", "↓"},
    {"KC_UP", "↑"},       {"KC_NLCK", "N.Lck"}, {"KC_PSLS", "÷"},
    {"KC_PAST", "×"},     {"KC_PMNS", "-"},     {"KC_PPLS", "+"},
    {"KC_PENT", "N.Ent"}, {"KC_PDOT", "."},     {"KC_PEQL", "="},
    {"KC_APP", "MENU"},   {"KC_HELP", "Help"},  {"KC_RO", "/"},
    {"KC_LALT", "ALT"},   {"KC_RALT", "ALT"},   {"KC_LCTL", "CTRL"},
    {"KC_RCTL", "CTRL"},  {"KC_LGUI", "WIN"},   {"KC_RGUI", "WIN"},
    {"KC_LSFT", "SHIFT"}, {"KC_RSFT", "SHIFT"}, {"KC_VOLU", "Vol+"},
    {"KC_VOLD", "Vol-"},  {"KC_MUTE", "Mute"},  {"KC_P1", "Num 1"},
    {"KC_P2", "Num 2"},   {"KC_P3", "Num 3"},   {"KC_P4", "Num 4"},
    {"KC_P5", "Num 5"},   {"KC_P6", "Num 6"},   {"KC_P7", "Num 7"},
    {"KC_P8", "Num 8"},   {"KC_P9", "Num 9"},   {"KC_P0", "Num 0"},
}};

namespace detail {
// Does the same search as keyCodeLabel, which isn't constexpr and so can't run during compilation.
// Both take the first matching row, so their answers agree.
constexpr std::optional<std::string_view> constexprKeyCodeLabel(std::string_view keyCode) {
    for (const auto& e : keyCodeLabels)
        if (e.keyCode == keyCode)
            return e.label;
    return std::nullopt;
}
// First of two passes: std::array needs its length as a constant, so captioned rows are counted
// before any is copied. "MetaLeft" and "OSLeft" count separately, which is why 111 captions give
// 114 rows.
constexpr std::size_t countLabelledWebCodes() {
    std::size_t n = 0;
    for (const auto& e : webCodeKeys)
        if (constexprKeyCodeLabel(e.keyCode))
            ++n;
    return n;
}
// N must be the result of countLabelledWebCodes. A smaller N would make the loop write past the
// array, which stops compilation here; a larger one would leave blank rows at the end.
template <std::size_t N> constexpr std::array<WebCodeLabel, N> buildWebCodeLabels() {
    std::array<WebCodeLabel, N> out{};
    std::size_t i = 0;
    // Must apply the same test as the counting pass. A row without a caption doesn't advance i, so
    // the result has no gaps and keeps the order of webCodeKeys: "Digit0" with "0 )" comes first.
    for (const auto& e : webCodeKeys)
        if (auto label = constexprKeyCodeLabel(e.keyCode))
            out[i++] = {e.webCode, *label};
    return out;
}
} // namespace detail

// Every browser key code of webCodeKeys whose key code name has a caption (all but IntlYen, F14-F24).
inline constexpr auto webCodeLabels = detail::buildWebCodeLabels<detail::countLabelledWebCodes()>();
// 126 browser codes less the 12 without a caption make 114. Adding a captioned browser code, or a
// caption for "IntlYen", stops the build until this number is changed too. It checks the count,
// not the texts.
static_assert(webCodeLabels.size() == 114);

// Table look-ups; nothing when the name has no entry.
std::optional<int> keyCodeUsage(std::string_view keyCode);
// The returned view refers to the static table, not to the argument, so it may outlive the string
// passed in.
std::optional<std::string_view> keyCodeForWebCode(std::string_view webCode);
std::optional<std::string_view> keyCodeLabel(std::string_view keyCode);

// The usage for a browser key code (through its key code name), or nothing.
std::optional<int> usageForWebCode(std::string_view webCode);
std::optional<int> usageForWebCode(const QString& webCode);
// A string literal can convert to std::string_view and to QString alike, which would make the call
// ambiguous without this exact overload. The pointer must be non-null and end in a zero byte.
inline std::optional<int> usageForWebCode(const char* webCode) {
    return usageForWebCode(std::string_view(webCode));
}

// Caption for a browser key code; empty for an empty code or one without entry.
QString labelForWebCode(std::string_view webCode);
// An empty result doesn't mean the code is unknown: "IntlYen" has no caption, yet usageForWebCode
// gives 137 for it.
QString labelForWebCode(const QString& webCode);
inline QString labelForWebCode(const char* webCode) {
    return labelForWebCode(std::string_view(webCode));
}

} // namespace orvik
