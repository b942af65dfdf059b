// Which source a session's variables lead to, and what the sources that need no desktop say.
#include "desktop/focus_source_factory.h"
#include "desktop/focused_app_ids.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace orvik {
namespace {

// One session as its variables describe it, and the desktop that must be chosen for it.
struct SessionCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;
    FocusDesktop expected;
};

TEST(FocusSourceFactory, ChoosesTheDesktopFromTheSessionVariables) {
    // The cases fix an order of precedence. A session type of x11 with a DISPLAY wins over a stray
    // WAYLAND_DISPLAY; without that type, WAYLAND_DISPLAY wins over DISPLAY. On Wayland the
    // desktop name decides: "ubuntu:GNOME" is split at the colon, and each part must match whole
    // but in any case. Any other name, or none, leads to Wlroots.
    const std::vector<SessionCase> cases = {
        {"plain X11", {{"DISPLAY", ":0"}}, FocusDesktop::X11},
        {"X11 session of KDE",
         {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         FocusDesktop::X11},
        {"X11 session with a stray WAYLAND_DISPLAY",
         {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}},
         FocusDesktop::X11},
        {"Xwayland beside Wayland is not the session",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         FocusDesktop::Wlroots},
        {"Plasma on Wayland",
         {{"DISPLAY", ":1"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"}},
         FocusDesktop::KWin},
        {"GNOME on Wayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         FocusDesktop::Gnome},
        {"Ubuntu's GNOME, in a list",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         FocusDesktop::Gnome},
        {"desktop names in any case",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "kde"}},
         FocusDesktop::KWin},
        {"a GNOME-like name is not GNOME",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback-ish"}},
         FocusDesktop::Wlroots},
        {"sway", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "sway"}}, FocusDesktop::Wlroots},
        {"Wayland without a desktop name", {{"WAYLAND_DISPLAY", "wayland-1"}}, FocusDesktop::Wlroots},
        {"x11 type without a display", {{"XDG_SESSION_TYPE", "x11"}}, FocusDesktop::None},
        {"a console", {{"XDG_SESSION_TYPE", "tty"}}, FocusDesktop::None},
        {"nothing", {}, FocusDesktop::None},
    };
    for (const SessionCase& c : cases) {
        // Starts empty rather than from the system's variables, so the desktop the test runs on
        // cannot change the result.
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        EXPECT_EQ(chooseFocusDesktop(environment), c.expected) << c.name;
    }
}

// Both environments lead to no usable interface, yet the factory must return a source and not
// null, so that callers can ask it for its support and description.
TEST(FocusSourceFactory, SessionsWithoutAnInterfaceGetASourceThatSaysSo) {
    const std::vector<std::pair<const char*, QProcessEnvironment>> cases = [] {
        QProcessEnvironment gnome;
        gnome.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        gnome.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        return std::vector<std::pair<const char*, QProcessEnvironment>>{
            {"GNOME", gnome}, {"no session", QProcessEnvironment()}};
    }();
    for (const auto& [name, environment] : cases) {
        const auto source = makeFocusSource(environment, nullptr);
        // Stops the test here, because the checks below dereference the source.
        ASSERT_TRUE(source) << name;
        EXPECT_EQ(source->support(), FocusSource::Support::NotOnThisDesktop) << name;
        EXPECT_FALSE(source->description().isEmpty()) << name;
        EXPECT_TRUE(source->current().ids.isEmpty()) << name;
    }
}

TEST(FocusedAppIds, NamesInOrderWithoutBlanksOrRepeatsThenTheExecutable) {
    // The pid cases use this test's own process, so the executable name they expect is that of the
    // running test binary.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    struct Case {
        const char* name;
        QStringList names;
        // Without a pid there is no executable to look up, and the names stand alone.
        std::optional<qint64> pid;
        QStringList expected;
    };
    // Repeats are dropped only when equal letter for letter: "Gimp" twice gives one entry, while
    // "term" and "Term" both stay. The executable comes last and follows the same rule, so {self}
    // with this process's pid stays a single entry. The pid 0x7ffffffe, 2147483646, is far above
    // what Linux hands out; like -1 it adds nothing and is no error.
    const std::vector<Case> cases = {
        {"instance and class", {"navigator", "firefox-esr"}, std::nullopt, {"navigator", "firefox-esr"}},
        {"instance equal to class", {"Gimp", "Gimp"}, std::nullopt, {"Gimp"}},
        {"blank instance", {"", "Steam"}, std::nullopt, {"Steam"}},
        {"with this process", {"term", "Term"}, QCoreApplication::applicationPid(), {"term", "Term", self}},
        {"executable named like the class", {self}, QCoreApplication::applicationPid(), {self}},
        {"a process that is not there", {"app"}, qint64(0x7ffffffe), {"app"}},
        {"no pid number", {"app"}, qint64(-1), {"app"}},
        {"nothing in front", {}, std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(focusedAppFrom(c.names, c.pid).ids, c.expected) << c.name;
}

} // namespace
} // namespace orvik
