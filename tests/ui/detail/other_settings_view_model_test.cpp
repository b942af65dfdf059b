// The Others tab's view model: the confirmation, the factory restore reaching the mouse and every
// tab, and a restore the mouse did not take leaving everything, and the dialog, as it was.

#include "ui/detail/other_settings_view_model.h"

#include "settings_fixture.h"
#include "state/battery_alerts.h"
#include "ui/detail/dpi_view_model.h"
#include "ui/detail/performance_view_model.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Drives the view model over an emulated mouse behind a receiver, with the DPI and Performance
// view models built on the same context, so that a restore confirmed here can be checked on the
// other tabs too. open() has to run first, because it creates the objects the tests use. restore()
// then opens and confirms the dialog and waits for the finish signal. The checks compare what the
// tabs show with the active profile and with the values the firmware itself holds.
class OthersTab : public test::SettingsTabTest {
protected:
    // The view models and the notice recorder are in place before connectContext(), so what the
    // connection sets off finds them listening.
    void open() {
        VirtualDeviceIdentity identity = receiverIdentity();
        plug(identity);
        makeContext();
        dpi = std::make_unique<DpiViewModel>(*context, language);
        performance = std::make_unique<PerformanceViewModel>(*context, language);
        others = std::make_unique<OtherSettingsViewModel>(*context, language, storage, QStringLiteral(".."));
        recordNotices(*others);
        connectContext();
    }
    bool restore() {
        // The spy exists before the restore starts; a finish signal sent straight away would
        // otherwise be missed.
        QSignalSpy done(others.get(), &OtherSettingsViewModel::restoreFinished);
        others->openRestore();
        others->confirmRestore();
        // Sampled before any waiting, since busy ends with the restore. The method and the JSON
        // state must both say so.
        busyWhileRunning = others->busy() && others->state().value("busy").toBool();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a timeout records a
        // failure here and the check below keeps front() off an empty list.
        EXPECT_TRUE(test::waitUntil([&] { return !done.isEmpty(); }));
        return !done.isEmpty() && done.front().front().toBool();
    }

    std::unique_ptr<DpiViewModel> dpi;
    std::unique_ptr<PerformanceViewModel> performance;
    std::unique_ptr<OtherSettingsViewModel> others;
    // Overwritten by each restore(), so it describes the latest attempt.
    bool busyWhileRunning = false;
};

TEST_F(OthersTab, ARestoreShowsTheDefaultsInEveryTabAndTheActiveProfile) {
    open();
    EXPECT_EQ(others->state().value("image").toString(), "../products/mouse_075.png");
    // Three settings are moved off their defaults first, so that the restore has something visible
    // to undo.
    dpi->edit(QStringLiteral("5000"));
    dpi->commitEdit();
    performance->choosePollingRate(0);
    performance->chooseRollerDirection(1);
    // One write for the DPI edit, one for the polling rate and one for the roller; they are in
    // before the restore begins.
    ASSERT_TRUE(waitWrites(3));
    // Differs from the 2 expected after the restore, or that later check would pass with nothing
    // restored.
    ASSERT_EQ(dpi->state().value("selected").toInt(), 3);

    ASSERT_TRUE(restore());
    EXPECT_TRUE(busyWhileRunning);
    EXPECT_FALSE(others->state().value("dialogOpen").toBool());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "success");
    EXPECT_EQ(notices[0].title, "Restore factory settings");
    EXPECT_EQ(notices[0].description, "Mouse reset");
    EXPECT_EQ(notices[0].durationMs, 3000);
    EXPECT_TRUE(notices[0].closable);

    const MouseConfig defaults = MouseFirmware::productDefaults();
    // Polled, because the DPI tab may catch up only after the finish signal.
    EXPECT_TRUE(test::waitUntil([&] { return dpi->state().value("selected").toInt() == 2; }));
    std::vector<int> shown;
    // Comparing the whole list checks the number and order of the cards as well as their values.
    for (const auto& c : dpi->state().value("cards").toArray())
        shown.push_back(c.toObject().value("value").toInt());
    EXPECT_EQ(shown, (std::vector<int>{1200, 2400, 3200, 4800, 6400, 12000}));
    EXPECT_EQ(performance->state().value("polling").toObject().value("value").toInt(),
              defaults.get("report_rate"));
    EXPECT_EQ(performance->state().value("roller").toObject().value("value").toInt(), 0);
    const MouseConfig active = activeProfileConfig();
    for (const char* field : {"report_rate", "scroll_flag", "dpi_index", "dpi3_value", "dpi4_value"})
        EXPECT_EQ(active.get(field), defaults.get(field)) << field;
    // Read from the firmware, not from the host's copy: the edited 5000 has to be gone from the
    // mouse as well.
    EXPECT_EQ(mouse->firmware().configValue("dpi4_value"), 4800);
    EXPECT_EQ(mouse->firmware().configValue("report_rate"), defaults.get("report_rate"));
}

