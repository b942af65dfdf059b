// Every modal dialog of the detail screen, opened as a user opens it, keeps the keyboard: the focus
// moves into it, Tab and Shift+Tab go round inside it while the page behind is inert, Escape closes
// it and the focus is back where the user was. Enter in a name field confirms.

#include "program.h"

#include "protocol/frames.h"
#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/profile_store.h"
#include "state/web_storage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using Step = std::function<testing::AssertionResult()>;

// Builds a script expression that is true while the focused element matches the selector. The
// selector lands inside double quotes, so it may use only single quotes itself, as kRowDots does.
QString focusOn(const QString& selector) {
    return QStringLiteral("!!document.activeElement && document.activeElement.matches(\"%1\")").arg(selector);
}

// Steps a user takes, each a click or keys, each waiting for what it should show.
testing::AssertionResult clickAll(const QStringList& selectors) {
    // Stops at the first click that fails and adds its selector to the message, since the caller's
    // line alone would not tell which of several clicks it was.
    for (const QString& selector : selectors)
        if (auto r = page().click(selector); !r)
            return r << " (" << selector.toStdString() << ")";
    return testing::AssertionSuccess();
}

// The list is captured by value: the step is stored in the table and runs long after the caller's
// list is gone.
Step clicks(const QStringList& selectors) {
    return [selectors] { return clickAll(selectors); };
}

// Creates a profile with the keyboard alone, apart from the first click. Typing relies on the
// dialog giving its name field the focus by itself, so that is waited for and reported separately.
testing::AssertionResult createProfileByEnter(const QString& name) {
    if (auto r = page().click(QStringLiteral("[data-action=create]")); !r)
        return r;
    if (auto r = page().waitFor(focusOn(QStringLiteral("#create-name"))); !r)
        return r << " (the name field has no focus)";
    page().type(name);
    // Return must not overtake the typed text, or the dialog would confirm an incomplete name. The
    // name is put into single quotes here and so must contain none.
    if (auto r = page().waitFor(QStringLiteral("#create-name"), QStringLiteral("e.value === '%1'").arg(name));
        !r)
        return r;
    page().key(Qt::Key_Return);
    if (auto r = page().waitCount(QStringLiteral("[data-dialog=create]"), 0); !r)
        return r;
    return page().waitVisible(QStringLiteral("role=button[name=\"%1\"]").arg(name));
}

// The library is reached through the picker of the button with index 2, on its macro tab.
testing::AssertionResult openMacroLibrary() {
    if (auto r = clickAll({QStringLiteral(".buttons-key[data-index=\"2\"]"),
                           QStringLiteral("[data-picker-tab=\"macro\"]")});
        !r)
        return r;
    return page().waitVisible(QStringLiteral(".macros-create"));
}

