// The button assignment tab of the real program against the emulated mouse, with real pointer and
// key events and HTML drags through the renderer: what reaches the mouse's slots, what the labels and
// notices say, the restore of one button and of all, the fixed left button and the language rule.

#include "program.h"

#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "notice_recorder.h"
#include "protocol/frames.h"
#include "qt_print.h"
#include "state/device_context.h"
#include "test_support.h"
#include "ui/detail/buttons_view_model.h"
#include "ui/detail/detail_view_model.h"

#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Assigns actions to mouse buttons through the running program's page and compares the places
// where an assignment shows: the four-byte slot in the emulated firmware, the key name in the
// profile, and the label and notices on the page. Before each test the ButtonsPage fixture resets
// the mouse's button map, opens the detail screen, waits for the read-out and then starts
// recording output reports. A test usually selects a button, picks or drags an entry, and waits
// for the slot to change, since a write reaches the mouse some time after the click.
const QString kPicker = QStringLiteral(".buttons-picker");

// The same index counts the labels on the page, the firmware's slots and the profile's mouse keys.
QString labelOf(int index) {
    return QStringLiteral(".buttons-key[data-index=\"%1\"]").arg(index);
}
QString pickerTab(const char* key) {
    return QStringLiteral("[data-picker-tab=\"%1\"]").arg(QLatin1String(key));
}
// The picker comes first in the document, so its entry is the first match of a text.
QString entryText(const QString& text) {
    return QStringLiteral("text=%1").arg(text);
}

frame::Slot slot(int index) {
    return program().mouse->firmware().buttons().at(static_cast<std::size_t>(index));
}

class ButtonsPage : public testing::Test {
protected:
    void SetUp() override {
        Program& p = program();
        // Every test starts from the mouse's reset map, which the read-out takes into the profile.
        bool reset = false;
        // The reset runs inside the callback given to openDetailScreen, straight on the firmware
        // and not through the page.
        ASSERT_TRUE(openDetailScreen([&] {
            const frame::Frame f = frame::buttonMapReset();
            reset = p.mouse->firmware().handle(0, Bytes(f.begin(), f.end())).has_value();
        }));
        // Catches both a callback that never ran and a firmware that gave no answer to the reset.
        ASSERT_TRUE(reset);
        // The labels show the product's defaults before the read-out has the mouse's own map.
        ASSERT_TRUE(waitUntil(
            [] {
                auto* frame = program().window->pageScope()->findChild<DetailViewModel*>();
                return frame && frame->state().value("ready").toBool();
            },
            10s));
        ASSERT_TRUE(page().waitText(labelOf(2) + QStringLiteral(" .buttons-key-text"),
                                    QStringLiteral("Middle Button")));
        // Connected last, so the traffic of opening the screen is not in frames. m_frames is the
        // connection's context object: when the fixture goes, the connection goes with it, and the
        // program's mouse does not call into a dead test.
        QObject::connect(&p.mouse->endpoint(), &DeviceEndpoint::outputReport, &m_frames,
                         [this](std::uint8_t, const Bytes& data) { frames.push_back(data); });
    }

    DeviceContext* context() { return program().window->pageScope()->findChild<DeviceContext*>(); }
    // Reads the name from the first profile in the list, the one these tests see changed by an
    // assignment.
    std::string profileName(int index) {
        return context()
            ->profile()
            .profiles()
            .at(0)
            .mouseKeys()
            .at(static_cast<std::size_t>(index))
            .keyName();
    }
    // Waits for the label to be marked as active, because a click on an entry goes to the selected
    // button. A failed click is returned as it is, so the message names the real cause.
    testing::AssertionResult select(int index) {
        if (auto clicked = page().click(labelOf(index)); !clicked)
            return clicked;
        return page().waitFor(labelOf(index), QStringLiteral("e.classList.contains('key-actived')"));
    }
    // Looks at the slot for up to 5 s. On failure the slot is read once more, so the message shows
    // what the mouse holds at the end.
    testing::AssertionResult holds(int index, const frame::Slot& expected) {
        if (waitUntil([&] { return slot(index) == expected; }, 5s))
            return testing::AssertionSuccess();
        const frame::Slot s = slot(index);
        return testing::AssertionFailure() << "slot " << index << " holds " << frame::hexLine(s);
    }
    QString label(int index) { return page().text(labelOf(index) + QStringLiteral(" .buttons-key-text")); }

    QObject m_frames;
    // Output reports since the end of SetUp, oldest first. In each, the byte at index 1 is the
    // command.
    std::vector<Bytes> frames;
};

