// The macro editor in the real window with real key and mouse events: a macro created through its
// steps, recorded, reordered by a pointer drag, saved into the emulated mouse, bound from the
// library list and deleted again.

#include "program.h"

#include "data/key_codes.h"
#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "protocol/macro_image.h"
#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/web_storage.h"
#include "test_support.h"
#include "ui/detail/macro_editor_view_model.h"

#include <QJsonArray>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class MacroEditorPage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openDetailScreen(
            [] { program().wiring->storage().removeItem(MacroStore::storageKey(kProductName)); }));
        // The library is the Macro tab of the picker, which a selected button opens: the middle one.
        ASSERT_TRUE(page().click(QStringLiteral(".buttons-key[data-index=\"2\"]")));
        ASSERT_TRUE(page().click(QStringLiteral("[data-picker-tab=\"macro\"]")));
        ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-create")));
    }
    MacroEditorViewModel* editor() {
        QObject* scope = program().window->pageScope();
        return scope ? scope->findChild<MacroEditorViewModel*>() : nullptr;
    }
    DeviceContext* context() { return program().window->pageScope()->findChild<DeviceContext*>(); }
    QJsonArray events() { return editor()->state().value("overlay").toObject().value("events").toArray(); }
    // "KeyA down, 50, KeyA up"
    QString eventText() {
        QStringList out;
        for (const auto& v : events()) {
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
    bool recording() { return editor()->state().value("overlay").toObject().value("recording").toBool(); }
    QWidget* input() { return page().view().focusProxy(); }
    void keyEvent(QTest::KeyAction action, Qt::Key key, char letter) {
        page().view().setFocus(Qt::OtherFocusReason);
        QTest::sendKeyEvent(action, input(), key, QChar::fromLatin1(letter), {});
    }
    // A pointer drag with the left button, in steps, from one element's centre to another's.
    testing::AssertionResult pointerDrag(const QString& from, const QString& to) {
        const auto a = page().centreOf(from);
        const auto b = page().centreOf(to);
        if (!a || !b)
            return testing::AssertionFailure() << "cannot place " << (a ? to : from).toStdString();
        QTest::mouseMove(input(), *a);
        QTest::mousePress(input(), Qt::LeftButton, {}, *a);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(input(), *a + (*b - *a) * step / 6);
        QTest::mouseRelease(input(), Qt::LeftButton, {}, *b);
        return testing::AssertionSuccess();
    }
    void shot(const QString& name) { page().screenshot(QStringLiteral("macros-") + name); }
    // The mouse's macro n as (delay, down, code) records, and the same from the editor's events.
    std::vector<std::tuple<int, bool, int>> mouseRecords(int n) {
        for (const auto& [index, records] : program().mouse->firmware().decodedMacros())
            if (index == n) {
                std::vector<std::tuple<int, bool, int>> out;
                for (const auto& r : records)
                    out.emplace_back(r.delay, r.down, r.code);
                return out;
            }
        return {};
    }
};

TEST_F(MacroEditorPage, RecordsReordersSavesBindsAndDeletesAMacro) {
    ASSERT_TRUE(editor());
    ASSERT_TRUE(page().click(QStringLiteral(".macros-create")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-step-name")));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-step-name')")));
    page().type(QStringLiteral("M1"));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-step-count"), QStringLiteral("2/20")));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-card"), 3)) << "no type 4 on firmware 1.0.1";
    EXPECT_EQ(page()
                  .evaluate(QStringLiteral(
                      "[...document.querySelectorAll('.macros-card')].map(c => c.dataset.type).join()"))
                  .toString(),
              "2,3,0");
    shot(QStringLiteral("type-step"));
    EXPECT_TRUE(page().accessible());
    ASSERT_TRUE(page().click(QStringLiteral(".macros-card[data-type='2']")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-record")));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-name"), QStringLiteral("M1")));

    // Standard delay 50: A down, 50, A up.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(waitUntil([&] { return recording(); }));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    page().key(Qt::Key_A);
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 3));
    EXPECT_EQ(eventText(), "KeyA down, 50, KeyA up");
    EXPECT_TRUE(
        page().waitText(QStringLiteral(".macros-event[data-kind=key] .macros-key"), QStringLiteral("A")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record"))); // Pause: neither its press nor release
    ASSERT_TRUE(waitUntil([&] { return !recording(); }));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Resume")));
    EXPECT_EQ(eventText(), "KeyA down, 50, KeyA up");

    // Real gaps: the page's own time stamps say what they must be.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-check input")));
    ASSERT_TRUE(waitUntil(
        [&] { return !editor()->state().value("overlay").toObject().value("standardDelay").toBool(); }));
    page().evaluate(
        QStringLiteral("window.__stamps = []; for (const t of ['click', 'keydown', 'keyup'])"
                       " window.addEventListener(t, (e) => __stamps.push([t, e.timeStamp]), true); true"));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    keyEvent(QTest::Press, Qt::Key_B, 'b');
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 5));
    keyEvent(QTest::Release, Qt::Key_B, 'b');
    ASSERT_TRUE(waitUntil([&] { return events().size() >= 7; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(waitUntil([&] { return !recording(); }));
    const QVariantList stamps = page().evaluate(QStringLiteral("__stamps")).toList();
    std::vector<std::pair<QString, double>> seen;
    for (const auto& s : stamps)
        seen.emplace_back(s.toList().value(0).toString(), s.toList().value(1).toDouble());
    ASSERT_GE(seen.size(), 3u);
    ASSERT_EQ(seen[0].first, "click");
    QStringList expected{"KeyA down", "50", "KeyA up"};
    double last = seen[0].second;
    for (std::size_t i = 1; i < seen.size() && seen[i].first != "click"; ++i) {
        expected << QString::number(static_cast<int>(std::floor(seen[i].second - last)));
        expected << (seen[i].first == "keydown" ? "KeyB down" : "KeyB up");
        last = seen[i].second;
    }
    EXPECT_EQ(eventText(), expected.join(", ")) << "a delay first on Resume, then the real gaps";
    shot(QStringLiteral("editing-panel"));
    EXPECT_TRUE(page().accessible());

    // Reorder by a real drag: the first B press onto the first A press.
    const QString first = events()[0].toObject().value("id").toString();
    const QString moved = events()[4].toObject().value("id").toString();
    ASSERT_TRUE(pointerDrag(QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(moved),
                            QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(first)));
    ASSERT_TRUE(waitUntil([&] { return events()[0].toObject().value("id").toString() == moved; }));
    EXPECT_EQ(events()[1].toObject().value("id").toString(), first);
    // A drop outside every event changes nothing.
    const QString order = eventText();
    ASSERT_TRUE(pointerDrag(QStringLiteral(".macros-event[data-id='%1'] .macros-chip").arg(moved),
                            QStringLiteral(".macros-head-name")));
    page().evaluate(QStringLiteral("true"));
    EXPECT_EQ(eventText(), order);

    // Save: the mouse holds what the editor shows.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-save")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Save successful")));
    ASSERT_EQ(context()->macro().macroList().size(), 1u);
    std::vector<std::tuple<int, bool, int>> shown;
    const auto actions = context()->macro().macroList()[0].actions();
    for (const auto& e :
         macro::eventsFromActions(actions, [](const std::string& c) { return usageForWebCode(c); }))
        shown.emplace_back(e.delay == 0 ? 2 : e.delay, e.action == "keydown", e.code);
    ASSERT_TRUE(waitUntil([&] { return mouseRecords(0) == shown; }));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit Macro\"]")));
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-overlay"), 0));

    // Drag the row onto the right button's label: bound, with the button tab's notice.
    ASSERT_TRUE(page().drag(QStringLiteral(".macros-row[data-key='0'] .macros-row-name"),
                            QStringLiteral(".buttons-key[data-index=\"1\"]")));
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[1] == frame::Slot{0x70, 0x00, 0x00, 0x02};
    }));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Have set：M1")));
    EXPECT_EQ(context()->mouseKeys()[1].keyName(), "M1");

    // Bind by a click on the row, for the selected middle button, then delete it again.
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".macros-list[data-slot='2']")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] .macros-row-name")));
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[2] == frame::Slot{0x70, 0x00, 0x00, 0x02};
    }));
    // The page takes the binding once the mouse has answered.
    EXPECT_TRUE(waitUntil([&] { return context()->mouseKeys()[2].keyName() == "M1"; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-row[data-key='0'] .macros-icon-delete")));
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[2] == frame::Slot{0x20, 0x04, 0x00, 0x00};
    }));
    EXPECT_TRUE(waitUntil([&] { return context()->mouseKeys()[2].keyName() == "Middle Button"; }));
    // The right button was bound to it too: back to its default.
    EXPECT_TRUE(waitUntil([&] {
        return program().mouse->firmware().buttons()[1] == frame::Slot{0x20, 0x02, 0x00, 0x00};
    }));
    EXPECT_TRUE(page().waitCount(QStringLiteral(".macros-row"), 0));
}

