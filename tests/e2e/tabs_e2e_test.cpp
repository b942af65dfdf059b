// The detail screen's tab bars and the action picker by keyboard alone, in the real program against
// the emulated mouse: each tab bar and the picker's entries are one Tab stop with arrow keys inside,
// every tab controls a panel it labels, a button gets its action in a few keys, and the picker's
// entries show and say their whole names.

#include "program.h"

#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <vector>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const QString kForward = QStringLiteral(".buttons-key[data-index='4']");
const QString kMiddle = QStringLiteral(".buttons-key[data-index='2']");
const QString kPickerTabs = QStringLiteral(".buttons-picker-tabs");
const QString kList = QStringLiteral(".buttons-picker-panel:not([hidden]) .buttons-list");

// A script's truth about the focused element.
QString focusIs(const QString& selector) {
    return QStringLiteral("!!document.activeElement && document.activeElement.matches(\"%1\")").arg(selector);
}

class KeyboardPage : public testing::Test {
protected:
    void SetUp() override {
        Program& p = program();
        // The mouse's reset map: every button at its default, so no label has a restore menu.
        ASSERT_TRUE(openDetailScreen([&] {
            const frame::Frame f = frame::buttonMapReset();
            p.mouse->firmware().handle(0, Bytes(f.begin(), f.end()));
        }));
        ASSERT_TRUE(
            page().waitText(kForward + QStringLiteral(" .buttons-key-text"), QStringLiteral("Forward")));
    }

    // Tab from the start of the page (nothing focused) until the selector has the focus; the
    // presses it took, none when `most` were not enough.
    std::optional<int> tabsFromStart(const QString& selector, int most) {
        page().evaluate(QStringLiteral("document.activeElement && document.activeElement.blur(); true"));
        for (int presses = 1; presses <= most; ++presses) {
            page().evaluate(QStringLiteral("window.__orvikFocus = document.activeElement; true"));
            page().key(Qt::Key_Tab);
            if (!page().waitFor(QStringLiteral("document.activeElement !== window.__orvikFocus")))
                return std::nullopt;
            if (page().evaluate(focusIs(selector)).toBool())
                return presses;
        }
        return std::nullopt;
    }

    testing::AssertionResult openPicker() {
        if (auto r = page().click(kMiddle); !r)
            return r;
        return page().waitVisible(kPickerTabs);
    }
};

struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* focused; // selector of where the focus lands; null: no move to wait for
};

// Each tab bar: Tab reaches only its selected tab, arrows wrap round, Home and End go to the ends,
// and the tab the focus moves to is selected with its panel shown; every tab controls a tabpanel
// that it labels, and the bar has its name.
TEST_F(KeyboardPage, TabBarsAreOneTabStopAndArrowsHomeAndEndSelect) {
    const struct Bar {
        const char* name;
        const char* bar;
        const char* keyAttribute;
        std::vector<const char*> keys;
        const char* label;
        bool picker;
    } bars[] = {
        {"detail",
         ".detail-tabs",
         "data-tab",
         {"mousekey", "mousedpi", "mouseconfig", "mousesetting"},
         "Mouse settings",
         false},
        {"picker",
         ".buttons-picker-tabs",
         "data-picker-tab",
         {"system", "keyboard", "order", "macro"},
         "Kinds of action",
         true},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        if (b.picker) {
            ASSERT_TRUE(openPicker());
        }
        const QString bar = QLatin1String(b.bar);
        const auto tab = [&](int i) {
            return QStringLiteral("%1 [%2='%3']")
                .arg(bar, QLatin1String(b.keyAttribute), QLatin1String(b.keys[i]));
        };
        const auto selectedShown = [&](int i) {
            return page().waitFor(
                QStringLiteral(
                    "(() => { const bar = document.querySelector(\"%1\"); const t = "
                    "bar.querySelector(\"%2\");"
                    " const stops = [...bar.querySelectorAll('[role=tab]')].filter(x => x.tabIndex === 0);"
                    " const panel = document.getElementById(t.getAttribute('aria-controls'));"
                    " return document.activeElement === t && t.getAttribute('aria-selected') === 'true' &&"
                    " bar.querySelectorAll('[aria-selected=true]').length === 1 && stops.length === 1 &&"
                    " stops[0] === t && !!panel && !panel.hidden; })()")
                    .arg(bar, tab(i)));
        };

        EXPECT_EQ(page().valueOf(bar, QStringLiteral("e.getAttribute('aria-label')")).toString(),
                  QLatin1String(b.label));
        const QJsonArray wrong =
            QJsonDocument::fromJson(
                page()
                    .valueOf(bar, QStringLiteral("JSON.stringify([...e.querySelectorAll('[role=tab]')]"
                                                 ".filter(t => { const p = document.getElementById("
                                                 "t.getAttribute('aria-controls')); return !p || "
                                                 "p.getAttribute('role') !== 'tabpanel' || "
                                                 "p.getAttribute('aria-labelledby') !== t.id || !t.id; })"
                                                 ".map(t => t.textContent.trim()))"))
                    .toString()
                    .toUtf8())
                .array();
        EXPECT_TRUE(wrong.isEmpty()) << "tabs without their own labelled panel: "
                                     << QJsonDocument(wrong).toJson(QJsonDocument::Compact).toStdString();

        // In by Tab on the selected tab, out by the next Tab, back by Shift+Tab.
        ASSERT_TRUE(page().tabTo(bar + QStringLiteral(" [role=tab]")));
        EXPECT_TRUE(selectedShown(0));
        page().key(Qt::Key_Tab);
        EXPECT_TRUE(page().waitFor(
            QStringLiteral("!document.querySelector(\"%1\").contains(document.activeElement)").arg(bar)));
        page().key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(selectedShown(0));

        const struct {
            Qt::Key key;
            int to;
        } moves[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, 3},
                     {Qt::Key_Right, 0}, {Qt::Key_Left, 3},  {Qt::Key_Home, 0}};
        for (std::size_t i = 0; i < std::size(moves); ++i) {
            page().key(moves[i].key);
            EXPECT_TRUE(selectedShown(moves[i].to)) << "after move " << i;
        }
    }
}

