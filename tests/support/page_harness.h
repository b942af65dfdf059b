#pragma once

// The one way tests drive a page: real mouse and key events sent to the web view's focus proxy,
// scripts to read the DOM back, waits that spin the event loop until a condition holds or a
// time-out passes (never a fixed sleep), screenshots to the build folder (and on every failed
// check), axe-core's accessibility rules, and HTML drags through the web engine's DevTools.
//
// Queries name elements by CSS selector, or by what a user perceives:
//   "role=button"                    elements of that role (explicit or implied by the tag)
//   "role=button[name=\"Add\"]"      ... whose accessible name is exactly "Add"
//   "role=button[name*=\"Add\"]"     ... whose accessible name contains "Add"
//   "text=Found 1 devices"           the innermost elements whose text is exactly that
// Texts are compared with white space collapsed and trimmed. Role queries skip hidden elements.

#include "host/bundle.h"
#include "host/main_window.h"
#include "host/page_objects_factory.h"
#include "test_support.h"

#include <QJsonArray>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;

namespace orvik {
class BundleSchemeHandler;
}

namespace orvik::test {

// Ten seconds, times ORVIK_TEST_TIMEOUT_SCALE where the engine runs emulated (the kernel guest).
inline const std::chrono::milliseconds kPageTimeout = scaledTimeout(std::chrono::seconds(10));

// Call before the application object exists: offscreen platform unless one is set, the sandbox
// off when running as root, DevTools on a free local port for drag().
void prepareWebEngine();

// A failed check saves a screenshot of the current harness's window (once per test).
void installFailureScreenshots();

class DevToolsSession;

class PageHarness {
public:
    // Screenshots show the view's top-level window.
    explicit PageHarness(QWebEngineView& view);
    ~PageHarness();
    PageHarness(const PageHarness&) = delete;
    PageHarness& operator=(const PageHarness&) = delete;

    // The most recently made harness still alive (the one failure screenshots show).
    static PageHarness* current();

    QWebEngineView& view() const { return m_view; }
    QWebEnginePage& page() const;
    // Where pointer and key events go: the view's focus proxy, once the page made it.
    QWidget* input() const;

    // Loads the address and waits until it finished loading.
    testing::AssertionResult load(const QUrl& url, std::chrono::milliseconds timeout = kPageTimeout);

    // The script's value (in the page's own world); invalid, with a test failure, when no reply came.
    QVariant evaluate(const QString& script, std::chrono::milliseconds timeout = kPageTimeout);
    // A condition for waitFor(): the focus is on a match of the CSS selector.
    static QString focusOn(const QString& selector);
    // Waits until the script's value is truthy.
    testing::AssertionResult waitFor(const QString& condition,
                                     std::chrono::milliseconds timeout = kPageTimeout);
    // The same for an expression of `e`, the query's first match.
    testing::AssertionResult waitFor(const QString& query, const QString& condition,
                                     std::chrono::milliseconds timeout = kPageTimeout);
    // An expression of `e`, the query's first match; invalid when nothing matches.
    QVariant valueOf(const QString& query, const QString& expression);

    // The first match's text; a null string when nothing matches.
    QString text(const QString& query);
    // Waits until the first match shows exactly the text.
    testing::AssertionResult waitText(const QString& query, const QString& expected,
                                      std::chrono::milliseconds timeout = kPageTimeout);
    int count(const QString& query);
    testing::AssertionResult waitCount(const QString& query, int expected,
                                       std::chrono::milliseconds timeout = kPageTimeout);
    // Waits for a match to exist and be rendered.
    testing::AssertionResult waitVisible(const QString& query,
                                         std::chrono::milliseconds timeout = kPageTimeout);

    // The centre of the first match in view coordinates, scrolled into view; nullopt when there is
    // none or it has no size.
    std::optional<QPoint> centreOf(const QString& query);
    // Waits for the element, then moves the pointer onto it and clicks. Fails when another element
    // covers its centre (a user's click would land there).
    testing::AssertionResult click(const QString& query, std::chrono::milliseconds timeout = kPageTimeout);
    // Moves the pointer onto the first match's centre (scrolled into view), or onto a point.
    testing::AssertionResult hover(const QString& query);
    void hover(QPoint at);
    // A click of the right button on the first match's centre, or at a point.
    testing::AssertionResult rightClick(const QString& query);
    void rightClick(QPoint at);
    // A pointer drag with the left button held, in `steps` moves, from one element's centre to
    // another's, or between two points; `whileHeld` runs after the last move, before the release.
    testing::AssertionResult pointerDrag(const QString& from, const QString& to, int steps = 6);
    void pointerDrag(QPoint from, QPoint to, int steps = 6, const std::function<void()>& whileHeld = {});
    // A key press and release, delivered where the page's focus is.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    // Presses Tab (or Shift+Tab) until the focus is on a match of the CSS selector, at most
    // `presses` times.
    testing::AssertionResult tabTo(const QString& selector, bool backwards = false, int presses = 60);
    void type(const QString& text);
    // An HTML drag from the first match of `from` to the first match of `to`: the pointer starts it
    // over the source, DevTools carries it to the target and drops it there.
    testing::AssertionResult drag(const QString& from, const QString& to,
                                  std::chrono::milliseconds timeout = kPageTimeout);

    // One DevTools command on the page (Emulation.setEmulatedMedia, for example).
    testing::AssertionResult devTools(const QString& method, const QJsonObject& params);

    // Saves the window's picture as <build>/screenshots/<name>.png once the page has drawn its
    // latest DOM; the file's path.
    QString screenshot(const QString& name);

    // axe-core's violations on the page as it is now; nullopt (with the reason) when it could not run.
    std::optional<QJsonArray> accessibilityViolations(QString* error = nullptr);
    // Succeeds when axe-core finds no violation; the message lists each one with its elements.
    testing::AssertionResult accessible();

private:
    // Asks the script again (one reply at a time) until accept() takes a reply or time runs out;
    // `once` runs it a single time and waits for its reply.
    std::optional<QVariant> poll(const QString& script, const std::function<bool(const QVariant&)>& accept,
                                 std::chrono::milliseconds timeout, QVariant* last = nullptr, int worldId = 0,
                                 bool once = false);

    QWebEngineView& m_view;
    PageHarness* m_previous;
    std::unique_ptr<DevToolsSession> m_devTools;
};

// The host's window (its per-load page objects and web channel) on a bundle, in a private
// off-the-record profile: pages of the interface with the objects a test builds for them.
class PageWindow {
public:
    explicit PageWindow(PageObjectsFactory factory, const bundle_data::Table& bundle = interfaceBundle());
    ~PageWindow();

    // Extra files to serve (test pages), on top of the bundle.
    void addFile(const QString& path, const QByteArray& body);

    MainWindow& window() { return *m_window; }
    PageHarness& page() { return *m_harness; }

private:
    BundleTable m_files;
    std::unique_ptr<BundleSchemeHandler> m_handler;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PageHarness> m_harness;
};

} // namespace orvik::test
