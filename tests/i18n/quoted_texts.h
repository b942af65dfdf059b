/*
 * Holds two constant tables for tests of the translations: one pairs ids with the exact English
 * wording expected for them, the other lists ids without a wording. There is no code here, so an
 * entry checks nothing until a test that includes the header walks the tables and looks the ids
 * up. The tables overlap: ids such as "addDevice" and "530" stand in both, so code that joins them
 * has to accept repeats. Both arrays are inline, so every source file that includes the header
 * shares one copy of each.
 */
#pragma once

// English texts that the screens show exactly as worded, and the further ids they look up.
// Extend kUsedIds (or feed StringCatalog::missing) with the ids new code asks for.

namespace orvik::test {

// One expected translation. It is a plain aggregate, and the rows of the table below fill it by
// position, so the order of the two members is part of the table's format. Both members have the
// same type, so swapping them would still compile and would quietly turn every id into a wording.
// The strings are literals that live as long as the program, so nothing owns or frees them.
struct QuotedText {
    // The lookup key, compared character by character and therefore case-sensitive. Some ids are
    // plain numbers written as text, and some join a number and a word, as "110_dpi" does, so an
    // id must not be parsed as a number. Comparing two ids with == would compare addresses; build
    // a std::string or std::string_view first.
    const char* id;
    // The wording as the catalogue stores it, before placeholders are filled in: "findDevice"
    // holds "Found {{count}} devices", not a sentence with a number in it. A row written with an
    // id alone would still compile and leave this pointer null, so give both parts in each new
    // row.
    const char* english;
};

// The compiler counts the rows, so one can be added in any group without changing a size; the
// groups only help a reader find the screen. The wording cannot serve as a key, because several
// ids share one text: "DPI" belongs to "110_dpi", "dpiSetting" and "dpi", and "Macro" to "530" and
// "recordMacro". Punctuation and capitals count too: "operationing" expects three dots at the end.
// A changed wording therefore has to be changed here in exactly the same form.
inline const QuotedText kQuotedEnglish[] = {
    // key tables and action names
    {"126", "Volume +"}, {"127", "Volume -"}, {"128", "Mute"}, {"129", "Play/Pause"}, {"130", "Stop"},
    {"131", "Previous Track"}, {"132", "Next Track"}, {"133", "Multimedia"}, {"134", "Home"},
    {"135", "Browser - Refresh"}, {"136", "Browser - Stop"}, {"137", "Browser - Forward"},
    {"138", "Browser - Backward"}, {"139", "Browser - Favorites"}, {"140", "Browser - Search"},
    {"141", "Calculator"}, {"142", "My Computer"}, {"143", "Email"},
    {"530", "Macro"}, {"10_name", "Velkor Brisa A"}, {"101_mouse", "Mouse Function"}, {"110_dpi", "DPI"},
    {"123_disable", "Disable"}, {"124_media", "Multimedia Keys"}, {"fireKey", "Fire key"},
    {"copy", "Copy"}, {"cut", "Cut"}, {"paste", "Paste"}, {"dpiSwitch", "DPI switch"}, {"forbidden", "Disable"},
    {"leftButton", "Left Button"}, {"middleButton", "Middle Button"}, {"resetting", "Reset"},
    {"downMoveLight", "Moving without turning off backlight"}, {"moveLight", ""},
    {"colorfulCoverage1", "Colorful Overlay 1"}, {"colorfulCoverage2", "Colorful Overlay 1"},
    // home screen
    {"addDevice", "Add new device"}, {"operationing", "Operating..."}, {"loading", "Loading..."},
    {"findDevice", "Found {{count}} devices"}, {"13_tip", "Only supports Chrome and Edge browsers"},
    // detail frame
    {"keySetting", "Key remapping"}, {"dpiSetting", "DPI"}, {"performanceSetting", "Performance"},
    {"otherSetting", "Others"}, {"charging", "Charging"}, {"lessThan", "Less than {{val}}"},
    {"sufficientCharge", "Sufficient power"}, {"wiredConnect", "Wired"}, {"2.4GConnect", "2.4G"},
    {"myEquipment", "My device"},
    // button assignment
    {"leftBtnNoChange", "Left button modification not allowed"}, {"haveSet", "Have set"},
    {"restAllDefault", "Reset to default"}, {"restoreDefault", "Restore defaults"}, {"tips", "Prompt"},
    {"reset", "Reset"}, {"cancel", "Cancel"}, {"systemKey", "System"}, {"keyboardKey", "Keyboard"},
    {"order", "Instruction"}, {"recordMacro", "Macro"}, {"mouse", "Mouse"}, {"edit", "Edit"},
    {"multimedia", "Multimedia"}, {"system", "System"}, {"navigation", "Navigation"},
    {"efficiency", "Efficiency"}, {"other", "Others"}, {"dpi", "DPI"},
    // macro editor
    {"macroAssignTip", "Drag or click the macro to the target device button for allocation"},
    {"newMacro", "Create macro"}, {"save", "Save"}, {"exitMacro", "Exit Macro"}, {"createType", "Create type"},
    {"standardDelay", "Standard delay"}, {"startRecording", "Record"}, {"continueRecording", "Resume"},
    {"stopRecording", "Pause"}, {"insertMouseButton", "Insert mouse button"},
    {"insertKeyboardKeys", "Insert keyboard keys"}, {"insertDelayTime", "Insert delay time"},
    {"cycleWhileHolding", "Hold down to the loop"},
    {"cycleWhileHoldingTip", "Pressing the key will continuously execute the macro, releasing it stops"},
    {"loopSameKeysPressed", "Loop until the same key is pressed"},
    {"loopOtherKeysPressed", "Loop until another key is pressed"}, {"cyclicRepetition", "Repeatedly loop"},
    {"onceMacro", "Press to execute the macro, and press again to repeat 1 time"},
    {"macroName", "Naming the macro"},
    {"pleaseEnter", "After entering the name, press the Enter key to create the macro name"},
    {"selectMacroType", "Please select the type of macro to create"}, {"saveSuccess", "Save successful"},
    {"isSave", "Do you want to save the recording of the macro?"}, {"saveExit", "Save and exit"},
    {"saveFail", "Save fail"}, {"directExit", "Exit directly"},
    {"resetMarco", "Are you sure you want to reset? This action will clear the recorded macros"},
    {"haveReset", "Has been reset"},
    // DPI tab
    {"restDefaultSetting", "Restore default settings"}, {"currentDpi", "Current DPI"}, {"slow", "Slow"},
    {"fast", "Fast"}, {"dpiTips", "DPI indicates mouse sensitivity. Use the DPI button to adjust swiftly."},
    // performance tab
    {"forwardDirection", "Forward"}, {"reverseDirection", "Reverse"}, {"sleepSetting", "Hibernate setting"},
    {"minute", "minutes"}, {"neverSleep", "Never sleep"}, {"lODSilentHeight", "LOD Silent Height"},
    {"sensorSetting", "Sensor setting"}, {"rippleControl", "Waveform control"},
    {"lineCorrection", "Line correction"}, {"modeSetting", "Mode setting"}, {"esportsMode", "eSports mode"},
    // other settings
    {"restoreFactorySetting", "Restore factory settings"},
    {"restoreFactoryTip", "All settings will be restored to factory defaults, please proceed with caution"},
    {"factoryRecovery", "Restore"}, {"restore", "Restore"}, {"mouseReset", "Mouse reset"},
    {"resetConfirm", "This operation will clear all settings. Are you sure you want to restore factory settings?"},
    // profile manager
    {"onboardConfig", "Onboard configuration"}, {"createConfig", "Create"}, {"import", "Import"},
    {"rename", "Rename"}, {"export", "Export"}, {"delete", "Delete"}, {"createConfigName", "Create configuration"},
    {"createConfigTip", "A configuration scheme will be replicated based on the currently selected one."},
    {"enterConfigName", "Please enter the configuration scheme name"}, {"ok", "Confirm"},
    {"lengthNotAllowEmpty", "The name cannot be left blank"},
    {"lengthLimit", "Configuration name length should be 1-20 characters"},
    {"haveSameName", "The name already exists, please re-enter"},
    {"createSuccess", "Configuration created successfully"}, {"errorType", "Error type"},
    {"notApplicable", "Not applicable"}, {"importFail", "Import fail"}, {"maxLimit", "Max limit"},
    {"importSuccess", "Import successful"}, {"failTypeError", "Fail type error"}, {"isHave", "IsHave"},
    {"succeededRename", "Name modification successful"},
    {"noAllowDel", "Can't delete in-use configuration schemes"}, {"delConfigFile", "Delete config file"},
    {"deleteSuccess", "Deleted"},
};

// Ids the screens, key tables and device context look up whose English wording is ours.
inline const char* const kUsedIds[] = {
    "102", "104", "105", "106", "107", "108", "109",
    "rightButton", "backward", "forward", "scrollUp", "scrollDown",
    "playPause", "mute", "stopPlaying", "previousTrack", "nextTrack", "volumeUp", "volumeDown",
    "screenBrightnessUp", "screenBrightnessDown", "browserHomePage", "browserRefresh", "browserStop",
    "browserForward", "browserBackward", "browserFavorite", "browserSearch", "calculator", "myComputer",
    "mailbox", "keyboard", "zoomOut", "zoomIn", "selectAll", "new", "undo", "open", "newItem", "closeItem",
    "retreat", "forwardLead", "taskbar", "hideShowDesktop", "openNarrator", "cycleTaskbarApps",
    "actionCenter", "fileExplorer", "windowsSettingsCenter", "lockScreen", "projectToOtherDevices",
    "jumpToTray", "launchXboxGameBar", "run", "search", "displaySettings", "easyMenu", "emojiPanel",
    "magnifier", "taskManager", "startMenu", "appSwitcher", "endApp", "switchToNextApp",
    "restAllDefaultComfirm", "systemAssignTip", "keyAssignTip", "orderAssignTip",
    "loopSameKeysPressedTip", "loopOtherKeysPressedTip",
    "rippleControlTip", "lineCorrectionTip", "motionSyncTip", "sleepTip", "pollingRateSetting", "pollingTip",
    "keyDebounceTime", "keyDebounceTimeTip", "milliseconds", "lODSilentHeightTip", "esportsModeTip",
    "rollerDirection", "rollerDirectionTip", "sureDelPre", "sureDelAfter",
    // asked for by the home screen, the device context and orvikctl
    "addDevice", "operationing", "loading", "findDevice", "13_tip", "530", "onboardConfig",
    "leftBtnNoChange", "charging", "wiredConnect", "2.4GConnect",
};

} // namespace orvik::test
