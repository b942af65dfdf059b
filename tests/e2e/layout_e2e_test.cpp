// The real window at the sizes and settings people use it at: every control of every screen stays
// reachable in a small window and at 200 % zoom; in forced colours (high contrast) switches,
// selected tabs, slider tracks, buttons and dialogs keep what tells them apart; with reduced motion
// nothing animates after the user's action.

#include "program.h"

#include "host/bundle_scheme_handler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace orvik::e2e {
namespace {

using test::waitUntil;
using Step = std::function<testing::AssertionResult()>;

// Clicks in order up to the first failure, which then names its selector. The unnamed namespace
// keeps this apart from functions of the same name in other test files.
testing::AssertionResult clickAll(const QStringList& selectors) {
    for (const QString& selector : selectors)
        if (auto r = page().click(selector); !r)
            return r << " (clicking " << selector.toStdString() << ")";
    return testing::AssertionSuccess();
}

// Waits for the mouse's card, so that the checks that follow see the page with its content and not
// an empty list.
testing::AssertionResult openHome() {
    if (auto r = page().load(bundleUrl()); !r)
        return r;
    return page().waitCount(kCard, 1);
}

// Opens the detail screen anew and then one of its tabs. The key serves twice: as the tab's
// data-tab and as the id of the section it shows, so "mousedpi" clicks [data-tab=mousedpi] and
// waits for section#mousedpi.
testing::AssertionResult openTab(const char* key) {
    if (auto r = openDetailScreen(); !r)
        return r;
    if (auto r = page().click(QStringLiteral("[data-tab=%1]").arg(QLatin1String(key))); !r)
        return r;
    // The section is waited for, because a click that arrives is no proof that the tab has
    // changed.
    return page().waitFor(QStringLiteral("section#%1").arg(QLatin1String(key)), QStringLiteral("!e.hidden"));
}

// Only builds the step; the page is not touched until the step is called from a test. The
// arguments are captured by value, since the step is kept in a row long after this call has
// returned.
Step detailThen(const QStringList& selectors, const QString& shown) {
    return [selectors, shown]() -> testing::AssertionResult {
        if (auto r = openDetailScreen(); !r)
            return r;
        if (auto r = clickAll(selectors); !r)
            return r;
        // The caller names an element that appears once the last click has worked, which makes the
        // step end on a finished screen.
        return page().waitVisible(shown);
    };
}

// A selected button opens the action picker beside the mouse.
Step actionPicker() {
    return detailThen({QStringLiteral(".buttons-key[data-index=\"2\"]")},
                      QStringLiteral(".buttons-group-header"));
}

// The second mouse, whose Performance tab has the switches and the sleep slider.
class ExtendedMouse {
public:
    // Starts from the wired identity and changes the name and product id, so that it is listed as
    // a device of its own. It is not plugged in here: openPerformance() does that, where a failure
    // can be reported.
    ExtendedMouse() {
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = QStringLiteral("Cobalt Pro");
        identity.productId = 0x0C0B;
        m_mouse = std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
    }
    ~ExtendedMouse() {
        // Away from its page first: a removal there sends the page back in its history.
        EXPECT_TRUE(page().load(bundleUrl()));
        // Unplugged after the page has moved home, then waited for until one card is left. The
        // next test expects to find the usual mouse alone.
        m_mouse->unplug();
        EXPECT_TRUE(page().waitCount(kCard, 1));
    }
    testing::AssertionResult openPerformance() {
        QString error;
        // Plugged in only when it is not running yet, so the step can be called more than once.
        if (!m_mouse->endpoint().isRunning() && !m_mouse->plug(&error))
            return testing::AssertionFailure() << "Cobalt Pro: " << error.toStdString();
        // The text waited for below is English, so the language must be set before the page loads.
        program().wiring->language().changeLanguage(QStringLiteral("en_US"));
        // Goes straight to the device's address instead of clicking a card, since there are two
        // cards now. The space in the name has to be written as %20.
        if (auto r = page().load(QUrl(bundleUrl(QStringLiteral("detail/")).toString() +
                                      QStringLiteral("?productName=Cobalt%20Pro")));
            !r)
            return r;
        if (auto r = page().waitVisible(QStringLiteral("text=Onboard configuration")); !r)
            return r;
        if (auto r = page().click(QStringLiteral("[data-tab=mouseconfig]")); !r)
            return r;
        return page().waitVisible(QStringLiteral("[role=switch]"));
    }

private:
    std::unique_ptr<VirtualMouse> m_mouse;
};

// What the window looks like to the page: its size (logical pixels) and the page zoom.
struct WindowSize {
    // Used in the screenshot's name and in the failure message, not in a test name, so it may hold
    // spaces and signs.
    const char* name;
    QSize size;
    double zoom;
};

// Puts the window at a size and zoom until the end of the scope, then back at the designed ones.
class SizedWindow {
public:
    // Applies the size at once and undoes it when the scope ends, also when a failed ASSERT leaves
    // the test early. It goes back to the designed size and not to the one before, so two of these
    // must not be nested.
    explicit SizedWindow(const WindowSize& s) { apply(s.size, s.zoom); }
    ~SizedWindow() { apply(kDesigned, 1.0); }
    static constexpr QSize kDesigned{1550, 810};

private:
    // Sets both values and then waits until the page itself reports the new width, since the page
    // is laid out again some time after the window has changed.
    static void apply(QSize size, double zoom) {
        MainWindow& w = *program().window;
        w.resize(size);
        w.setZoom(zoom);
        // The page measures in its own pixels, which grow with the zoom: 1550 at zoom 2 gives 775,
        // and 1024 at zoom 1 stays 1024. The check allows one pixel either way for rounding.
        const int width = int(size.width() / zoom);
        EXPECT_TRUE(page().waitFor(QStringLiteral("Math.abs(innerWidth - %1) <= 1").arg(width)))
            << "the page never got " << size.width() << " x " << size.height() << " at " << zoom;
    }
};

// For every control (and the status read-outs) that is drawn: scrolled into view as a keyboard's
// focus or a screen reader would, is it wholly inside the viewport, and does a pointer at its centre
// and near each edge reach it (nothing clips or covers it)? While a modal layer is open, only its
// own controls count. The failures, one line each.
const QString kUnreachable = QStringLiteral(R"JS((() => {
  const controls = 'button, input, select, textarea, a[href], [role=button], [role=tab], [role=switch],'
    + ' [role=slider], [role=radio], [role=menuitem], [role=menuitemradio], [role=option],'
    + ' [tabindex]:not([tabindex="-1"]), .detail-status-item';
  const layers = [...document.querySelectorAll('[aria-modal=true], .macros-overlay')];
  const scope = layers.length ? layers[layers.length - 1] : document;
  const root = document.documentElement;
  const name = (e) => (e.getAttribute('aria-label') || e.textContent || e.value || e.className || e.tagName)
    .toString().trim().replace(/\s+/g, ' ').slice(0, 40);
  // The viewport scrolls by the root's overflow, or the body's when the root leaves it visible.
  const userScrolls = (a, axis) => {
    let o = getComputedStyle(a)[axis];
    if (a === root && o === 'visible') o = getComputedStyle(document.body)[axis];
    return o === 'auto' || o === 'scroll' || (a === root && o === 'visible');
  };
  const failures = [];
  for (const e of scope.querySelectorAll(controls)) {
    const style = getComputedStyle(e);
    if (!e.getClientRects().length || style.visibility === 'hidden' || e.closest('[inert]')) continue;
    const first = e.getBoundingClientRect();
    if (first.width < 2 || first.height < 2) continue;
    const chain = [];
    for (let a = e.parentElement; a; a = a.parentElement) chain.push(a);
    const was = chain.map((a) => [a.scrollLeft, a.scrollTop]);
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    // A script can scroll a box whose overflow is hidden; a user cannot.
    const stuck = chain.filter((a, i) => (a.scrollLeft !== was[i][0] && !userScrolls(a, 'overflowX'))
      || (a.scrollTop !== was[i][1] && !userScrolls(a, 'overflowY')));
    stuck.forEach((a) => { const i = chain.indexOf(a); a.scrollLeft = was[i][0]; a.scrollTop = was[i][1]; });
    if (stuck.length) {
      failures.push(`${e.tagName} "${name(e)}" is reached only by scrolling ${stuck.map((a) => a.tagName + '.'
        + a.className).join(', ')}, which cannot be scrolled by hand`);
      continue;
    }
    const r = e.getBoundingClientRect();
    const vw = root.clientWidth, vh = root.clientHeight;
    // Scrolling snaps to whole pixels, so an edge may stay a pixel or two out; more is cut off.
    const slack = 2;
    if (r.left < -slack || r.top < -slack || r.right > vw + slack || r.bottom > vh + slack) {
      failures.push(`${e.tagName} "${name(e)}" outside the ${vw}x${vh} viewport at `
        + `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`
        + ` (page scrolled to ${Math.round(scrollX)},${Math.round(scrollY)} of `
        + `${document.scrollingElement.scrollWidth}x${document.scrollingElement.scrollHeight})`);
      continue;
    }
    const dx = Math.min(3, r.width / 4), dy = Math.min(3, r.height / 4);
    const cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const points = [[cx, cy], [r.left + dx, cy], [r.right - dx, cy], [cx, r.top + dy], [cx, r.bottom - dy]];
    for (const [x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      const label = hit && hit.closest('label');
      if (hit && (e.contains(hit) || (label && label.contains(e)))) continue;
      failures.push(`${e.tagName} "${name(e)}" covered or clipped at ${Math.round(x)},${Math.round(y)} by `
        + (hit ? `${hit.tagName}.${hit.className}` : 'nothing'));
      break;
    }
  }
  scrollTo(0, 0);
  return failures;
})())JS");

