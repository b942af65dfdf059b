// The DPI tab's view model against the firmware emulator: what it shows after the read-out, the
// commit, selection and reset rules as they reach the mouse, the mouse's DPI button, profile
// switches, and what happens without a mouse.

#include "ui/detail/dpi_view_model.h"

#include "settings_fixture.h"
#include "state/profile_actions.h"

#include <QJsonArray>

using namespace orvik;
using namespace std::chrono_literals;
using test::byteOf;
using test::changedBytes;
using test::ConfigBytes;

namespace {

// Drives the DPI tab's view model against an emulated mouse and compares what the tab shows with
// the mouse's raw configuration bytes and with the active profile. The fixture creates the view
// model before the context connects, so it is there when the first configuration is handed over.
// Edits follow one path: a value is typed or slid, a commit sorts the levels and sends a write,
// and the tab stays pending until the outcome is known. The tests use the recorded writes and a
// quiet period to show both that a write went out and that no further one followed.
class DpiTab : public test::SettingsTabTest {
protected:
    void open(VirtualDeviceIdentity identity = wiredIdentity()) {
        plug(std::move(identity));
        makeContext();
        dpi = std::make_unique<DpiViewModel>(*context, language);
        connectContext();
    }
    // Gives one value per card, so its length follows the number of levels in use and not the
    // number the mouse stores.
    std::vector<int> shownValues() {
        std::vector<int> out;
        for (const auto& c : dpi->state().value("cards").toArray())
            out.push_back(c.toObject().value("value").toInt());
        return out;
    }
    int stateSelected() { return dpi->state().value("selected").toInt(); }
    // Decodes every stored level from the mouse's bytes, including those beyond the count in use,
    // which shownValues() leaves out.
    static DpiLevels levelsOf(const ConfigBytes& b) {
        DpiLevels out{};
        for (int i = 0; i < frame::cfg::kDpiLevels; ++i)
            out[static_cast<std::size_t>(i)] = test::dpiOf(b, i);
        return out;
    }

