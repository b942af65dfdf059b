// The dialog of the applications a profile is used for: the countdown and what it adds, adding by
// name with the rules' refusals, removing, and a desktop that cannot say what is in front.

#include "ui/detail/profile_apps_view_model.h"

#include "barrier.h"
#include "data/key_value_store.h"
#include "fake_focus_source.h"
#include "i18n/language_service.h"
#include "notice_recorder.h"
#include "state/app_bindings.h"
#include "state/device_context.h"
#include "state/stored_list.h"
#include "test_support.h"
#include "virtual_hid_rig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Binds application names to profiles through the dialog's view model, using in-memory storage and
// no plugged-in mouse. The tests address three profiles by position: 0 is the built-in default, 1
// is "games" and 2 is "work". make() builds a view model over a given focus source, which may be
// null. Bindings are read back from the profile list with bound(), while stateOf() and apps() read
// what the dialog shows, so the two can be compared.
class ProfileApps : public ::testing::Test {
protected:
    void SetUp() override {
        ProfileList list = builtinDefaultProfiles();
        list.push_back(Profile::make("games", false, list[0].mouseKeys(), list[0].defaultConfig()));
        list.push_back(Profile::make("work", false, list[0].mouseKeys(), list[0].defaultConfig()));
        // The list has to be in storage before initProfiles() loads it, under the key for the same
        // name. Both added profiles reuse the default's keys and configuration, as only their
        // applications matter here.
        storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(list)));
        context.profile().initProfiles(QStringLiteral("Orvik"));
    }
    std::unique_ptr<ProfileAppsViewModel> make(FocusSource* source) {
        auto vm = std::make_unique<ProfileAppsViewModel>(context, language, source);
        // Shortens each step of the countdown to a millisecond; the state still counts in seconds
        // from the full number.
        vm->setTick(1ms);
        notices.listen(*vm);
        return vm;
    }
    // Delivers posted events before reading, so a change that is still queued is included.
    static QJsonObject stateOf(ProfileAppsViewModel& vm) {
        test::runPosted();
        return vm.state();
    }
    static QStringList apps(ProfileAppsViewModel& vm) {
        QStringList out;
        for (const auto& r : stateOf(vm).value("rows").toArray())
            out << r.toObject().value("app").toString();
        return out;
    }
    // The position is not checked against the list, so it must name a profile that exists.
    QStringList bound(int position) const {
        return app_bindings::applicationsOf(context.profile().profiles()[static_cast<std::size_t>(position)]);
    }

    // The order matters: members are built from top to bottom and destroyed in reverse. The
    // context takes the rig's transport and the storage, and the language service takes the
    // storage, so both come first.
    test::VirtualHidRig rig;
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    DeviceContext context{rig.transport(), storage, nullptr};
    test::NoticeRecorder notices;
};

TEST_F(ProfileApps, TheApplicationInFrontWhenTheCountdownEnds) {
    // Declared before the view model, which gets a raw pointer to it, so the source is destroyed
    // last.
    test::FakeFocusSource focus;
    auto vm = make(&focus);
    vm->open(1);
    focus.focus({"terminal"});
    vm->addInFront();
    QJsonObject s = stateOf(*vm);
    EXPECT_TRUE(s.value("open").toBool());
    EXPECT_TRUE(s.value("available").toBool());
    EXPECT_EQ(s.value("countdown").toInt(), ProfileAppsViewModel::kCountdownSeconds);
    EXPECT_TRUE(s.value("countdownText").toString().contains(QLatin1String("3 s")));
    EXPECT_EQ(s.value("title").toString(), QStringLiteral("Applications using games"));
    vm->addInFront(); // one countdown at a time
    // The application in front changes while the countdown runs. Only this one may be bound, not
    // the terminal that was there at the start; of its three names, the first is used.
    focus.focus({"steam_app_730", "Steam", "steam"});

    ASSERT_TRUE(test::waitUntil([&] { return stateOf(*vm).value("countdown").toInt() == 0; }));
    EXPECT_EQ(bound(1), QStringList{QStringLiteral("steam_app_730")}) << "the most specific name";
    EXPECT_EQ(apps(*vm), QStringList{QStringLiteral("steam_app_730")});
    ASSERT_EQ(notices.all().size(), 1u);
    EXPECT_EQ(notices.all()[0].title, QStringLiteral("steam_app_730 added"));

    // Known to another profile by a less specific name: refused there, not bound a second time.
    vm->open(2);
    // Only the third name matches what "games" holds. Checking just the first, steam_app_570,
    // would have let the same application into two profiles.
    focus.focus({"steam_app_570", "Steam", "steam_app_730"});
    vm->addInFront();
    ASSERT_TRUE(test::waitUntil([&] { return stateOf(*vm).value("countdown").toInt() == 0; }));
    EXPECT_TRUE(bound(2).isEmpty());
    EXPECT_TRUE(stateOf(*vm).value("error").toString().contains(QLatin1String("games")))
        << stateOf(*vm).value("error").toString().toStdString();
    vm->open(1);

    // Nothing in front: nothing added, and the dialog says so.
    focus.focus({});
    vm->addInFront();
    ASSERT_TRUE(test::waitUntil([&] { return stateOf(*vm).value("countdown").toInt() == 0; }));
    EXPECT_EQ(stateOf(*vm).value("error").toString(),
              QStringLiteral("No application was in front; nothing was added."));
    EXPECT_EQ(bound(1).size(), 1);

    // Closed during the countdown: nothing is added behind the user's back.
    focus.focus({"editor"});
    vm->addInFront();
    // Closing resets the countdown to 0 and leaves the list with its single entry.
    vm->close();
    test::runPosted();
    EXPECT_FALSE(stateOf(*vm).value("open").toBool());
    EXPECT_EQ(stateOf(*vm).value("countdown").toInt(), 0);
    EXPECT_EQ(bound(1).size(), 1);
}

