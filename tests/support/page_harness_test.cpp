// The page harness on small test pages served beside the interface: queries, real input, waits,
// drags through DevTools, the accessibility check and screenshots.

#include "page_harness.h"
#include "qt_print.h"

#include "host/bundle_scheme_handler.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvik::test {
namespace {

using namespace std::chrono_literals;

// The status text changes 200 ms after the script runs and carries stray white space, so it tries
// both the waits and the collapsing of white space. The overlay spans x 0 to 300 and y 200 to 260
// and comes later in the document than the button at (20, 210), so it lies on top of that button's
// centre. The listeners store isTrusted because an event dispatched by a script would have it
// false.
const QByteArray kInputPage = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>input</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  .overlay { position: fixed; left: 0; top: 200px; width: 300px; height: 60px; background: #fff8; }
</style></head>
<body>
<header><img src="data:," alt="Logo"></header>
<main>
  <button id="count" type="button">Count <span class="n">0</span></button>
  <button type="button" aria-label="Close dialog">x</button>
  <button type="button" hidden>Hidden action</button>
  <p id="status">Loading</p>
  <input id="field" aria-label="Name">
  <button id="under" type="button" style="position: fixed; left: 20px; top: 210px">Under</button>
  <div class="overlay"></div>
</main>
<script>
  window.clicks = [];
  window.keys = [];
  document.getElementById('count').addEventListener('click', (e) => {
    window.clicks.push(e.isTrusted);
    e.currentTarget.querySelector('.n').textContent = String(window.clicks.length);
  });
  document.getElementById('field').addEventListener('keydown', (e) => window.keys.push(`${e.key} ${e.code} ${e.isTrusted}`));
  setTimeout(() => { document.getElementById('status').textContent = '  Found\n 1   devices '; }, 200);
</script>
</body></html>)HTML";

// A payload under two types, one spelled in capitals: the drop sees the types in lower case.
const QByteArray kDragPage = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>drag</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  .key { position: absolute; left: 40px; top: 40px; width: 120px; height: 40px; background: #ddd; }
  .slot { position: absolute; left: 400px; top: 300px; width: 200px; height: 80px; background: #bdf; }
</style></head>
<body><main>
  <div class="key" draggable="true">Key A</div>
  <div class="slot">Empty slot</div>
</main>
<script>
  window.events = [];
  const key = document.querySelector('.key');
  const slot = document.querySelector('.slot');
  key.addEventListener('dragstart', (e) => {
    e.dataTransfer.setData('text/plain', 'KeyA');
    e.dataTransfer.setData('application/X-Orvik-Key', '{"code":4}');
    e.dataTransfer.effectAllowed = 'copy';
  });
  for (const type of ['dragenter', 'dragover']) {
    slot.addEventListener(type, (e) => { window.events.push(type); e.preventDefault(); });
  }
  slot.addEventListener('drop', (e) => {
    e.preventDefault();
    window.dropped = {
      trusted: e.isTrusted,
      types: [...e.dataTransfer.types],
      plain: e.dataTransfer.getData('text/plain'),
      key: e.dataTransfer.getData('application/x-orvik-key'),
    };
    slot.textContent = `Holds ${window.dropped.plain}`;
  });
</script>
</body></html>)HTML";

// The control for the accessibility check: language, title, main landmark, heading and dark text
// on white are all there, so a violation reported here is a false alarm.
const QByteArray kCleanPage = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>clean</title></head>
<body style="background: #fff; color: #111"><main><h1>Devices</h1><p>One mouse.</p></main></body></html>)HTML";

// Breaks two rules on purpose: #ccc on #fff has a contrast of about 1.6:1 where 4.5:1 is the usual
// minimum, and the image has no alt. The rest follows kCleanPage, since the test expects exactly
// these two rules.
const QByteArray kFaultyPage = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>faulty</title></head>
<body style="background: #fff"><main>
  <h1>Devices</h1>
  <p style="color: #ccc">Pale text</p>
  <img src="data:," width="10" height="10">
</main></body></html>)HTML";

