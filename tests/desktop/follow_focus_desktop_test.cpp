// The profile follows the application in front on real desktops: Xvfb with openbox (windows
// activated by xdotool) and headless sway (by swaymsg), with the mouse emulated in-process. What
// counts is the mouse's own memory: each profile has its own first DPI level.
#include "desktop/wlr_focus_source.h"
#include "desktop/x11_focus_source.h"
#include "state/app_bindings.h"
#include "state/application_profile_switch.h"
#include "state/profile.h"
#include "state/profile_store.h"
#include "state/stored_list.h"

#include "data/key_value_store.h"
#include "desktop_sessions.h"
#include "protocol/frames.h"
#include "test_support.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

// Runs one scenario on two desktops. A Desktop is a set of callbacks, so the test body starts,
// opens and activates without knowing which desktop it is on. The fixture plugs in an emulated
// mouse, stores two profiles bound to application ids and starts the desktop, or skips the test
// with the reason. The test then moves the focus from window to window and compares the first DPI
// level decoded from the mouse's firmware. The start callback must succeed before source is
// called, because the focus source connects to the display that start brings up.
struct Desktop {
    const char* name;
    // Starts the desktop; an empty string, or why it could not start.
    std::function<QString()> start;
    std::function<std::unique_ptr<FocusSource>()> source;
    // Opens a window of the application and waits until it is mapped.
    std::function<bool(const QString& app)> open;
    std::function<bool(const QString& app)> activate;
};

class FollowFocusOnADesktop : public testing::TestWithParam<const char*> {
protected:
    // The desktop comes last, so a mouse that cannot be plugged fails the test while a desktop
    // that cannot start only skips it. A skip raised in SetUp also keeps the test body from
    // running.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(mouse.plug(&error)) << error.toStdString();
        ProfileList list = builtinDefaultProfiles();
        // Each added profile takes the default profile's keys and configuration and differs in
        // dpi1_value alone, so that one number tells which profile the mouse holds. list[0] itself
        // gets no binding here.
        const auto add = [&](const char* name, int dpi, const char* app) {
            MouseConfig config = list[0].defaultConfig();
            config.set("dpi1_value", dpi);
            Profile p = Profile::make(name, false, list[0].mouseKeys(), config);
            p.set(app_bindings::kMember, Json::array({app}));
            list.push_back(p);
        };
        add("shooter", 400, "orvik-shooter");
        add("editor", 1600, "orvik-editor");
        // Has to be stored before the test body builds the ApplicationProfileSwitch on this
        // storage.
        storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(list)));
        desktop = desktopNamed(GetParam());
        const QString problem = desktop.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << desktop.name << " skipped: " << problem.toStdString();
    }

    // The mouse's memory as the program would read it, without going over the wire.
    int mouseDpi1() {
        return frame::decodeConfig(bytes(*mouse.firmware().handle(0, bytes(frame::configRead()))))
            ->get("dpi1_value");
    }
    static Bytes bytes(const frame::Frame& f) { return Bytes(f.begin(), f.end()); }

    // Every name other than "X11" gives the sway desktop. The callbacks capture this, so the
    // result must not outlive the fixture.
    Desktop desktopNamed(const char* name) {
        if (QLatin1String(name) == QLatin1String("X11"))
            return {name,
                    [this] {
                        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
                            return QStringLiteral("xdotool is not installed");
                        return x.start();
                    },
                    [this] { return std::make_unique<X11FocusSource>(x.display(), nullptr); },
                    [this](const QString& app) {
                        // Instance and class are both the application id, so the id the profile is
                        // bound to is found whichever of the two is looked at.
                        QProcess* client = x.run(QStringLiteral(ORVIK_TEST_XCLIENT), {app, app});
                        if (!client)
                            return false;
                        // The client prints its window id after the map request. Without that line
                        // in time an empty id is stored and the window counts as not opened.
                        const auto id = awaitLine(*client, QStringLiteral("window"), scaledTimeout(10s));
                        windows[app] = id.value_or(QString());
                        return id.has_value();
                    },
                    [this](const QString& app) {
                        QProcess xdotool;
                        // Points xdotool at the session's own X server and not at the display the
                        // tests were started from.
                        xdotool.setProcessEnvironment(x.environment());
                        xdotool.start(QStringLiteral("xdotool"),
                                      {QStringLiteral("windowactivate"), windows[app]});
                        // The exit code means something only once the process has finished, so the
                        // wait comes first.
                        return xdotool.waitForFinished(int(scaledTimeout(10s).count())) &&
                               xdotool.exitCode() == 0;
                    }};
        return {name,
                [this] {
                    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
                        return QStringLiteral("foot is not installed");
                    return sway.start();
                },
                [this] { return std::make_unique<WlrFocusSource>(sway.waylandDisplay(), nullptr); },
                [this](const QString& app) {
                    // No line is awaited here as on X11: the test itself waits until the focus
                    // source reports the new app id.
                    return sway.run(QStringLiteral("foot"),
                                    {QStringLiteral("--app-id=") + app, QStringLiteral("cat")}) != nullptr;
                },
                [this](const QString& app) {
                    // For orvik-editor the command is [app_id="orvik-editor"] focus, so no window
                    // id has to be remembered.
                    return sway.command(QStringLiteral("[app_id=\"%1\"] focus").arg(app));
                }};
    }

    VirtualHidRig rig;
    // Needs the rig's device directory, so rig must stay declared above it.
    VirtualMouse mouse{wiredIdentity(), {}, rig.deviceDir()};
    MemoryKeyValueStore storage;
    QTemporaryDir runtime;
    XSession x;
    SwaySession sway;
    // X11 window ids by application, written by open and read by activate. It stays empty under
    // sway.
    std::map<QString, QString> windows;
    Desktop desktop;
};