TEST_F(ButtonsPage, AClickOnAnInstructionReachesTheMouseTheLabelAndTheNotice) {
    // No picker is shown until a button is selected.
    EXPECT_EQ(page().count(kPicker), 0);
    // The notice is recorded as the page gets it: it shows for 3 s, which under emulation can pass
    // between two looks at the page.
    auto* buttons = program().window->pageScope()->findChild<ButtonsViewModel*>();
    ASSERT_TRUE(buttons);
    test::NoticeRecorder notices;
    // Has to listen before the entry is clicked, or the notice could be missed.
    notices.listen(*buttons);
    ASSERT_TRUE(select(2));
    ASSERT_TRUE(page().waitVisible(kPicker));
    ASSERT_TRUE(page().click(pickerTab("order")));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("Ctrl + C"))));
    // A key combination is 0x10, the modifiers, then the key's HID usage: 0x01 for Ctrl and 0x06
    // for C. Ctrl + W further down differs only in the third byte, 0x1A.
    EXPECT_TRUE(holds(2, {0x10, 0x01, 0x06, 0x00}));
    EXPECT_TRUE(
        page().waitText(labelOf(2) + QStringLiteral(" .buttons-key-text"), QStringLiteral("Ctrl + C")));
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(notices.all().begin(), notices.all().end(), [](const test::Notice& n) {
            return n.title == QStringLiteral("Have set：Ctrl + C");
        });
    }));
    EXPECT_EQ(profileName(2), "Ctrl + C");
    EXPECT_TRUE(page().waitFor(QStringLiteral(".buttons-entry-picked .buttons-entry-text"),
                               QStringLiteral("e.textContent === 'Ctrl + C'")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("buttons-picker-en"));

    // Every group starts open; a click on its header folds it and another unfolds it.
    const QString edit = QStringLiteral("[data-group='order-0'] .buttons-group-header");
    EXPECT_EQ(page().count(QStringLiteral(".buttons-group-header[aria-expanded=false]")), 0);
    ASSERT_TRUE(page().click(edit));
    EXPECT_TRUE(page().waitFor(edit, QStringLiteral("e.getAttribute('aria-expanded') === 'false'")));
    // The header has already reported itself folded, so one look is enough. The next line shows
    // that the neighbouring group stayed open.
    EXPECT_EQ(page().count(QStringLiteral(".buttons-entry[data-key^='order-0-']")), 0);
    EXPECT_GT(page().count(QStringLiteral(".buttons-entry[data-key^='order-1-']")), 0);
    ASSERT_TRUE(page().click(edit));
    // Fourteen entries, order-0-0 to order-0-13; the keyboard test walks to the last of them.
    EXPECT_TRUE(page().waitCount(QStringLiteral(".buttons-entry[data-key^='order-0-']"), 14));
    // The list keeps to its height and scrolls.
    EXPECT_TRUE(page().waitFor(QStringLiteral(".buttons-list"),
                               QStringLiteral("e.clientHeight === Math.max(300, innerHeight - 420) && "
                                              "e.scrollHeight > e.clientHeight")));
}