    std::unique_ptr<DpiViewModel> dpi;
};

// Index 2, 3200, is the level selected after a reset, so an edit that follows a reset replaces
// 3200.
constexpr DpiLevels kDefaults{1200, 2400, 3200, 4800, 6400, 12000};

TEST_F(DpiTab, ShowsTheMousesLevelsWithTheDefinitionsColoursAndTakesTheHandOverOnce) {
    MouseConfig config = MouseFirmware::productDefaults();
    config.set("dpi_count", 4);
    config.set("dpi_index", 1);
    config.set("dpi1_value", 400);
    config.set("dpi2_value", 800);
    plug();
    // Set between plugging and connecting, so the first read-out already finds these values;
    // open() leaves no room for that, which is why its steps are written out here.
    setMouseConfig(config);
    makeContext();
    dpi = std::make_unique<DpiViewModel>(*context, language);
    connectContext();
    const QJsonObject s = dpi->state();
    // Four levels are in use: the first two come from the configuration set above, the other two
    // are the product's defaults.
    EXPECT_EQ(shownValues(), (std::vector<int>{400, 800, 3200, 4800}));
    EXPECT_EQ(s.value("selected").toInt(), 1);
    EXPECT_EQ(s.value("editValue").toString(), "800");
    EXPECT_EQ(s.value("sliderValue").toInt(), 800);
    const QJsonObject second = s.value("cards").toArray()[1].toObject();
    EXPECT_EQ(second.value("color").toString(), "#00ff00");
    // The card's background is the level's colour with "1a" appended.
    EXPECT_EQ(second.value("bgColor").toString(), "#00ff001a");
    EXPECT_TRUE(second.value("selected").toBool());
    EXPECT_EQ(s.value("slider").toObject().value("color").toString(), "#00ff00");
    EXPECT_EQ(s.value("slider").toObject().value("min").toInt(), 200);
    EXPECT_EQ(s.value("slider").toObject().value("max").toInt(), 24000);
    EXPECT_EQ(s.value("slider").toObject().value("marks").toArray().size(), 13);
    EXPECT_EQ(s.value("texts").toObject().value("tips").toString(),
              QStringLiteral("Tips：DPI indicates mouse sensitivity. Use the DPI button to adjust swiftly."));
    // The flag is cleared once the levels have been taken, so later configuration changes do not
    // overwrite the tab. Taking them over is not an edit and causes no write.
    EXPECT_FALSE(context->dpiSyncData());
    EXPECT_TRUE(writes.empty());

    // Configuration changes without the hand-over leave the levels alone.
    MouseConfig other = *context->mouseConfigInfo();
    other.set("dpi1_value", 5000);
    context->setMouseConfigInfo(other);
    EXPECT_EQ(shownValues().front(), 400);
    // With it they are taken; a level the configuration holds as 0 keeps its value.
    other.set("dpi2_value", 0);
    context->setMouseConfigInfo(other);
    // The configuration has to be in place before the flag is set, because the flag is what makes
    // the tab take the levels from it.
    context->setDpiSyncData(true);
    EXPECT_TRUE(test::waitUntil([&] { return shownValues().front() == 5000; }));
    EXPECT_EQ(shownValues()[1], 800);
    EXPECT_FALSE(context->dpiSyncData());
}

TEST_F(DpiTab, EachCommitSortsTheLevelsAndWritesThemOnceWithTheNewSelection) {
    open();
    // The typed value replaces the selected level, 3200, and the list is sorted again. "1234" is
    // rounded to the nearest 50, 1250, which sorts in behind 1200, so the selection moves to index
    // 1. Values outside the range end at 200 or 24000, and text that is not a number counts as the
    // minimum.
    const struct {
        const char* typed;
        int value;
        DpiLevels levels;
        int selected;
    } cases[] = {
        {"1234", 1250, {1200, 1250, 2400, 4800, 6400, 12000}, 1},
        {"150", 200, {200, 1200, 2400, 4800, 6400, 12000}, 0},
        {"99999", 24000, {1200, 2400, 4800, 6400, 12000, 24000}, 5},
        {"", 200, {200, 1200, 2400, 4800, 6400, 12000}, 0},
        {"abc", 200, {200, 1200, 2400, 4800, 6400, 12000}, 0},
        {"5000", 5000, {1200, 2400, 4800, 5000, 6400, 12000}, 3},
        {"2400", 2400, {1200, 2400, 2400, 4800, 6400, 12000}, 1}, // the first of the equal levels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Puts back the default levels and the selection at index 2, so each case starts from the
        // same list. This reset is itself a write, which is why the record is cleared before the
        // edit.
        dpi->restoreDefaults();
        ASSERT_TRUE(waitWrites(1));
        ASSERT_TRUE(settled());
        ASSERT_EQ(stateSelected(), 2);
        const ConfigBytes before = bytes();
        writes.clear();

        dpi->edit(QString::fromLatin1(c.typed));
        // Typing changes the field alone; the commit is what sends it.
        EXPECT_TRUE(writes.empty());
        dpi->commitEdit();
        EXPECT_TRUE(dpi->state().value("pending").toBool());
        ASSERT_TRUE(waitWrites(1));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(dpi->state().value("pending").toBool());
        EXPECT_EQ(shownValues(), std::vector<int>(c.levels.begin(), c.levels.end()));
        EXPECT_EQ(stateSelected(), c.selected);
        EXPECT_EQ(dpi->state().value("editValue").toString(), QString::number(c.value));
        EXPECT_EQ(levelsOf(bytes()), c.levels);
        // The mouse counts the selected level from 1, while the tab and the profile count from 0.
        EXPECT_EQ(byteOf(bytes(), 12), c.selected + 1);
        // Byte 12 is the selection and the levels lie behind it, up to byte 24. A change elsewhere
        // would mean that the commit touched settings which are not the DPI tab's.
        for (int b : changedBytes(before, bytes()))
            EXPECT_TRUE(b >= 12 && b <= 24) << "byte " << b;
        EXPECT_EQ(activeProfileConfig().get("dpi_index"), c.selected);
        EXPECT_EQ(dpiLevels(activeProfileConfig()), c.levels);
        // waitWrites(1) returns at the first write, so the quiet period is needed to show that no
        // second one comes.
        ASSERT_TRUE(quiet());
        EXPECT_EQ(writes.size(), 1u);
        writes.clear();
    }
}

TEST_F(DpiTab, LevelsBeyondTheCountTakePartInTheSort) {
    MouseConfig config = MouseFirmware::productDefaults();
    // Three levels are in use, but the mouse still stores six. 20000 replaces 1200 at index 0 and
    // sorts to the very end, index 5, which the mouse holds as 6. The levels 2400, 3200 and 4800
    // move up into the three cards, and the count stays 3.
    config.set("dpi_count", 3);
    config.set("dpi_index", 0);
    plug();
    setMouseConfig(config);
    makeContext();
    dpi = std::make_unique<DpiViewModel>(*context, language);
    connectContext();
    ASSERT_EQ(shownValues(), (std::vector<int>{1200, 2400, 3200}));
    dpi->edit(QStringLiteral("20000"));
    dpi->commitEdit();
    ASSERT_TRUE(waitWrites(1));
    EXPECT_EQ(levelsOf(bytes()), (DpiLevels{2400, 3200, 4800, 6400, 12000, 20000}));
    EXPECT_EQ(byteOf(bytes(), 12), 6); // the selection went beyond the three in use
    EXPECT_EQ(byteOf(bytes(), 11), 3);
    EXPECT_EQ(shownValues(), (std::vector<int>{2400, 3200, 4800}));
}

TEST_F(DpiTab, TheSliderWritesOnlyWhenReleasedAndSelectingWritesTheIndexOnly) {
    open();
    const ConfigBytes before = bytes();
    // A drag gives many values in a row. They move the slider and the edit field together, and the
    // last one stands.
    for (int v : {3250, 4000, 150, 7000, 7050})
        dpi->slide(v);
    EXPECT_EQ(dpi->state().value("sliderValue").toInt(), 7050);
    EXPECT_EQ(dpi->state().value("editValue").toString(), "7050");
    dpi->slide(150);
    EXPECT_EQ(dpi->state().value("sliderValue").toInt(), 200); // never below the minimum
    dpi->slide(7050);
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    // Releasing the slider sorts as a typed value does: 7050 replaces 3200 and lands at index 4,
    // so byte 12 becomes 5.
    dpi->commitSlider(7050);
    ASSERT_TRUE(waitWrites(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(levelsOf(bytes()), (DpiLevels{1200, 2400, 4800, 6400, 7050, 12000}));
    EXPECT_EQ(byteOf(bytes(), 12), 5);

    writes.clear();
    const ConfigBytes beforeSelect = bytes();
    dpi->selectLevel(1);
    ASSERT_TRUE(waitWrites(1));
    // Choosing another level leaves the levels themselves alone, so exactly one byte differs.
    EXPECT_EQ(changedBytes(beforeSelect, bytes()), std::vector<int>{12});
    EXPECT_EQ(byteOf(bytes(), 12), 2);
    EXPECT_EQ(dpi->state().value("sliderValue").toInt(), 2400);
    EXPECT_EQ(dpi->state().value("slider").toObject().value("color").toString(), "#00ff00");
    // There are six cards, 0 to 5. An index just outside either end is ignored, and the count of
    // writes stays at the one from the valid choice.
    dpi->selectLevel(6); // no such card
    dpi->selectLevel(-1);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(stateSelected(), 1);
    (void)before;
}

TEST_F(DpiTab, TheMousesDpiButtonMovesTheSelectionWithoutAWrite) {
    open();
    ASSERT_EQ(stateSelected(), 2);
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("dpi-button")));
    // The button moves on from index 2 to 3, which is 4800. The mouse has already changed by
    // itself, so the tab follows without writing the selection back.
    EXPECT_TRUE(test::waitUntil([&] { return stateSelected() == 3; }));
    EXPECT_EQ(dpi->state().value("editValue").toString(), "4800");
    EXPECT_TRUE(dpi->state().value("cards").toArray()[3].toObject().value("selected").toBool());
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    // The configuration holds the mouse's level, so the next write keeps it.
    EXPECT_EQ(context->mouseConfigInfo()->get("dpi_index"), 3);
}

TEST_F(DpiTab, RestoreDefaultsWritesTheDefinitionsLevels) {
    MouseConfig config = MouseFirmware::productDefaults();
    config.set("dpi_count", 2);
    config.set("dpi_index", 1);
    for (int level = 1; level <= 6; ++level)
        config.set(config.dpiField(level), 300 * level);
    // Lies outside the DPI bytes and differs from what a full reset might leave, so the byte check
    // below shows that restoring the DPI defaults keeps the lighting setting.
    config.set("light_mode", 5);
    plug();
    setMouseConfig(config);
    makeContext();
    dpi = std::make_unique<DpiViewModel>(*context, language);
    connectContext();
    const ConfigBytes before = bytes();
    dpi->restoreDefaults();
    ASSERT_TRUE(waitWrites(1));
    ASSERT_TRUE(settled());
    // Byte 11 is the number of levels in use. It goes from 2 back to 6, so the range allowed to
    // change starts one byte earlier here than for an ordinary edit.
    EXPECT_EQ(byteOf(bytes(), 11), 6);
    EXPECT_EQ(byteOf(bytes(), 12), 3);
    EXPECT_EQ(levelsOf(bytes()), kDefaults);
    for (int b : changedBytes(before, bytes()))
        EXPECT_TRUE(b >= 11 && b <= 24) << "byte " << b;
    EXPECT_EQ(shownValues(), std::vector<int>(kDefaults.begin(), kDefaults.end()));
    EXPECT_EQ(stateSelected(), 2);
    EXPECT_EQ(activeProfileConfig().get("dpi_count"), 6);
}

TEST_F(DpiTab, AProfileSwitchShowsThatProfilesLevels) {
    open();
    ProfileList list = context->profile().profiles();
    MouseConfig other = list[0].defaultConfig();
    other.set("dpi_index", 0);
    other.set("dpi1_value", 650);
    // The second profile shares the first one's keys and differs in its DPI settings, so what the
    // tab shows afterwards can only come from its configuration.
    list.push_back(Profile::make("game", false, list[0].mouseKeys(), other));
    context->profile().setProfiles(list);
    // Calls the activation directly, without the sidebar. The tab gets no call from the test and
    // has to notice the new levels through the context.
    ASSERT_EQ(test::run(activateProfile(*context, 1)).outcome, ProfileActivation::Outcome::Activated);
    EXPECT_TRUE(test::waitUntil([&] { return shownValues().front() == 650; }));
    EXPECT_EQ(stateSelected(), 0);
}

TEST_F(DpiTab, WithoutAMouseNothingChanges) {
    open();
    // The disconnect comes after the read-out, so the tab and the context still hold values that
    // an edit could change.
    context->disconnectMouse();
    const MouseConfig config = *context->mouseConfigInfo();
    const ProfileList profiles = context->profile().profiles();
    const std::vector<int> shown = shownValues();
    dpi->edit(QStringLiteral("5000"));
    dpi->commitEdit();
    dpi->selectLevel(0);
    dpi->restoreDefaults();
    // Covers the typed commit, the selection and the reset at once: none may write, and none may
    // alter the configuration, the profiles or what is shown.
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(*context->mouseConfigInfo(), config);
    EXPECT_EQ(context->profile().profiles(), profiles);
    EXPECT_EQ(stateSelected(), 2);
    EXPECT_EQ(shownValues(), shown);
}

// 4000 typed over 3600 while the mouse sleeps: pending, then the tab shows 3600 again, with the
// notice; a second commit while pending is ignored.
TEST_F(DpiTab, AValueTheMouseDidNotTakeGoesBackToWhatItHolds) {
    MouseConfig config = MouseFirmware::productDefaults();
    // The third level is the selected one, so 3600 is what the edit field shows and what it has to
    // return to.
    config.set("dpi3_value", 3600);
    plug();
    setMouseConfig(config);
    makeContext();
    dpi = std::make_unique<DpiViewModel>(*context, language);
    recordNotices(*dpi);
    connectContext();
    ASSERT_EQ(dpi->state().value("editValue").toString(), "3600");
    const ProfileList profiles = context->profile().profiles();
    mouse->setSilent(true);
    dpi->edit(QStringLiteral("4000"));
    dpi->commitEdit();
    EXPECT_TRUE(dpi->state().value("pending").toBool());
    EXPECT_EQ(dpi->state().value("editValue").toString(), "4000");
    // Tried while the first commit is still waiting. The single notice expected below shows that
    // it did not start a write of its own.
    dpi->edit(QStringLiteral("5000"));
    dpi->commitEdit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(notices.errors(),
              QStringList{"The mouse did not take the change / The mouse does not answer; Current DPI "
                          "shows 3600, as last read"});
    EXPECT_FALSE(dpi->state().value("pending").toBool());
    EXPECT_EQ(dpi->state().value("editValue").toString(), "3600");
    EXPECT_EQ(shownValues()[2], 3600);
    // The profile is left as it was, so the refused value cannot come back at the next switch or
    // connection.
    EXPECT_EQ(context->profile().profiles(), profiles);
    EXPECT_EQ(mouse->firmware().configValue("dpi3_value"), 3600);
}

TEST_F(DpiTab, BeforeAnyDefinitionThereAreNoLevels) {
    makeContext();
    dpi = std::make_unique<DpiViewModel>(*context, language);
    const QJsonObject s = dpi->state();
    EXPECT_TRUE(s.value("empty").toBool());
    EXPECT_TRUE(s.value("cards").toArray().isEmpty());
    EXPECT_EQ(s.value("texts").toObject().value("empty").toString(), "No DPI groups available.");
    // Without a device definition the slider uses fallback values, with a maximum of 12000 against
    // the 24000 that a connected mouse's definition gives, and the edit field shows 800.
    EXPECT_EQ(s.value("slider").toObject().value("max").toInt(), 12000);
    EXPECT_EQ(s.value("slider").toObject().value("color").toString(), "#0066FF");
    EXPECT_EQ(s.value("editValue").toString(), "800");
}

} // namespace