// The picker's group headers and entries are one Tab stop; arrows walk its rows and columns, Home
// and End a row's ends, Ctrl with them the whole grid's, and letters jump to an entry.
TEST_F(KeyboardPage, ThePickersEntriesAreOneTabStopWalkedByArrowsAndLetters) {
    ASSERT_TRUE(openPicker());
    ASSERT_TRUE(page().tabTo(kPickerTabs + QStringLiteral(" [role=tab]")));
    const QString firstHeader = QStringLiteral("[data-group='system-0'] .buttons-group-header");
    page().key(Qt::Key_Tab);
    ASSERT_TRUE(page().waitFor(focusIs(firstHeader)));
    page().key(Qt::Key_Tab);
    EXPECT_TRUE(page().waitFor(
        QStringLiteral("!document.querySelector(\"%1\").contains(document.activeElement)").arg(kList)));
    page().key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(page().waitFor(focusIs(firstHeader)));

    const auto entry = [](const char* key) {
        return QStringLiteral(".buttons-entry[data-key='%1']").arg(key);
    };
    const Step steps[] = {
        {Qt::Key_Down, {}, "system-0-0"},
        {Qt::Key_Right, {}, "system-0-1"},
        {Qt::Key_Down, {}, "system-0-4"},
        {Qt::Key_End, {}, "system-0-5"},
        {Qt::Key_Right, {}, nullptr}, // the row's end: it stays
        {Qt::Key_Left, {}, "system-0-4"},
        {Qt::Key_Down, {}, "system-0-7"},
        {Qt::Key_Down, {}, "header system-1"},
        {Qt::Key_Up, {}, "system-0-6"}, // from the header's one column
        {Qt::Key_End, {}, "system-0-7"},
        {Qt::Key_End, Qt::ControlModifier, "system-3-11"},
        {Qt::Key_Home, Qt::ControlModifier, "header system-0"},
        {Qt::Key_M, {}, "system-0-2"}, // Middle Button
        {Qt::Key_M, {}, "system-2-1"}, // Mute
        {Qt::Key_Home, Qt::ControlModifier, "header system-0"},
        {Qt::Key_Return, {}, nullptr}, // folds the group
        {Qt::Key_Down, {}, "header system-1"},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        page().key(s.key, s.modifiers);
        if (!s.focused)
            continue;
        const QString to = QLatin1String(s.focused);
        const QString selector =
            to.startsWith(QStringLiteral("header "))
                ? QStringLiteral("[data-group='%1'] .buttons-group-header").arg(to.mid(7))
                : entry(s.focused);
        ASSERT_TRUE(page().waitFor(
            QStringLiteral("%1 && [...document.querySelectorAll(\"%2 .buttons-group-header, %2 "
                           ".buttons-entry\")].filter(x => x.tabIndex === 0).length === 1 && "
                           "document.activeElement.tabIndex === 0")
                .arg(focusIs(selector), kList)))
            << "step " << i << ", to " << s.focused;
    }
    EXPECT_EQ(page().count(QStringLiteral(".buttons-entry[data-key^='system-0-']")), 0);
}

