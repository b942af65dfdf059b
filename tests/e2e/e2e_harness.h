#pragma once

// One run of the real program inside the test process: the host's window and tray, the
// application's wiring (virtual devices only, in a private runtime folder) and an emulated mouse.
// The tests run inside the host's event loop; every wait spins that loop until a condition holds
// or a time-out passes.

#include "host/app_wiring.h"
#include "host/main_window.h"
#include "host/tray.h"
#include "virtual_mouse.h"

#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvik {
class HomeViewModel;
}

namespace orvik::e2e {

// Spaces, non-ASCII letters and a "+" that only a correct URI-component encoding keeps.
inline const QString kProductName = QStringLiteral("Orvik Ưu Việt Pro+");

struct Harness {
    AppWiring* wiring = nullptr;
    MainWindow* window = nullptr;
    Tray* tray = nullptr;
    std::unique_ptr<VirtualMouse> mouse;
};

Harness& harness();

// Spins the event loop until pred() holds; false after timeoutMs.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Keeps the event loop running for ms (only to show that something does NOT happen).
void runFor(int ms);

// Runs a script in the page and waits for its value (invalid on time-out).
QVariant evaluate(const QString& script, int timeoutMs = 5000);
// Waits until the script's value equals expected; gives the last value seen.
QVariant waitForValue(const QString& script, const QVariant& expected, int timeoutMs = 5000);

// The centre of the first element matching the CSS selector, in view coordinates.
std::optional<QPoint> centreOf(const QString& selector);
// A real pointer click (move, press, release) on the element, sent to the view's focus proxy.
bool click(const QString& selector);

// The current page's home view model; null on other pages.
HomeViewModel* home();

// Reloads the home page and waits until it has finished loading.
bool loadHome();

// Writes the window's picture to the screenshot folder; the file's path.
QString screenshot(const QString& name);

} // namespace orvik::e2e