TEST_F(ButtonsPage, MuteDraggedFromSystemOntoTheRightButton) {
    // Button 2 is selected only to open the picker. The drop goes to button 1, which shows that
    // the target of the drag counts and not the selection.
    ASSERT_TRUE(select(2));
    ASSERT_TRUE(page().waitVisible(kPicker));
    // Mute is on the tab the picker opens with, so no tab is clicked first.
    ASSERT_TRUE(page().drag(entryText(QStringLiteral("Mute")), labelOf(1)));
    EXPECT_TRUE(holds(1, {0x30, 0xE2, 0x00, 0x00}));
    EXPECT_TRUE(page().waitText(labelOf(1) + QStringLiteral(" .buttons-key-text"), QStringLiteral("Mute")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Have set：Mute")));
    EXPECT_EQ(profileName(1), "Mute");
    EXPECT_EQ(slot(2), (frame::Slot{0x20, 0x04, 0x00, 0x00})); // the selected button kept its action
    page().screenshot(QStringLiteral("buttons-system-en"));
}

TEST_F(ButtonsPage, TheHoverMenuRestoresOneButton) {
    ASSERT_TRUE(select(3));
    ASSERT_TRUE(page().click(pickerTab("keyboard")));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("F5"))));
    ASSERT_TRUE(holds(3, {0x10, 0x00, 0x3E, 0x00}));
    // The label shrinks to its new text: it is hovered where it is now.
    ASSERT_TRUE(page().waitText(labelOf(3) + QStringLiteral(" .buttons-key-text"), QStringLiteral("F5")));

    // A button at its default opens no menu; one that is not opens it under its label.
    EXPECT_TRUE(page().hover(labelOf(1)));
    // Button 1 was hovered first and is at its default, so the single menu counted below belongs
    // to button 3.
    EXPECT_TRUE(page().hover(labelOf(3)));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".buttons-menu-item")));
    EXPECT_EQ(page().count(QStringLiteral(".buttons-menu")), 1);
    EXPECT_EQ(page().text(QStringLiteral(".buttons-menu-item")), "Restore defaults");
    page().screenshot(QStringLiteral("buttons-restore-menu"));
    ASSERT_TRUE(page().click(QStringLiteral(".buttons-menu-item")));
    // The default slots checked in these tests carry one bit that follows the index: 0x01 for
    // button 0, 0x04 for 2, 0x08 for 3 and 0x10 for 4.
    EXPECT_TRUE(holds(3, {0x20, 0x08, 0x00, 0x00}));
    EXPECT_TRUE(
        page().waitText(labelOf(3) + QStringLiteral(" .buttons-key-text"), QStringLiteral("Backward")));
    EXPECT_TRUE(page().waitCount(kPicker, 0)); // the selection is cleared
    EXPECT_TRUE(page().waitCount(QStringLiteral(".buttons-menu"), 0));
    // The pointer leaves for another label and comes back, so button 3 is entered anew; now that
    // it is at its default again, no menu may open.
    EXPECT_TRUE(page().hover(labelOf(1)));
    EXPECT_TRUE(page().hover(labelOf(3)));
    EXPECT_EQ(page().count(QStringLiteral(".buttons-menu")), 0);
}

TEST_F(ButtonsPage, ResetToDefaultAsksThenWritesTheResetFrame) {
    // With every button at its default there is nothing to reset. The button is enabled after the
    // first change and disabled again after the reset.
    EXPECT_TRUE(page().waitFor(QStringLiteral(".buttons-reset"), QStringLiteral("e.disabled")));
    ASSERT_TRUE(select(4));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("Volume +"))));
    ASSERT_TRUE(holds(4, {0x30, 0xE9, 0x00, 0x00}));
    ASSERT_TRUE(page().waitFor(QStringLiteral(".buttons-reset"), QStringLiteral("!e.disabled")));
    ASSERT_TRUE(page().click(QStringLiteral(".buttons-reset")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("[data-dialog=buttons-reset]")));
    EXPECT_TRUE(page().waitVisible(
        QStringLiteral("text=Are you sure you want to reset all buttons to their defaults?")));
    page().screenshot(QStringLiteral("buttons-reset-confirm"));
    // Drops the report of the volume assignment, so what follows comes from the confirmation.
    frames.clear();
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=buttons-reset] .kit-button-danger")));
    EXPECT_TRUE(holds(4, {0x20, 0x10, 0x00, 0x00}));
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(frames.empty());
    const frame::Frame reset = frame::buttonMapReset();
    // The whole map goes back by the one reset frame, the same that SetUp uses, and nothing is
    // sent after it.
    EXPECT_EQ(frames.back(), Bytes(reset.begin(), reset.end()));
    EXPECT_TRUE(page().waitCount(QStringLiteral("[data-dialog=buttons-reset]"), 0));
    EXPECT_TRUE(page().waitCount(kPicker, 0));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".buttons-reset"), QStringLiteral("e.disabled")));
}

TEST_F(ButtonsPage, TheLeftButtonRefusesClicksAndDrops) {
    // The left button can be selected and opens the picker like the others; only giving it an
    // action is refused.
    ASSERT_TRUE(select(0));
    ASSERT_TRUE(page().waitVisible(kPicker));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("Mute"))));
    ASSERT_TRUE(page().drag(entryText(QStringLiteral("Copy")), labelOf(0)));
    // One notice for the click and one for the drop, both on the page at the same time.
    EXPECT_TRUE(page().waitCount(QStringLiteral("text=Left button modification not allowed"), 2));
    EXPECT_EQ(label(0), "Left Button");
    // A write that comes after them shows that neither sent anything.
    ASSERT_TRUE(page().drag(entryText(QStringLiteral("Mute")), labelOf(1)));
    ASSERT_TRUE(holds(1, {0x30, 0xE2, 0x00, 0x00}));
    // Counts the map writes since SetUp. The drag onto button 1 accounts for one; had a refused
    // attempt been sent as well, the count would be 2 or 3. The size check keeps f[1] inside short
    // reports.
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [](const Bytes& f) { return f.size() > 1 && f[1] == frame::kButtonMapWrite; }),
              1);
    EXPECT_EQ(slot(0), (frame::Slot{0x20, 0x01, 0x00, 0x00}));
}