// GoogleTest builds a new fixture for each test, so clicks, focus and page variables do not carry
// over from one test to the next.
class PageHarnessTest : public testing::Test {
protected:
    // The pages must be in the window's bundle before a test calls load() with the same path.
    PageHarnessTest() {
        window.addFile(QStringLiteral("harness/input.html"), kInputPage);
        window.addFile(QStringLiteral("harness/drag.html"), kDragPage);
        window.addFile(QStringLiteral("harness/clean.html"), kCleanPage);
        window.addFile(QStringLiteral("harness/faulty.html"), kFaultyPage);
    }

    // Uses EXPECT because ASSERT works only in functions that return void. A failed load is
    // recorded, but the test goes on.
    PageHarness& load(const QString& path) {
        EXPECT_TRUE(page.load(bundleUrl(path)));
        return page;
    }

    // A default-made factory is enough, as the test pages' scripts use only the DOM.
    PageWindow window{PageObjectsFactory()};
    // Must stay below `window`: members are initialised in the order of declaration, and this
    // borrows the harness that `window` owns.
    PageHarness& page = window.page();
};

TEST_F(PageHarnessTest, QueriesFindElementsByRoleNameAndText) {
    load(QStringLiteral("harness/input.html"));
    // The three buttons are Count 0, Close dialog and Under; being covered by the overlay does not
    // make Under hidden. An aria-label replaces the content as the name, so "x" finds nothing.
    // "text=Count" finds nothing either, because the button's whole text is "Count 0" and its
    // span's is "0".
    const struct {
        const char* query;
        int matches;
    } cases[] = {
        {"role=button", 3}, // the hidden one is not there for a user
        {"role=button[name=\"Count 0\"]", 1},
        {"role=button[name*=\"Count\"]", 1},
        {"role=button[name=\"Close dialog\"]", 1},
        {"role=button[name=\"x\"]", 0},
        {"role=banner", 1},
        {"role=main", 1},
        {"role=img[name=\"Logo\"]", 1},
        {"role=textbox[name=\"Name\"]", 1},
        {"text=Count 0", 1}, // the button, not the body or main around it
        {"text=Count", 0},
        {"#count .n", 1},
        {"role=dialog", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page.count(QString::fromUtf8(c.query)), c.matches) << c.query;
    EXPECT_EQ(page.text(QStringLiteral("role=button[name*=\"Count\"]")), QStringLiteral("Count 0"));
    // The null string is what tells "no match" from an element whose text is empty, so the test
    // checks isNull() and not isEmpty().
    EXPECT_TRUE(page.text(QStringLiteral(".none")).isNull());
    EXPECT_FALSE(page.text(QStringLiteral("#count .n")).isNull());
    // Reads the attribute as written in the page; `e` is the image found by the query.
    EXPECT_EQ(
        page.valueOf(QStringLiteral("role=img[name=\"Logo\"]"), QStringLiteral("e.getAttribute('src')")),
        QStringLiteral("data:,"));
    EXPECT_FALSE(page.valueOf(QStringLiteral(".none"), QStringLiteral("e.id")).isValid());
}

TEST_F(PageHarnessTest, WaitsSpinTheEventLoopUntilTheTextShowsAndSayWhatTheySaw) {
    load(QStringLiteral("harness/input.html"));
    EXPECT_EQ(page.text(QStringLiteral("#status")), QStringLiteral("Loading"));
    // The raw text "  Found\n 1   devices " has to compare equal to "Found 1 devices" once its
    // white space is collapsed and trimmed.
    EXPECT_TRUE(page.waitText(QStringLiteral("#status"), QStringLiteral("Found 1 devices")));
    EXPECT_TRUE(page.waitFor(QStringLiteral("document.title === 'input'")));
    EXPECT_TRUE(page.waitCount(QStringLiteral("text=Found 1 devices"), 1));
    // The overload with a query: the condition is evaluated with `e` bound to the text box, unlike
    // the page-wide condition on the title above.
    EXPECT_TRUE(
        page.waitFor(QStringLiteral("role=textbox[name=\"Name\"]"), QStringLiteral("e.value === ''")));

    // These waits are meant to fail and run to their limit, hence the short 100 ms. The status has
    // already settled, so the text quoted in the message is predictable.
    const auto wrong = page.waitText(QStringLiteral("#status"), QStringLiteral("Found 2 devices"), 100ms);
    EXPECT_FALSE(wrong);
    EXPECT_STREQ(wrong.message(), "#status shows \"Found 1 devices\", not \"Found 2 devices\"");
    const auto missing = page.waitText(QStringLiteral(".none"), QStringLiteral("x"), 100ms);
    EXPECT_FALSE(missing);
    EXPECT_STREQ(missing.message(), "nothing matches .none (waited for \"x\")");
    EXPECT_FALSE(page.waitFor(QStringLiteral("window.neverSet"), 100ms));
    // Asks for one more than the three visible buttons; the message must give the count that was
    // really seen.
    const auto count = page.waitCount(QStringLiteral("role=button"), 4, 100ms);
    EXPECT_FALSE(count);
    EXPECT_STREQ(count.message(), "3 elements match role=button, not 4");
}

TEST_F(PageHarnessTest, ClicksAndKeysArriveAsTrustedEventsAndACoveredElementIsNotClicked) {
    load(QStringLiteral("harness/input.html"));
    // Matches part of the name because the click itself changes it from "Count 0" to "Count 1".
    ASSERT_TRUE(page.click(QStringLiteral("role=button[name*=\"Count\"]")));
    // Input reaches the page asynchronously, so the result is awaited. The listener records the
    // click before it changes the text, so once "Count 1" shows, window.clicks is filled.
    ASSERT_TRUE(page.waitText(QStringLiteral("#count"), QStringLiteral("Count 1")));
    // One entry, and true: the click arrived exactly once and as a trusted event.
    EXPECT_EQ(page.evaluate(QStringLiteral("window.clicks")).toList(), QVariantList{true});

    // The message names the covering element by tag and class, here div.overlay.
    const auto covered = page.click(QStringLiteral("#under"));
    EXPECT_FALSE(covered);
    EXPECT_STREQ(covered.message(), "#under is covered by div.overlay");

    ASSERT_TRUE(page.click(QStringLiteral("role=textbox[name=\"Name\"]")));
    // Keys go wherever the page's focus is, so they must not be sent before the click has moved it
    // to the field.
    ASSERT_TRUE(page.waitFor(QStringLiteral("document.activeElement.id === 'field'")));
    page.key(Qt::Key_A);
    page.key(Qt::Key_A, Qt::ShiftModifier);
    // Expects keydowns for a, Shift and A. The filter below drops the Shift entry, leaving the two
    // letters, which share the code KeyA and differ only in case.
    ASSERT_TRUE(page.waitFor(QStringLiteral("window.keys.length >= 3")));
    EXPECT_EQ(
        page.evaluate(QStringLiteral("window.keys.filter((k) => !k.startsWith('Shift '))")).toStringList(),
        (QStringList{"a KeyA true", "A KeyA true"}));
    // The keydown records alone do not show that text was inserted; the field's value does.
    EXPECT_EQ(page.evaluate(QStringLiteral("document.getElementById('field').value")).toString(),
              QStringLiteral("aA"));
}

TEST_F(PageHarnessTest, DragCarriesThePayloadToTheDropTargetAsATrustedDrop) {
    load(QStringLiteral("harness/drag.html"));
    ASSERT_TRUE(page.drag(QStringLiteral("text=Key A"), QStringLiteral("text=Empty slot")));
    EXPECT_TRUE(page.waitText(QStringLiteral(".slot"), QStringLiteral("Holds KeyA")));
    // The drop handler sets window.dropped before it changes the slot's text, so the wait above
    // guarantees the object is there.
    const QVariantMap dropped = page.evaluate(QStringLiteral("window.dropped")).toMap();
    EXPECT_EQ(dropped.value("trusted"), true);
    EXPECT_EQ(dropped.value("plain"), QStringLiteral("KeyA"));
    EXPECT_EQ(dropped.value("key"), QStringLiteral("{\"code\":4}"));
    // Checks the order too: the types come in the order of the setData calls in dragstart.
    EXPECT_EQ(dropped.value("types").toStringList(), (QStringList{"text/plain", "application/x-orvik-key"}));
    // Only the first two events are compared, since dragover repeats for as long as the pointer
    // stays over the slot.
    EXPECT_EQ(page.evaluate(QStringLiteral("window.events.slice(0, 2)")).toStringList(),
              (QStringList{"dragenter", "dragover"}));

    // A second drag on the same page goes through the same session.
    ASSERT_TRUE(page.evaluate(QStringLiteral("window.dropped = null; true")).toBool());
    // Uses classes this time: the first drop changed the slot's text, so "text=Empty slot" no
    // longer matches. With window.dropped reset to null, the wait below can be met only by the
    // second drop.
    ASSERT_TRUE(page.drag(QStringLiteral(".key"), QStringLiteral(".slot")));
    EXPECT_TRUE(page.waitFor(QStringLiteral("window.dropped && window.dropped.plain === 'KeyA'")));
}

// The slot has no draggable attribute, so the gesture must end in an error naming the source once
// the shortened limit of 1000 ms is used up.
TEST_F(PageHarnessTest, DragFromAnElementThatIsNotDraggableStartsNoDrag) {
    load(QStringLiteral("harness/drag.html"));
    const auto result = page.drag(QStringLiteral(".slot"), QStringLiteral(".key"), 1000ms);
    EXPECT_FALSE(result);
    EXPECT_STREQ(result.message(), "no drag started from .slot");
    // The page assigns window.dropped only in its drop handler, so undefined proves that no drop
    // happened.
    EXPECT_EQ(page.evaluate(QStringLiteral("window.dropped === undefined")), true);
}

TEST_F(PageHarnessTest, AccessibilityCheckReportsTheRulesAPageBreaks) {
    load(QStringLiteral("harness/clean.html"));
    EXPECT_TRUE(page.accessible());

    load(QStringLiteral("harness/faulty.html"));
    QString error;
    const auto violations = page.accessibilityViolations(&error);
    // Must be an ASSERT, as the value is dereferenced below. No value means axe-core could not
    // run, which differs from an empty array, meaning no violations.
    ASSERT_TRUE(violations) << error.toStdString();
    QStringList rules;
    for (const auto& v : *violations)
        rules << v.toObject().value("id").toString();
    // Sorted so that the comparison does not depend on the order in which the rules are reported.
    rules.sort();
    EXPECT_EQ(rules, (QStringList{"color-contrast", "image-alt"}));
    const auto verdict = page.accessible();
    EXPECT_FALSE(verdict);
    // Looks for a part of the message only, because it also lists the other rule and the elements
    // concerned.
    EXPECT_NE(std::string(verdict.message()).find("image-alt (critical)"), std::string::npos)
        << verdict.message();
    // axe ran in its own world: the page's scripts do not see it.
    EXPECT_EQ(page.evaluate(QStringLiteral("typeof window.axe")).toString(), QStringLiteral("undefined"));
}

TEST_F(PageHarnessTest, ScreenshotsGoToTheBuildFolder) {
    load(QStringLiteral("harness/drag.html"));
    const QString path = page.screenshot(QStringLiteral("harness-drag"));
    // Checks only the end of the path, as the build folder differs between machines.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/screenshots/harness-drag.png"))) << path.toStdString();
    const QImage shot(path);
    // QImage is null when the file is missing or cannot be decoded, so this also proves that a
    // readable picture was written.
    ASSERT_FALSE(shot.isNull());
    // The picture has to cover the whole top-level window, not just the web view inside it.
    EXPECT_EQ(shot.size(), window.window().size());
}

} // namespace
} // namespace orvik::test