TEST_F(OthersTab, CancelWritesNothing) {
    open();
    others->openRestore();
    EXPECT_TRUE(others->state().value("dialogOpen").toBool());
    others->cancelRestore();
    EXPECT_FALSE(others->state().value("dialogOpen").toBool());
    others->confirmRestore(); // the dialog is closed: nothing to confirm
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(notices.empty());
}

// A sleeping mouse takes neither frame: the dialog stays and says so, and after Cancel the screen
// and the active profile are as they were.
TEST_F(OthersTab, ARestoreTheMouseDidNotTakeChangesNothingAndTheDialogSaysSo) {
    open();
    // First failure: no mouse is connected at all. The attempt still has to finish, with false,
    // and leave the dialog open.
    context->disconnectMouse();
    EXPECT_FALSE(restore());
    EXPECT_TRUE(others->state().value("dialogOpen").toBool());
    EXPECT_FALSE(others->state().value("busy").toBool());
    EXPECT_TRUE(notices.empty());

    // Second failure: the mouse is connected but will not answer. The edit to 5000 first makes the
    // state differ from the defaults, so defaults applied by mistake would show.
    ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s));
    dpi->edit(QStringLiteral("5000"));
    dpi->commitEdit();
    ASSERT_TRUE(settled());
    // Taken once the edit has settled, so the comparisons below expect the edited values and not
    // those from before it.
    const MouseConfig config = *context->mouseConfigInfo();
    const KeyList keys = context->mouseKeys();
    const ProfileList profiles = context->profile().profiles();
    const QJsonObject shown = dpi->state();
    mouse->setSilent(true);
    EXPECT_FALSE(restore());
    EXPECT_TRUE(busyWhileRunning);
    EXPECT_TRUE(others->state().value("dialogOpen").toBool());
    EXPECT_TRUE(others->state().value("failed").toBool());
    EXPECT_EQ(
        others->state().value("texts").toObject().value("failed").toString(),
        "The mouse did not take the factory settings; nothing was changed here and your profile is kept. "
        "Try again.");
    EXPECT_TRUE(notices.empty());
    others->cancelRestore();
    EXPECT_FALSE(others->state().value("dialogOpen").toBool());
    // Posted events are delivered before comparing, so that a late change to the screen or the
    // profile would be caught.
    test::runPosted();
    EXPECT_EQ(*context->mouseConfigInfo(), config);
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(context->profile().profiles(), profiles);
    EXPECT_EQ(dpi->state().value("cards"), shown.value("cards"));
    others->openRestore();
    EXPECT_FALSE(others->state().value("failed").toBool()) << "a new attempt starts afresh";
}

// The low-battery switch: on until switched off, kept in local storage where the host's battery
// watch reads it, and a page made later shows what was stored; it writes nothing to the mouse.
TEST_F(OthersTab, TheBatteryNoticeSwitchIsStoredAndShownInTheLanguage) {
    open();
    // Takes the view model as an argument, so the same reading serves the page under test and the
    // one made later.
    const auto shown = [](const OtherSettingsViewModel& vm) {
        return vm.state().value("batteryNotices").toObject();
    };
    EXPECT_TRUE(shown(*others).value("on").toBool());
    EXPECT_EQ(shown(*others).value("title").toString(), "Low battery notices");
    // The switch reads as on although the key is absent: a missing entry counts as enabled.
    EXPECT_FALSE(storage.getItem(battery_alerts::kSettingKey).has_value()) << "nothing stored until switched";

    others->toggleBatteryNotices();
    test::runPosted();
    EXPECT_FALSE(shown(*others).value("on").toBool());
    EXPECT_FALSE(battery_alerts::enabled(storage));
    // Shares only the context, language and storage with the first page, so the off state it shows
    // must come from outside that page.
    const OtherSettingsViewModel later(*context, language, storage, QStringLiteral(".."));
    test::runPosted();
    EXPECT_FALSE(shown(later).value("on").toBool());

    language.changeLanguage(QStringLiteral("vi_VN"));
    others->toggleBatteryNotices();
    test::runPosted();
    EXPECT_TRUE(shown(*others).value("on").toBool());
    EXPECT_TRUE(battery_alerts::enabled(storage));
    EXPECT_EQ(shown(*others).value("title").toString(), QString::fromUtf8("Thông báo pin yếu"));
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
}

} // namespace
