#pragma once

// One run of the real program inside the test process: the host's window and tray, the
// application's wiring (virtual devices only, in a private runtime folder), an emulated mouse and
// the page harness on the window. The tests run inside the host's event loop.

#include "page_harness.h"

#include "host/app_wiring.h"
#include "host/bundle_scheme_handler.h"
#include "host/main_window.h"
#include "host/tray.h"
#include "i18n/language_service.h"
#include "scripted_file_dialogs.h"
#include "ui/detail/macro_editor_view_model.h"
#include "ui/detail/profiles_view_model.h"
#include "ui/home/home_view_model.h"
#include "virtual_mouse.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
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

// The current page's macro editor view model; null on other pages.
inline MacroEditorViewModel* macroEditor() {
    QObject* scope = program().window->pageScope();
    return scope ? scope->findChild<MacroEditorViewModel*>() : nullptr;
}

// The events of the macro open in the editor.
inline QJsonArray macroEvents() {
    return macroEditor()->state().value("overlay").toObject().value("events").toArray();
}

inline bool macroRecording() {
    return macroEditor()->state().value("overlay").toObject().value("recording").toBool();
}

// The open macro's events as "KeyA down, 50, KeyA up".
inline QString macroEventText() {
    QStringList out;
    for (const auto& v : macroEvents()) {
        const QJsonObject e = v.toObject();
        if (e.value("kind") == "key")
            out << e.value("code").toString() + (e.value("down").toBool() ? " down" : " up");
        else if (e.value("kind") == "mouse")
            out << QString::number(e.value("button").toInt()) +
                       (e.value("down").toBool() ? " mousedown" : " mouseup");
        else
            out << QString::number(e.value("delay").toInt());
    }
    return out.join(QStringLiteral(", "));
}

// The home screen's card of the virtual mouse.
inline const QString kCard = QStringLiteral("role=button[name*=\"%1\"]").arg(kProductName);

// The detail screen of the virtual mouse in English, opened from the home card as a user does, its
// read-out done (the sidebar lists the stored profile). `beforeLoad` runs with the mouse plugged in.
inline testing::AssertionResult openDetailScreen(const std::function<void()>& beforeLoad = {}) {
    Program& p = program();
    if (!p.window || !p.wiring || !p.mouse || !p.page)
        return testing::AssertionFailure() << "the program did not start";
    if (!p.mouse->endpoint().isRunning() && !p.mouse->plug())
        return testing::AssertionFailure() << "the virtual mouse cannot be plugged in";
    if (beforeLoad)
        beforeLoad();
    p.wiring->language().changeLanguage(QStringLiteral("en_US"));
    if (auto r = page().load(bundleUrl()); !r)
        return r;
    if (auto r = page().waitCount(kCard, 1); !r)
        return r;
    if (auto r = page().click(kCard); !r)
        return r;
    return page().waitVisible(QStringLiteral("text=Onboard configuration"));
}

// A new macro named `name` through the editor's name and type steps (the first type card), up to
// its editing panel; the macro library must be on screen.
inline testing::AssertionResult createMacroThroughSteps(const QString& name) {
    if (auto r = page().click(QStringLiteral(".macros-create")); !r)
        return r;
    if (auto r = page().waitFor(
            QStringLiteral("document.activeElement && document.activeElement.matches('.macros-step-name')"));
        !r)
        return r;
    page().type(name);
    page().key(Qt::Key_Return);
    if (auto r = page().click(QStringLiteral(".macros-card[data-type='0']")); !r)
        return r;
    return page().waitVisible(QStringLiteral(".macros-record"));
}

} // namespace orvik::e2e