// A screen to measure and the step that opens it. The step has to work from the home page, where
// TearDown() leaves the window, and must end with the screen fully shown.
struct ScreenRow {
    const char* name;
    Step open;
};
// Lets GoogleTest print the row by its name instead of its raw bytes.
void PrintTo(const ScreenRow& row, std::ostream* os) {
    *os << row.name;
}

// The screens with their tabs, editor and dialogs. Each row starts from a freshly opened page, so
// rows can be added, removed or run alone without changing what the others see.
std::vector<ScreenRow> screenRows() {
    return {
        {"Home", openHome},
        {"KeyRemapping", [] { return openTab("mousekey"); }},
        {"ActionPicker", actionPicker()},
        {"MacroLibrary", detailThen({QStringLiteral(".buttons-key[data-index=\"2\"]"),
                                     QStringLiteral("[data-picker-tab=\"macro\"]")},
                                    QStringLiteral(".macros-create"))},
        {"MacroEditor",
         [] {
             // The extra pair of parentheses at the end runs the step that detailThen() has just
             // built. Without it, only a function would be made and the library would not open.
             if (auto r = detailThen({QStringLiteral(".buttons-key[data-index=\"2\"]"),
                                      QStringLiteral("[data-picker-tab=\"macro\"]")},
                                     QStringLiteral(".macros-create"))();
                 !r)
                 return r;
             // Making a macro ends in the editor, which lies over the library opened above.
             return createMacroThroughSteps(QStringLiteral("Layout"));
         }},
        {"CreateProfileDialog",
         detailThen({QStringLiteral("[data-action=create]")}, QStringLiteral("[aria-modal=true]"))},
        {"Dpi", [] { return openTab("mousedpi"); }},
        {"Performance", [] { return openTab("mouseconfig"); }},
        {"Others", [] { return openTab("mousesetting"); }},
        {"FactoryRestoreDialog",
         detailThen({QStringLiteral("[data-tab=mousesetting]"), QStringLiteral("[data-action=openRestore]")},
                    QStringLiteral("[aria-modal=true]"))},
    };
}