TEST_F(ButtonsPage, SystemNamesKeepTheLanguageTheyWereAssignedInTheOthersFollow) {
    program().wiring->language().changeLanguage(QStringLiteral("vi_VN"));
    // Entries are found by their text, so the page must have changed its language before the next
    // lookups.
    ASSERT_TRUE(page().waitFor(QStringLiteral("document.documentElement.lang === 'vi'")));
    ASSERT_TRUE(select(1));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("Tắt tiếng"))));
    // The same bytes as for the English Mute: the language changes the name and not the action.
    ASSERT_TRUE(holds(1, {0x30, 0xE2, 0x00, 0x00}));
    ASSERT_TRUE(select(3));
    ASSERT_TRUE(page().click(pickerTab("order")));
    ASSERT_TRUE(page().click(entryText(QStringLiteral("Vô hiệu hóa"))));
    ASSERT_TRUE(holds(3, {0x20, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Đã đặt：Vô hiệu hóa")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("buttons-picker-vi"));

    // Also brings back the language in which the other tests look for their texts.
    program().wiring->language().changeLanguage(QStringLiteral("en_US"));
    ASSERT_TRUE(page().waitFor(QStringLiteral("document.documentElement.lang === 'en'")));
    EXPECT_TRUE(
        page().waitText(labelOf(3) + QStringLiteral(" .buttons-key-text"), QStringLiteral("Disable")));
    // Read without a wait: button 3 already shows its English name, so the labels have been
    // through the change and this one kept the Vietnamese text.
    EXPECT_EQ(label(1), QStringLiteral("Tắt tiếng"));
    EXPECT_EQ(page().text(pickerTab("order")), "Instruction");
}

TEST_F(ButtonsPage, LabelsAndEntriesWorkFromTheKeyboard) {
    ASSERT_TRUE(page().tabTo(labelOf(2).replace(QLatin1Char('"'), QLatin1Char('\''))));
    // Whoever works from the keyboard must see where the focus is, so the focused label needs an
    // outline.
    EXPECT_NE(
        page().evaluate(QStringLiteral("getComputedStyle(document.activeElement).outlineStyle")).toString(),
        "none");
    page().key(Qt::Key_Return);
    ASSERT_TRUE(page().waitVisible(kPicker));
    // The picker follows the picture; its tabs and its entries are a Tab stop each.
    ASSERT_TRUE(page().tabTo(QStringLiteral("[data-picker-tab='system']")));
    // Two steps to the right lead from the system tab to the order tab, and the selection moves
    // along with the arrow keys.
    page().key(Qt::Key_Right);
    page().key(Qt::Key_Right);
    ASSERT_TRUE(page().waitFor(QStringLiteral("[data-picker-tab=order]"),
                               QStringLiteral("e.getAttribute('aria-selected') === 'true'")));
    ASSERT_TRUE(page().tabTo(QStringLiteral("[data-group='order-0'] .buttons-group-header")));
    // The focus starts on the group's header: the first Down reaches order-0-0 and the fifth
    // order-0-4.
    for (int i = 0; i < 5; ++i)
        page().key(Qt::Key_Down);
    ASSERT_TRUE(
        page().waitFor(QStringLiteral("document.activeElement.dataset.key === 'order-0-4'"))); // Ctrl + C
    // Space assigns the focused entry here and Return does so below. The focus stays on the entry,
    // so the nine steps that follow go from 4 to 13.
    page().key(Qt::Key_Space);
    EXPECT_TRUE(holds(2, {0x10, 0x01, 0x06, 0x00}));
    EXPECT_TRUE(
        page().waitText(labelOf(2) + QStringLiteral(" .buttons-key-text"), QStringLiteral("Ctrl + C")));
    for (int i = 0; i < 9; ++i)
        page().key(Qt::Key_Down);
    ASSERT_TRUE(
        page().waitFor(QStringLiteral("document.activeElement.dataset.key === 'order-0-13'"))); // Ctrl + W
    page().key(Qt::Key_Return);
    EXPECT_TRUE(holds(2, {0x10, 0x01, 0x1A, 0x00}));
    // The slot and the profile need not change at the same moment, so the name is waited for too.
    EXPECT_TRUE(waitUntil([&] { return profileName(2) == "Ctrl + W"; })) << profileName(2);
}

} // namespace
} // namespace orvik::e2e