TEST_P(FollowFocusOnADesktop, TheMouseHoldsTheProfileOfTheApplicationInFront) {
    const std::unique_ptr<FocusSource> source = desktop.source();
    ASSERT_EQ(source->support(), FocusSource::Support::Available) << source->description().toStdString();
    ApplicationProfileSwitch follow(
        *source, storage, rig.transport(), [](const QString& id) { return id; },
        ApplicationProfileSwitch::Options{runtime.path()});
    // The level before any test window is open, which the unbound application must bring back.
    // Were it 400 or 1600, that step could not be told from a bound profile.
    const int before = mouseDpi1();
    ASSERT_NE(before, 400);
    ASSERT_NE(before, 1600);

    // All three conditions must hold in the same look: the source names the application, the
    // switch has no work left, and the firmware has the level. The level alone could still be the
    // one from an earlier step.
    const auto holds = [&](const QString& app, int dpi1) {
        return waitUntil(
            [&] { return source->current().ids.contains(app) && !follow.busy() && mouseDpi1() == dpi1; },
            scaledTimeout(20s));
    };
    // Each new window takes the focus: the shooter's profile is in the mouse once the last is open.
    for (const char* app : {"orvik-notes", "orvik-editor", "orvik-shooter"}) {
        const QString id = QString::fromLatin1(app);
        ASSERT_TRUE(desktop.open(id)) << app;
        // The next window opens only after this one has been seen in front, so the windows take
        // the focus in the order of the list and the shooter ends up last.
        ASSERT_TRUE(waitUntil([&] { return source->current().ids.contains(id); }, scaledTimeout(20s))) << app;
    }
    ASSERT_TRUE(holds(QStringLiteral("orvik-shooter"), 400));

    // Each step changes the level, 400 to 1600 to before to 400 to 1600, so a switch that stands
    // still fails at once.
    const struct {
        const char* app;
        int dpi1; // what the mouse holds once the focus is on the app
    } steps[] = {
        {"orvik-editor", 1600},
        {"orvik-notes", before}, // bound to nothing: the profile from before comes back
        {"orvik-shooter", 400},
        {"orvik-editor", 1600},
    };
    for (const auto& step : steps) {
        const QString app = QString::fromLatin1(step.app);
        ASSERT_TRUE(desktop.activate(app)) << step.app;
        EXPECT_TRUE(holds(app, step.dpi1)) << step.app << " in front: the mouse holds " << mouseDpi1();
    }
}

// The parameter becomes the end of the test's name, so a run or a filter shows X11 and sway apart.
INSTANTIATE_TEST_SUITE_P(RealDesktops, FollowFocusOnADesktop, testing::Values("X11", "sway"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace orvik::test