class Layout : public testing::TestWithParam<ScreenRow> {
protected:
    void TearDown() override {
        // A dialog or the editor left open must not carry into the next screen.
        EXPECT_TRUE(page().load(bundleUrl()));
    }
};

// The screen is opened once, at the designed size, and then resized as it stands. An open dialog
// or editor therefore has to adapt while it is in use, as it would for a user who drags the
// window's edge.
TEST_P(Layout, FitsAtTheDesignedSizeAndKeepsEveryControlReachableWhenSmallOrZoomed) {
    const ScreenRow& row = GetParam();
    ASSERT_TRUE(row.open());
    // The designed look: nothing scrolls and everything is on screen.
    {
        page().screenshot(QStringLiteral("layout-%1-designed").arg(QLatin1String(row.name)));
        // Read as a pair, width and height, so that a failure shows which direction scrolls.
        const QVariantList fits =
            page()
                .evaluate(QStringLiteral("[document.scrollingElement.scrollWidth <= innerWidth, "
                                         "document.scrollingElement.scrollHeight <= innerHeight]"))
                .toList();
        EXPECT_EQ(fits, (QVariantList{true, true})) << "the page scrolls at the designed size";
        // The script returns one line for each control it could not reach, so an empty text is the
        // pass, and a failure lists the controls together. It scrolls while it looks and ends by
        // scrolling the page back to the top.
        EXPECT_EQ(page().evaluate(kUnreachable).toStringList().join(QLatin1Char('\n')), QString());
    }
    // The zoom row leaves the page 775 x 405 of its own pixels, narrower than the 1024 x 640 row.
    // The last row asks the window for its minimum, so it follows along when that is changed.
    const WindowSize sizes[] = {
        {"1024x640", QSize(1024, 640), 1.0},
        // As 1920 x 1080 at twice the scale shows the designed window: half its logical size.
        {"200% zoom", SizedWindow::kDesigned, 2.0},
        {"smallest window", program().window->minimumSize(), 1.0},
    };
    for (const WindowSize& s : sizes) {
        // Made anew for each size, so the window returns to the designed size in between and each
        // size is reached from the same starting point.
        SizedWindow sized(s);
        // Both names go in through one arg() call, which does not look for place markers in text
        // it has just inserted; a name with a percent sign, such as "200% zoom", stays as it is.
        page().screenshot(QStringLiteral("layout-%1-%2").arg(QLatin1String(row.name), QLatin1String(s.name)));
        EXPECT_EQ(page().evaluate(kUnreachable).toStringList().join(QLatin1Char('\n')), QString()) << s.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Layout, testing::ValuesIn(screenRows()),
                         [](const testing::TestParamInfo<ScreenRow>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // no name twice, so the rows are named without spaces.
                             return std::string(info.param.name);
                         });

// ---- forced colours and reduced motion

testing::AssertionResult emulate(const char* feature, const char* value) {
    // Without a value the list stays empty, and sending an empty list is what takes the emulation
    // away again. TearDown() uses it that way.
    QJsonArray features;
    if (value)
        features.append(QJsonObject{{"name", QLatin1String(feature)}, {"value", QLatin1String(value)}});
    if (auto r = page().devTools(QStringLiteral("Emulation.setEmulatedMedia"),
                                 QJsonObject{{"features", features}});
        !r)
        return r;
    // After clearing there is no particular value to wait for.
    if (!value)
        return testing::AssertionSuccess();
    // The styles are read right after this call, so it returns only when the page itself sees the
    // setting, for example "(forced-colors: active)".
    return page().waitFor(
        QStringLiteral("matchMedia('(%1: %2)').matches").arg(QLatin1String(feature), QLatin1String(value)));
}

// Helpers every check below uses: the colour an element is drawn on, and whether each of its four
// edges is a line in a colour other than that.
const QString kColourHelpers = QStringLiteral(R"JS(
  const behind = (e) => {
    for (let a = e.parentElement; a; a = a.parentElement) {
      const c = getComputedStyle(a).backgroundColor;
      if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') return c;
    }
    return getComputedStyle(document.documentElement).backgroundColor;
  };
  const edged = (e) => {
    const s = getComputedStyle(e), under = behind(e);
    return ['Top', 'Right', 'Bottom', 'Left'].every((side) => parseFloat(s[`border${side}Width`]) >= 1
      && s[`border${side}Style`] !== 'none' && s[`border${side}Color`] !== under);
  };
  const first = (selector) => {
    const e = [...document.querySelectorAll(selector)].find((x) => x.getClientRects().length);
    if (!e) throw new Error(`nothing drawn matches ${selector}`);
    return e;
  };
)JS");

// The script's failures, one a line; it runs with the helpers above and pushes onto `failures`.
QString failuresOf(const QString& body) {
    // The helpers and the body are inserted in one arg() call, so a percent sign in the helpers is
    // not taken for a place marker. The body runs inside try: when first() finds nothing drawn it
    // throws, and the error becomes a failure line, so a control that is missing cannot pass as
    // one without faults.
    return page()
        .evaluate(QStringLiteral("(() => { const failures = []; %1\ntry { %2 } catch (err) { "
                                 "failures.push(String(err)); }\nreturn failures; })()")
                      .arg(kColourHelpers, body))
        .toStringList()
        .join(QLatin1Char('\n'));
}

// One kind of control, the screen that has it and the script that judges it.
struct ForcedColoursRow {
    const char* name;
    // Null stands for the second mouse's Performance tab, which the test opens itself because that
    // mouse has to live as long as the test.
    Step open;
    // Runs inside failuresOf(), so it can use behind(), edged() and first() and adds a line to
    // failures for each fault it finds.
    QString check; // pushes what a user of high contrast could not tell
};
void PrintTo(const ForcedColoursRow& row, std::ostream* os) {
    *os << row.name;
}

// The switch row sets aria-checked by script instead of clicking, so both looks are compared
// without changing a setting, and puts the old state back afterwards. The tab row needs the action
// picker open, because it wants two tab bars drawn at once: the screen's and the picker's. It
// compares colours, underline and outline of each tab with those of the selected one, so a tab
// that differs in none of them is reported.
std::vector<ForcedColoursRow> forcedColoursRows() {
    return {
        {"SwitchesShowOnAndOffWithAnEdge", nullptr, QStringLiteral(R"JS(
          const sw = first('[role=switch]'), knob = sw.querySelector('.kit-switch-knob') || sw.firstElementChild;
          const was = sw.getAttribute('aria-checked');
          // Each state's own look, not the first frame of a slide from the other.
          sw.style.transition = knob.style.transition = 'none';
          const look = (state) => {
            sw.setAttribute('aria-checked', state);
            const s = getComputedStyle(sw), k = getComputedStyle(knob);
            if (!edged(sw)) failures.push(`the switch (${state}) has no edge`);
            if (k.backgroundColor === s.backgroundColor) failures.push(`the knob (${state}) is the switch's colour`);
            return [s.backgroundColor, k.backgroundColor, knob.getBoundingClientRect().left].join(' ');
          };
          const on = look('true'), off = look('false');
          sw.setAttribute('aria-checked', was);
          sw.style.transition = knob.style.transition = '';
          if (on === off) failures.push(`on and off look the same: ${on}`);
        )JS")},
        {"TheSelectedTabStandsOutInEachTabBar", actionPicker(), QStringLiteral(R"JS(
          const lists = [...document.querySelectorAll('[role=tablist]')].filter((l) => l.getClientRects().length);
          if (lists.length < 2) failures.push(`${lists.length} tab bars drawn`);
          for (const list of lists) {
            const tabs = [...list.querySelectorAll('[role=tab]')].filter((t) => t.getClientRects().length);
            const look = (t) => { const s = getComputedStyle(t);
              return [s.color, s.backgroundColor, s.borderBottomColor, s.borderBottomWidth, s.outlineStyle].join(' '); };
            const selected = tabs.find((t) => t.getAttribute('aria-selected') === 'true');
            if (!selected) { failures.push('a tab bar with no selected tab'); continue; }
            const s = getComputedStyle(selected);
            if (s.borderBottomColor === behind(selected) || parseFloat(s.borderBottomWidth) < 2)
              failures.push(`"${selected.textContent.trim()}" has no visible underline`);
            for (const t of tabs)
              if (t !== selected && look(t) === look(selected))
                failures.push(`"${t.textContent.trim()}" looks like the selected "${selected.textContent.trim()}"`);
          }
        )JS")},
        {"TheDpiSliderTrackHasAnEdge", [] { return openTab("mousedpi"); },
         QStringLiteral(
             "if (!edged(first('input[type=range]'))) failures.push('the DPI track is not drawn');")},
        {"PrimaryButtonsAndDialogsHaveEdges",
         detailThen({QStringLiteral("[data-tab=mousesetting]"), QStringLiteral("[data-action=openRestore]")},
                    QStringLiteral("[aria-modal=true]")),
         QStringLiteral(R"JS(
          if (!edged(first('[aria-modal=true]'))) failures.push('the dialog has no edge');
          for (const b of document.querySelectorAll('[aria-modal=true] .kit-button'))
            if (!edged(b)) failures.push(`the button "${b.textContent.trim()}" has no edge`);
        )JS")},
    };
}

class ForcedColours : public testing::TestWithParam<ForcedColoursRow> {
protected:
    // Runs after the test's body, also when an ASSERT ended it early. The second mouse is a local
    // of the body, so it is already unplugged by now.
    void TearDown() override {
        // Forced colours must not reach the next test, whose screen would be drawn and judged with
        // them.
        EXPECT_TRUE(emulate("forced-colors", nullptr));
        EXPECT_TRUE(page().load(bundleUrl()));
    }
};

TEST_P(ForcedColours, KeepWhatTellsControlsApart) {
    const ForcedColoursRow& row = GetParam();
    // Stays empty for rows that open a screen of their own, so no second mouse is plugged in for
    // them. It is declared outside the if because its destructor leaves the page, which must not
    // happen before the checks are done.
    std::optional<ExtendedMouse> extended;
    if (row.open) {
        ASSERT_TRUE(row.open());
    } else {
        extended.emplace();
        ASSERT_TRUE(extended->openPerformance());
    }
    // Switched on once the screen is open, so the step that opens it runs under normal colours.
    ASSERT_TRUE(emulate("forced-colors", "active"));
    page().screenshot(QStringLiteral("forced-colours-%1").arg(QLatin1String(row.name)));
    // An empty text means the check found nothing; otherwise each fault is on its own line.
    EXPECT_EQ(failuresOf(row.check), QString());
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ForcedColours, testing::ValuesIn(forcedColoursRows()),
                         [](const testing::TestParamInfo<ForcedColoursRow>& info) {
                             return std::string(info.param.name);
                         });

// An action that normally moves something, and the element that moves. The test measures the same
// element before and after the setting is switched on.
struct MotionRow {
    const char* name;
    Step open;                     // null: the extended mouse's Performance tab
    // Returns nothing, so a click or hover that fails is reported by the EXPECT inside it.
    std::function<void()> trigger; // what the user does that moved something
    // The first element in the page that matches is the one measured. The selector is put between
    // single quotes in a script, so it must not contain one.
    QString moving;                // what moved, without reduced motion
};
void PrintTo(const MotionRow& row, std::ostream* os) {
    *os << row.name;
}

// The rows cover a hover, two clicks and an animation that runs by itself. The first three are
// transitions, which start with an action; the spinner needs none, so its trigger is empty.
std::vector<MotionRow> motionRows() {
    return {
        {"TheCardLiftsAtOnce", openHome, [] { EXPECT_TRUE(page().hover(kCard)); },
         QStringLiteral(".home-card")},
        {"ThePickerChevronTurnsAtOnce", actionPicker(),
         [] { EXPECT_TRUE(page().click(QStringLiteral(".buttons-group-header"))); },
         QStringLiteral(".buttons-chevron")},
        {"TheSwitchKnobMovesAtOnce", nullptr,
         [] { EXPECT_TRUE(page().click(QStringLiteral("[role=switch]"))); },
         QStringLiteral(".kit-switch-knob")},
        // The kit's spinner, as a screen shows it while it waits; it turns without any action.
        {"TheBusySpinnerHoldsStill",
         [] {
             if (auto r = openHome(); !r)
                 return r;
             // The spinner is added by script, because on a real screen it would be gone as soon
             // as the waiting ends. It gets a size of its own so that it is drawn, and the closing
             // "true" gives the script a plain value to return.
             page().evaluate(
                 QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<span "
                                "class=\"kit-spinner\" style=\"width:24px;height:24px\"></span>'); true"));
             return page().waitVisible(QStringLiteral(".kit-spinner"));
         },
         [] {}, QStringLiteral(".kit-spinner")},
    };
}

class ReducedMotion : public testing::TestWithParam<MotionRow> {
protected:
    void TearDown() override {
        // The setting is cleared even after a failure. The next row first has to see its element
        // move, which it would not do with reduced motion still on.
        EXPECT_TRUE(emulate("prefers-reduced-motion", nullptr));
        EXPECT_TRUE(page().load(bundleUrl()));
    }
};

// How long the element's own transitions and animations last, in seconds (the longest of each).
double motionSeconds(const QString& selector) {
    // Computed durations come as a list in seconds, such as "0.2s, 0.05s", of which the longest
    // counts: 0.2. An animation's duration is added only when an animation is named. An element
    // that is not found gives -1, which fails both the check for more than 0 and the check for
    // exactly 0.
    return page()
        .evaluate(
            QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return -1; "
                           "const s = getComputedStyle(e); const longest = (v) => Math.max(...v.split(',')"
                           ".map((x) => parseFloat(x) || 0)); return longest(s.transitionDuration) + "
                           "(s.animationName === 'none' ? 0 : longest(s.animationDuration)); })()")
                .arg(QStringLiteral("'%1'").arg(selector)))
        .toDouble();
}

TEST_P(ReducedMotion, NothingMovesAfterTheUsersAction) {
    const MotionRow& row = GetParam();
    // Declared here and not in the else branch, so that the mouse stays plugged in until the last
    // check.
    std::optional<ExtendedMouse> extended;
    if (row.open) {
        ASSERT_TRUE(row.open());
    } else {
        extended.emplace();
        ASSERT_TRUE(extended->openPerformance());
    }
    // Without the setting it does move: the row looks at something real.
    ASSERT_GT(motionSeconds(row.moving), 0) << row.moving.toStdString();
    // Must come before the action: a transition that has already started would still run with its
    // old duration.
    ASSERT_TRUE(emulate("prefers-reduced-motion", "reduce"));
    row.trigger();
    EXPECT_EQ(motionSeconds(row.moving), 0) << row.moving.toStdString();
    // The duration above covers one element. This looks at the whole document, so something else
    // that the action set moving is found too, with its kind, its name or property and the class
    // of the element it runs on.
    const QStringList running =
        page()
            .evaluate(QStringLiteral(
                "document.getAnimations().filter((a) => a.playState === 'running')"
                ".map((a) => `${a.constructor.name} ${a.animationName || a.transitionProperty} "
                "on ${a.effect && a.effect.target ? a.effect.target.className : '?'}`)"))
            .toStringList();
    EXPECT_EQ(running.join(QLatin1Char('\n')), QString());
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ReducedMotion, testing::ValuesIn(motionRows()),
                         [](const testing::TestParamInfo<MotionRow>& info) {
                             // The same rule as for the other suites: a row's name must be unique
                             // and usable in a test name.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orvik::e2e
