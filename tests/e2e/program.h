#pragma once

// One run of the real program inside the test process: the host's window and tray, the
// application's wiring (virtual devices only, in a private runtime folder), an emulated mouse and
// the page harness on the window. The tests run inside the host's event loop.

#include "page_harness.h"

#include "host/app_wiring.h"
#include "host/main_window.h"
#include "host/tray.h"
#include "scripted_file_dialogs.h"
#include "ui/detail/profiles_view_model.h"
#include "ui/home/home_view_model.h"
#include "virtual_mouse.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace orvik::e2e {

// Spaces, non-ASCII letters and a "+" that only a correct URI-component encoding keeps.
inline const QString kProductName = QStringLiteral("Orvik Ưu Việt Pro+");

struct Program {
    test::ScriptedFileDialogs dialogs;
    AppWiring* wiring = nullptr;
    MainWindow* window = nullptr;
    Tray* tray = nullptr;
    std::unique_ptr<VirtualMouse> mouse;
    std::unique_ptr<test::PageHarness> page;
};

inline Program& program() {
    static Program instance;
    return instance;
}

inline test::PageHarness& page() {
    return *program().page;
}

// The current page's home view model; null on other pages.
inline HomeViewModel* home() {
    QObject* scope = program().window->pageScope();
    return scope ? scope->findChild<HomeViewModel*>() : nullptr;
}

} // namespace orvik::e2e