TEST_F(ProfileApps, AddedByNameRefusedAsTheRulesSayAndRemoved) {
    test::FakeFocusSource focus;
    auto vm = make(&focus);
    vm->open(1);
    // The steps share one dialog, so their order counts: the first adds "firefox" with its spaces
    // trimmed, and the second is refused because names are compared without regard to case.
    const struct {
        QString typed;
        QString error; // empty: added
    } steps[] = {
        {QStringLiteral("  firefox "), {}},
        {QStringLiteral("Firefox"), QStringLiteral("Firefox is already in the list")},
        {QStringLiteral("   "), QStringLiteral("The application's name cannot be left blank")},
        {QStringLiteral("a\tb"), QStringLiteral("An application's name cannot contain control characters")},
    };
    for (const auto& step : steps) {
        vm->editName(step.typed);
        vm->addByName();
        const QJsonObject s = stateOf(*vm);
        EXPECT_EQ(s.value("error").toString(), step.error) << step.typed.toStdString();
        // A refused name stays in the field exactly as typed, spaces and tab included.
        EXPECT_EQ(s.value("name").toString(), step.error.isEmpty() ? QString() : step.typed)
            << "the field empties once added";
    }
    EXPECT_EQ(bound(1), QStringList{QStringLiteral("firefox")});

    vm->close();
    // The same name tried from another profile: the refusal names the profile that holds it, keeps
    // the spelling typed, and leaves this list empty.
    vm->open(0);
    vm->editName(QStringLiteral("FIREFOX"));
    vm->addByName();
    EXPECT_EQ(stateOf(*vm).value("error").toString(),
              QStringLiteral("FIREFOX is already used for games; remove it there first"));
    EXPECT_TRUE(bound(0).isEmpty());

    vm->close();
    vm->open(1);
    // The dialog was closed and opened again, so the row comes from the profile's stored list.
    const QJsonObject row = stateOf(*vm).value("rows").toArray().at(0).toObject();
    EXPECT_EQ(row.value("removeName").toString(), QStringLiteral("Remove firefox"));
    vm->remove(QStringLiteral("firefox"));
    EXPECT_TRUE(bound(1).isEmpty());
    EXPECT_TRUE(apps(*vm).isEmpty());
}

// The dialog says why, and the countdown is not offered; adding by name still works.
TEST_F(ProfileApps, WhereTheApplicationInFrontCannotBeKnown) {
    test::FakeFocusSource gnome(FocusSource::Support::NotOnThisDesktop,
                                QStringLiteral("GNOME: not available on this desktop"));
    // A missing source is treated like an unsupported desktop and gets the general wording; a
    // source that reports itself unsupported supplies its own reason.
    const struct {
        FocusSource* source;
        const char* reason;
    } cases[] = {
        {nullptr, "not available on this desktop"},
        {&gnome, "GNOME: not available on this desktop"},
    };
    for (const auto& c : cases) {
        auto vm = make(c.source);
        vm->open(2);
        // Must not start a countdown: it stays at 0 and nothing is bound.
        vm->addInFront();
        const QJsonObject s = stateOf(*vm);
        EXPECT_FALSE(s.value("available").toBool()) << c.reason;
        EXPECT_EQ(s.value("countdown").toInt(), 0) << c.reason;
        EXPECT_TRUE(s.value("unknownText").toString().contains(QString::fromUtf8(c.reason)))
            << s.value("unknownText").toString().toStdString();
        EXPECT_TRUE(bound(2).isEmpty());
    }
    // A new view model without a source, to show that adding by name does not need one.
    auto vm = make(nullptr);
    vm->open(2);
    vm->editName(QStringLiteral("editor"));
    vm->addByName();
    EXPECT_EQ(bound(2), QStringList{QStringLiteral("editor")});
}

// A profile deleted while its dialog is open closes the dialog.
TEST_F(ProfileApps, TheDialogClosesWhenItsProfileGoes) {
    auto vm = make(nullptr);
    vm->open(2);
    ASSERT_TRUE(stateOf(*vm).value("open").toBool());
    // Position 2 is the last profile, so after this the open dialog's position no longer exists in
    // the list.
    context.profile().delProfile(2);
    EXPECT_FALSE(stateOf(*vm).value("open").toBool());
}

} // namespace