// Puts one macro, a press and release of KeyA, straight into the store instead of recording it.
// The list is replaced as a whole, so exactly one row follows, and its key is 0 as kMacroEdit and
// kMacroDelete expect.
testing::AssertionResult macroInLibrary() {
    if (auto r = openMacroLibrary(); !r)
        return r;
    program().window->pageScope()->findChild<DeviceContext*>()->macro().setMacroList({Macro(
        Json{{"name", "M"},
             {"type", 0},
             {"actions",
              Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}},
                           Json{{"id", "u"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keyup"}}})}})});
    return page().waitCount(QStringLiteral(".macros-row"), 1);
}

// One dialog and the way in and out of it. The setup and after steps may be empty and are then
// skipped, while open is called without a check and must be set. The strings are selectors, and
// first and back also go through focusOn(), so they must contain no double quotes.
struct DialogRow {
    const char* name;
    Step setup; // what the screen needs first
    Step open;  // what the user does to open the dialog
    QString dialog;
    QString first; // where the focus is once it is open
    QString back;  // where the focus is once Escape closed it
    Step after;    // leaves nothing unsaved behind
};

// GoogleTest finds this by argument type and prints the row's name; otherwise it would print the
// bytes of the struct.
void PrintTo(const DialogRow& row, std::ostream* out) {
    *out << row.name;
}

// Key 1 is the profile that a row's setup creates, next to the onboard configuration.
const QString kRowDots = QStringLiteral(".profiles-row[data-key='1'] .profiles-dots");
// The delete icon carries the class macros-icon as well, so it has to be excluded to hit the edit
// icon.
const QString kMacroEdit = QStringLiteral(".macros-row[data-key='0'] .macros-icon:not(.macros-icon-delete)");
const QString kMacroDelete = QStringLiteral(".macros-row[data-key='0'] .macros-icon-delete");

// Built on the first call and kept for the whole run. ProfileDelete, ResetAllButtons,
// FactoryRestore and MacroDelete expect the focus on the secondary button at first; in
// ProfileDelete the one that really deletes is .kit-button-danger.
const std::vector<DialogRow>& dialogRows() {
    static const std::vector<DialogRow> rows{
        {"ProfileCreate",
         {},
         clicks({QStringLiteral("[data-action=create]")}),
         QStringLiteral("[data-dialog=create]"),
         QStringLiteral("#create-name"),
         QStringLiteral("[data-action=create]"),
         {}},
        // The row's menu item is gone once chosen: the focus goes back to the menu's button.
        {"ProfileRename",
         [] { return createProfileByEnter(QStringLiteral("Game")); },
         clicks({kRowDots, QStringLiteral(".profiles-row[data-key='1'] [data-action=openRename]")}),
         QStringLiteral("[data-dialog=rename]"),
         QStringLiteral("#rename-name"),
         kRowDots,
         {}},
        {"ProfileApps",
         [] { return createProfileByEnter(QStringLiteral("Game")); },
         clicks({kRowDots, QStringLiteral(".profiles-row[data-key='1'] [data-action=useForApps]")}),
         QStringLiteral("[data-dialog=apps]"),
         QStringLiteral("#apps-name"),
         kRowDots,
         {}},
        {"ProfileDelete",
         [] { return createProfileByEnter(QStringLiteral("Game")); },
         clicks({kRowDots, QStringLiteral(".profiles-row[data-key='1'] [data-action=requestDelete]")}),
         QStringLiteral("[data-dialog=delete]"),
         QStringLiteral("[data-dialog=delete] .kit-button-secondary"),
         kRowDots,
         {}},
        {"ResetAllButtons",
         [] {
             // The reset button has to be enabled before it can open its dialog, so a button is
             // given another function first and the effect is waited for.
             if (auto r = clickAll(
                     {QStringLiteral(".buttons-key[data-index=\"4\"]"), QStringLiteral("text=Volume +")});
                 !r)
                 return r;
             return page().waitFor(QStringLiteral(".buttons-reset"), QStringLiteral("!e.disabled"));
         },
         clicks({QStringLiteral(".buttons-reset")}),
         QStringLiteral("[data-dialog=buttons-reset]"),
         QStringLiteral("[data-dialog=buttons-reset] .kit-button-secondary"),
         QStringLiteral(".buttons-reset"),
         {}},
        {"FactoryRestore",
         clicks({QStringLiteral("[data-tab=mousesetting]")}),
         clicks({QStringLiteral("[data-action=openRestore]")}),
         QStringLiteral("[data-dialog=restore]"),
         QStringLiteral("[data-dialog=restore] .kit-button-secondary"),
         QStringLiteral("[data-action=openRestore]"),
         {}},
        // The editor of a saved macro takes the focus as it opens; once saved, Escape leaves it.
        {"MacroOverlay",
         macroInLibrary,
         [] {
             if (auto r = clickAll({kMacroEdit}); !r)
                 return r;
             // Checked here and not through the row's first selector: the test looks at that only
             // after open has returned, and by then the click on Save has moved the focus.
             if (auto r = page().waitFor(focusOn(QStringLiteral(".macros-overlay .macros-head-name button")));
                 !r)
                 return r << " (focus on open)";
             if (auto r = clickAll({QStringLiteral(".macros-save")}); !r)
                 return r;
             // Escape must not come before the save is done, or the editor could ask about unsaved
             // changes, which is the MacroExit case.
             return page().waitVisible(QStringLiteral("text=Save successful"));
         },
         QStringLiteral(".macros-overlay"),
         QStringLiteral(".macros-save"),
         kMacroEdit,
         {}},
        // Escape in a new macro's editor asks whether to save; Escape there goes back to the name.
        {"MacroExit", openMacroLibrary,
         [] {
             if (auto r = clickAll({QStringLiteral(".macros-create")}); !r)
                 return r;
             // The name field has to hold the focus before Escape is pressed, because it is where
             // the focus must return once the question is closed.
             if (auto r = page().waitFor(focusOn(QStringLiteral(".macros-step-name"))); !r)
                 return r;
             // Here Escape is what opens the dialog. The result is not awaited, as the test itself
             // waits for the dialog right after this step.
             page().key(Qt::Key_Escape);
             return testing::AssertionSuccess();
         },
         QStringLiteral("[data-dialog=macros-exit]"),
         QStringLiteral("[data-dialog=macros-exit] .kit-button-primary"), QStringLiteral(".macros-step-name"),
         // Leaving both at once: the focus goes back to the library's create button.
         [] {
             // The test's Escape has closed only the question; the editor is still open. So it is
             // left by its exit button, and the question, asked again, is answered with its second
             // button.
             if (auto r =
                     clickAll({QStringLiteral("role=button[name=\"Exit Macro\"]"),
                               QStringLiteral("[data-dialog=macros-exit] .kit-dialog-button:nth-child(2)")});
                 !r)
                 return r;
             if (auto r = page().waitCount(QStringLiteral(".macros-overlay"), 0); !r)
                 return r;
             return page().waitFor(focusOn(QStringLiteral(".macros-create")));
         }},
        {"MacroDelete",
         macroInLibrary,
         clicks({kMacroDelete}),
         QStringLiteral("[data-dialog=macros-delete]"),
         QStringLiteral("[data-dialog=macros-delete] .kit-button-secondary"),
         kMacroDelete,
         {}},
    };
    return rows;
}

// Each test starts without stored macros or profiles and with the button map reset. The tests rely
// on it: a profile they create must get index 1, and a macro they add must be the only one.
class DetailScreenDialogs : public testing::Test {
protected:
    void SetUp() override {
        // Set inside the callback but asserted outside, since an ASSERT in a lambda leaves only
        // the lambda. It stays false if the firmware gives no reply to the reset.
        bool reset = false;
        ASSERT_TRUE(openDetailScreen([&] {
            program().wiring->storage().removeItem(MacroStore::storageKey(kProductName));
            program().wiring->storage().removeItem(ProfileStore::storageKey(kProductName));
            const frame::Frame f = frame::buttonMapReset();
            reset = program().mouse->firmware().handle(0, Bytes(f.begin(), f.end())).has_value();
        }));
        ASSERT_TRUE(reset);
    }
};

class Dialogs : public DetailScreenDialogs, public testing::WithParamInterface<DialogRow> {
protected:
    // One Tab (or Shift+Tab), once the focus has moved; whether it is still inside the dialog.
    testing::AssertionResult tabInside(const QString& dialog, bool backwards) {
        // The focused element is kept on the window object so that the wait below can compare
        // identity. The trailing true makes the script return a plain value instead of an element.
        page().evaluate(QStringLiteral("window.__orvikFocus = document.activeElement; true"));
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
        // set.
        page().key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (auto r = page().waitFor(QStringLiteral("document.activeElement !== window.__orvikFocus"), 2s); !r)
            return r << " (the focus did not move)";
        // Serves only the failure message: the start of the element's markup is enough to
        // recognise where the focus went.
        const QString where =
            page()
                .evaluate(QStringLiteral("(document.activeElement || document.body).outerHTML"
                                         ".slice(0, 120)"))
                .toString();
        if (!page().valueOf(dialog, QStringLiteral("e.contains(document.activeElement)")).toBool())
            return testing::AssertionFailure() << "the focus left the dialog for " << where.toStdString();
        return testing::AssertionSuccess();
    }
};

TEST_P(Dialogs, TakeTheFocusKeepTabInsideCloseOnEscapeAndGiveTheFocusBack) {
    const DialogRow& row = GetParam();
    // An empty std::function tests false; calling it would throw.
    if (row.setup) {
        ASSERT_TRUE(row.setup());
    }
    ASSERT_TRUE(row.open());
    ASSERT_TRUE(page().waitVisible(row.dialog));
    EXPECT_TRUE(page().waitFor(focusOn(row.first))) << "focus on open";
    // The element that gets the focus back later must now be inert itself or lie inside something
    // inert, which is what closest() looks for.
    EXPECT_TRUE(page().valueOf(row.back, QStringLiteral("!!e.closest('[inert]')")).toBool())
        << "the page behind is inert";
    if (row.dialog == QStringLiteral("[data-dialog=create]"))
        page().screenshot(QStringLiteral("dialog-create-focus"));

    // Round the dialog and a step further, both ways.
    const int controls =
        page()
            .valueOf(row.dialog,
                     QStringLiteral("e.querySelectorAll('button:not(:disabled), input, [tabindex=\"0\"]')"
                                    ".length"))
            .toInt();
    // With a single control Tab would leave the focus in place, and tabInside() would report that
    // it did not move.
    ASSERT_GE(controls, 2);
    // The loop runs to controls inclusive, one step more than a full round. With 2 controls that
    // is 3 steps: to the second, round to the first, and on to the second again; then the same
    // with Shift+Tab.
    for (bool backwards : {false, true})
        for (int i = 0; i <= controls; ++i)
            ASSERT_TRUE(tabInside(row.dialog, backwards)) << (backwards ? "Shift+Tab " : "Tab ") << i + 1;

    page().key(Qt::Key_Escape);
    EXPECT_TRUE(page().waitCount(row.dialog, 0));
    EXPECT_TRUE(page().waitFor(focusOn(row.back))) << "focus back";
    if (row.after) {
        EXPECT_TRUE(row.after());
    }
    // Has to come after the row's last step: in MacroExit the editor is still open until then.
    EXPECT_EQ(page().count(QStringLiteral("[inert]")), 0) << "the page is usable again";
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(DetailScreen, Dialogs, testing::ValuesIn(dialogRows()),
                         [](const testing::TestParamInfo<DialogRow>& info) { return info.param.name; });

TEST_F(DetailScreenDialogs, EnterInTheCreateNameFieldCreatesTheProfile) {
    ASSERT_TRUE(createProfileByEnter(QStringLiteral("Game")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Configuration created successfully")));
}

// The applications a profile is used for: added by name, stored with the profile, removed again.
TEST_F(DetailScreenDialogs, ApplicationsAreAddedByNameStoredWithTheProfileAndRemoved) {
    ASSERT_TRUE(createProfileByEnter(QStringLiteral("Game")));
    ASSERT_TRUE(clickAll({kRowDots, QStringLiteral(".profiles-row[data-key='1'] [data-action=useForApps]")}));
    ASSERT_TRUE(page().waitFor(focusOn(QStringLiteral("#apps-name"))));
    // Parses the saved text anew on each call and takes the entry at index 1, the created profile.
    // Without a second profile or an applications entry it gives a null value, which equals
    // neither of the arrays expected below.
    const auto stored = [] {
        const auto text = program().wiring->storage().getItem(ProfileStore::storageKey(kProductName));
        const Json list = text ? Json::parse(text->toStdString()) : Json::array();
        return list.size() > 1 ? list[1].value("applications", Json()) : Json();
    };
    // The second name is typed without another click, so the field must keep the focus after
    // Return.
    for (const char* app : {"steam_app_730", "org.kde.krita"}) {
        page().type(QString::fromLatin1(app));
        page().key(Qt::Key_Return);
        ASSERT_TRUE(page().waitVisible(QStringLiteral("[data-dialog=apps] [data-app='%1']").arg(app))) << app;
    }
    // Polled, because the page may show the entry before it is stored. The order counts too, as
    // arrays are compared element by element.
    EXPECT_TRUE(test::waitUntil([&] { return stored() == Json::array({"steam_app_730", "org.kde.krita"}); }));
    // Already used by this profile: said in the dialog, nothing added.
    page().type(QStringLiteral("STEAM_APP_730"));
    // The name differs from the stored one only in its capitals and must count as the same.
    page().key(Qt::Key_Return);
    EXPECT_TRUE(
        page().waitFor(QStringLiteral("#apps-name-error"), QStringLiteral("e.textContent.trim() !== ''")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("dialog-apps"));
    ASSERT_TRUE(page().click(QStringLiteral("[data-app='steam_app_730'] .apps-remove")));
    EXPECT_TRUE(page().waitCount(QStringLiteral("[data-app='steam_app_730']"), 0));
    // The exact list also proves that the refused name in capitals was not stored.
    EXPECT_TRUE(test::waitUntil([&] { return stored() == Json::array({"org.kde.krita"}); }));
}

} // namespace
} // namespace orvik::e2e