TEST_F(MacroEditorPage, RightClicksRecordWithoutAContextMenuAndChipsAreEdited) {
    ASSERT_TRUE(page().click(QStringLiteral(".macros-create")));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-step-name')")));
    page().type(QStringLiteral("Mouse"));
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().click(QStringLiteral(".macros-card[data-type='0']")));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    ASSERT_TRUE(page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")));
    page().evaluate(QStringLiteral("window.__menus = 0; window.addEventListener('contextmenu', (e) => {"
                                   " if (!e.defaultPrevented) __menus++; }); true"));
    const auto spot = page().centreOf(QStringLiteral(".macros-panel-row"));
    ASSERT_TRUE(spot);
    QTest::mouseMove(input(), *spot + QPoint(0, 300));
    QTest::mouseClick(input(), Qt::RightButton, {}, *spot + QPoint(0, 300));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 3; }));
    ASSERT_TRUE(page().click(QStringLiteral(".macros-record")));
    EXPECT_EQ(eventText(), "2 mousedown, 50, 2 mouseup");
    ASSERT_TRUE(page().waitCount(QStringLiteral(".macros-event"), 3));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".macros-event[data-kind=mouse] .macros-pad"),
                               QStringLiteral("e.dataset.button === '2'")));
    EXPECT_EQ(page().evaluate(QStringLiteral("__menus")).toInt(), 0);

    // The plus at the right of the delay inserts a key after it, which waits for its key.
    const QString delay = events()[1].toObject().value("id").toString();
    // Hovering the event shows its plus buttons.
    const auto over = page().centreOf(QStringLiteral(".macros-event[data-id='%1']").arg(delay));
    ASSERT_TRUE(over);
    QTest::mouseMove(input(), *over);
    ASSERT_TRUE(page().waitFor(QStringLiteral(".macros-event[data-id='%1'] .macros-plus-right").arg(delay),
                               QStringLiteral("getComputedStyle(e).visibility === 'visible'")));
    ASSERT_TRUE(page().click(
        QStringLiteral(".macros-event[data-id='%1'] .macros-plus-right .macros-plus-button").arg(delay)));
    ASSERT_TRUE(page().click(QStringLiteral("role=menuitem[name=\"Insert keyboard keys\"]")));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }));
    const QString inserted = events()[2].toObject().value("id").toString();
    ASSERT_TRUE(page().click(QStringLiteral(".macros-event[data-id='%1'] .macros-key").arg(inserted)));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-key')")));
    page().key(Qt::Key_Q);
    EXPECT_TRUE(waitUntil([&] { return events()[2].toObject().value("code").toString() == "KeyQ"; }));
    EXPECT_TRUE(page().waitText(QStringLiteral(".macros-event[data-id='%1'] .macros-key").arg(inserted),
                                QStringLiteral("Q")));
    // The delay chip: typed 0 stores 50, typed 120 stores 120.
    ASSERT_TRUE(page().click(QStringLiteral(".macros-event[data-id='%1'] .macros-delay").arg(delay)));
    ASSERT_TRUE(page().waitFor(
        QStringLiteral("document.activeElement && document.activeElement.matches('.macros-delay-input')")));
    page().type(QStringLiteral("120"));
    page().key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return events()[1].toObject().value("delay").toInt() == 120; }));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit Macro\"]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("[data-dialog=macros-exit]")));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Exit directly\"]")));
    EXPECT_TRUE(page().waitCount(QStringLiteral(".macros-overlay"), 0));
    EXPECT_TRUE(context()->macro().macroList().empty());
}

} // namespace
} // namespace orvik::e2e
