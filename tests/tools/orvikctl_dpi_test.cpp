// orvikctl's dpi commands against orvik-virtual-mouse: the DPI tab's rules from the shell.

#include "orvikctl_processes.h"

namespace orvik {
namespace {

TEST_F(OrvikctlProcess, DpiCommandsApplyTheDpiTabsRules) {
    startMouse();
    // The six levels are 16-bit words placed one after the other in the configuration frame: level
    // 0 at byte 13, level 1 at 15, up to level 5 at 23.
    const auto levels = [&] {
        std::vector<int> out;
        const Json s = state();
        for (int level = 0; level < 6; ++level)
            out.push_back(configWord(s, 13 + 2 * level));
        return out;
    };
    const auto ok = [&](const QStringList& args) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' ')) << ": " << qPrintable(r.err);
        return r.out;
    };
    const QString dpi = QStringLiteral("dpi");

    // The window's example: 5000 in level 2 of the default levels moves the selection to level 3.
    QString out = ok({dpi, QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("5000")});
    // Level 2 held 3200. With 5000 in its place the levels are sorted again, so 4800 moves down to
    // level 2 and 5000 lands in level 3.
    EXPECT_EQ(levels(), (std::vector<int>{1200, 2400, 4800, 5000, 6400, 12000}));
    // The frame holds the selected level plus one, so level 3 reads as 4 here, while the profile
    // below holds the plain index 3.
    EXPECT_EQ(configByte(state(), 12), 4);
    EXPECT_NE(out.indexOf(QStringLiteral("level 3 selected")), -1) << qPrintable(out);
    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    EXPECT_EQ(profiles[0]["defaultConfig"]["dpi4_value"], 5000);
    EXPECT_EQ(profiles[0]["defaultConfig"]["dpi_index"], 3);

    // Values go up to the next step of 50: 1234 becomes 1250, and the output has to say so.
    out = ok({dpi, QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("1234")});
    EXPECT_NE(out.indexOf(QStringLiteral("1234 stored as 1250")), -1) << qPrintable(out);
    EXPECT_EQ(levels(), (std::vector<int>{1250, 2400, 4800, 5000, 6400, 12000}));
    // Above the product's maximum the value is cut to 24000, not refused.
    ok({dpi, QStringLiteral("set"), QStringLiteral("5"), QStringLiteral("99999")});
    EXPECT_EQ(levels().back(), 24000);

    // Selecting changes the index byte only.
    const Json before = state();
    ok({dpi, QStringLiteral("select"), QStringLiteral("1")});
    const Json after = state();
    // Compares the frame byte by byte; byte 12 must be 2, that is level 1 plus one.
    for (int b = 9; b <= 54; ++b)
        EXPECT_EQ(configByte(after, b), b == 12 ? 2 : configByte(before, b)) << "byte " << b;

    ok({dpi, QStringLiteral("reset")});
    EXPECT_EQ(levels(), (std::vector<int>{1200, 2400, 3200, 4800, 6400, 12000}));
    EXPECT_EQ(configByte(state(), 11), 6);
    // Level 2 is selected again, stored as 3.
    EXPECT_EQ(configByte(state(), 12), 3);

    // Levels the mouse does not use, and values that are no number.
    ok({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi_count=3"),
        QStringLiteral("dpi_index=0")});
    // With three levels in use only 0 to 2 can be chosen. This snapshot is the reference for the
    // four refusals that follow.
    const Json three = state();
    // Levels 3 and 4 exist but are not in use, which fails with code 1. Text that is no number, or
    // a level outside 0 to 5, is wrong for any mouse and fails as bad usage with code 2.
    expectOneLineFailure(run({dpi, QStringLiteral("select"), QStringLiteral("4")}), 1,
                         QStringLiteral("not in use"));
    expectOneLineFailure(run({dpi, QStringLiteral("set"), QStringLiteral("3"), QStringLiteral("800")}), 1,
                         QStringLiteral("not in use"));
    expectOneLineFailure(run({dpi, QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("fast")}), 2,
                         QStringLiteral("VALUE must be a number"));
    expectOneLineFailure(run({dpi, QStringLiteral("select"), QStringLiteral("6")}), 2,
                         QStringLiteral("LEVEL must be 0 to 5"));
    // None of the refused commands may have changed a byte of the configuration.
    EXPECT_EQ(state()["config"], three["config"]);
}

} // namespace
} // namespace orvik
