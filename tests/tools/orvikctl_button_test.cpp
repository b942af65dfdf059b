// orvikctl's button commands against orvik-virtual-mouse.

#include "orvikctl_processes.h"

#include <array>

namespace orvik {
namespace {

// Each command is checked twice: the stored profile must show the action's name right after it,
// and the mouse must hold its four bytes once all commands have run.
TEST_F(OrvikctlProcess, ButtonSetWritesTheActionToMouseAndProfile) {
    startMouse();
    struct Case {
        const char* slot;
        QStringList action;
        std::array<int, 4> bytes;
        std::string keyName;
    };
    // Slot 2 passes its action as three separate words, which together give "Ctrl + C". Slot 5
    // passes raw hexadecimal bytes instead of a name, and the profile must still show the name
    // that belongs to them, "Volume +".
    const Case cases[] = {
        {"1", {QStringLiteral("Middle Button")}, {0x20, 0x04, 0, 0}, "Middle Button"},
        {"2",
         {QStringLiteral("Ctrl"), QStringLiteral("+"), QStringLiteral("C")},
         {0x10, 0x01, 0x06, 0},
         "Ctrl + C"},
        {"3", {QStringLiteral("DPI +")}, {0xF0, 0x01, 0x01, 0}, "DPI +"},
        {"5", {QStringLiteral("30 e9 00 00")}, {0x30, 0xE9, 0, 0}, "Volume +"},
    };
    for (const auto& c : cases) {
        const Outcome r =
            run(QStringList{QStringLiteral("button"), QStringLiteral("set"), QString::fromUtf8(c.slot)} +
                c.action);
        ASSERT_EQ(r.code, 0) << c.slot << qPrintable(r.err);
        // The next command's read-out names the slot by the program's own rule, so look now.
        const auto slot = static_cast<std::size_t>(std::stoi(c.slot));
        const Json profiles =
            Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
        EXPECT_EQ(profiles[0]["mouseKeys"][slot]["keyName"], c.keyName) << "slot " << slot;
    }
    // Read after the last command, so a later write that disturbed an earlier slot would show
    // here.
    const Json buttons = state()["buttons"];
    for (const auto& c : cases) {
        const auto slot = static_cast<std::size_t>(std::stoi(c.slot));
        EXPECT_EQ(buttons[slot], Json(c.bytes)) << "slot " << slot;
    }
    // In hexadecimal this is 20 10 00 00; slot 4 is the one between the written slots that no case
    // names.
    EXPECT_EQ(buttons[4], Json::parse("[32,16,0,0]")); // untouched
}

TEST_F(OrvikctlProcess, LeftButtonIsRefusedWithTheProgramsText) {
    startMouse();
    const Json before = state();
    const Outcome r = run({QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("0"),
                           QStringLiteral("Middle Button")});
    expectOneLineFailure(r, 1, QStringLiteral("Left button modification not allowed"));
    // The refusal must come before any write, so the button map equals the one read at the start.
    EXPECT_EQ(state()["buttons"], before["buttons"]);
}

} // namespace
} // namespace orvik