// Forward gets G from the keyboard alone: Tab to its label past the sidebar and the tab bar, Enter,
// Tab to the picker's tabs, Right to Keyboard, Tab into the keys, G, Enter.
TEST_F(KeyboardPage, GOnForwardTakesAHandfulOfKeysAndReachesTheMouse) {
    const auto tabs = tabsFromStart(kForward, 12);
    ASSERT_TRUE(tabs) << "Forward's label is not within 12 Tab presses of the page's start";
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitFor(kForward, QStringLiteral("e.classList.contains('key-actived')")));
    ASSERT_TRUE(page().waitVisible(kPickerTabs));
    page().key(Qt::Key_Tab);
    ASSERT_TRUE(page().waitFor(focusIs(kPickerTabs + QStringLiteral(" [data-picker-tab='system']"))));
    page().key(Qt::Key_Right);
    ASSERT_TRUE(page().waitFor(kPickerTabs + QStringLiteral(" [data-picker-tab='keyboard']"),
                               QStringLiteral("e.getAttribute('aria-selected') === 'true'")));
    page().key(Qt::Key_Tab);
    ASSERT_TRUE(page().waitFor(focusIs(QStringLiteral(".buttons-list-keyboard .buttons-group-header"))));
    page().key(Qt::Key_G);
    ASSERT_TRUE(page().waitFor(QStringLiteral("%1 && document.activeElement.textContent.trim() === 'G'")
                                   .arg(focusIs(QStringLiteral(".buttons-entry")))));
    page().key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] {
        return program().mouse->firmware().buttons().at(4) == frame::Slot{0x10, 0x00, 0x0A, 0x00};
    })) << frame::hexLine(program().mouse->firmware().buttons().at(4));
    EXPECT_TRUE(page().waitText(kForward + QStringLiteral(" .buttons-key-text"), QStringLiteral("G")));
    RecordProperty("keys", *tabs + 6);
}

// Each entry of a picker tab: what it shows, its name from its content, its tooltip, and which of
// its parts are cut off: clipped by their box or drawn outside the entry (a pixel of rounding aside).
const QString kEntriesScript = QStringLiteral(R"JS(JSON.stringify(
  [...document.querySelectorAll('.buttons-list-%1 .buttons-entry')].map((e) => {
    const collapse = (s) => s.replace(/\s+/g, ' ').trim();
    const box = e.getBoundingClientRect();
    const cut = [e, ...e.children].filter((x) => {
      const style = getComputedStyle(x);
      const clips = style.overflowX !== 'visible' || style.overflowY !== 'visible';
      const r = x.getBoundingClientRect();
      return (clips && (x.scrollWidth > x.clientWidth + 1 || x.scrollHeight > x.clientHeight + 1))
        || r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1;
    });
    return { key: e.dataset.key, shown: collapse(e.innerText), title: e.title,
             name: collapse([...e.children].map((c) => c.textContent).join(' ')),
             cut: cut.map((x) => x.className || x.localName).join(', ') };
  })))JS");

// In Vietnamese, where names run long, every entry of a picker tab shows its whole name (nothing
// cut off), has it as tooltip and accessible name, and no two entries look or read the same.
TEST_F(KeyboardPage, VietnameseEntriesShowAndSayTheirWholeNames) {
    program().wiring->language().changeLanguage(QStringLiteral("vi_VN"));
    ASSERT_TRUE(page().waitFor(QStringLiteral("document.documentElement.lang === 'vi'")));
    ASSERT_TRUE(openPicker());
    for (const char* key : {"system", "keyboard", "order"}) {
        SCOPED_TRACE(key);
        const QString tab = QStringLiteral("[data-picker-tab='%1']").arg(QLatin1String(key));
        ASSERT_TRUE(page().click(tab));
        ASSERT_TRUE(page().waitFor(tab, QStringLiteral("e.getAttribute('aria-selected') === 'true'")));
        ASSERT_TRUE(
            page().waitVisible(QStringLiteral(".buttons-list-%1 .buttons-entry").arg(QLatin1String(key))));
        const QJsonArray entries =
            QJsonDocument::fromJson(
                page().evaluate(kEntriesScript.arg(QLatin1String(key))).toString().toUtf8())
                .array();
        ASSERT_FALSE(entries.isEmpty());
        QSet<QString> shown, names;
        for (const auto& v : entries) {
            const QJsonObject e = v.toObject();
            const std::string what =
                e.value("key").toString().toStdString() + " " + e.value("shown").toString().toStdString();
            EXPECT_EQ(e.value("cut").toString(), QString()) << what << " is cut off";
            EXPECT_EQ(e.value("title").toString(), e.value("name").toString()) << what;
            EXPECT_EQ(e.value("shown").toString(), e.value("name").toString()) << what;
            EXPECT_FALSE(shown.contains(e.value("shown").toString())) << what << " looks like another entry";
            EXPECT_FALSE(names.contains(e.value("name").toString())) << what << " reads like another entry";
            shown.insert(e.value("shown").toString());
            names.insert(e.value("name").toString());
        }
    }
    ASSERT_TRUE(page().click(QStringLiteral("[data-picker-tab='system']")));
    EXPECT_TRUE(page().waitCount(QStringLiteral("role=button[name=\"Độ sáng màn hình +\"]"), 1));
    EXPECT_TRUE(page().waitCount(QStringLiteral("role=button[name=\"Độ sáng màn hình -\"]"), 1));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("buttons-picker-vi-whole-names"));
}

} // namespace
} // namespace orvik::e2e
