// The DPI, Performance and Others tabs of the real window, with real pointer and key events
// against the emulated mouse: typing a level, dragging the slider, the keyboard, the polling rate
// of the extended layout ("Cobalt Pro", a second emulated mouse) and the factory restore.

#include "program.h"

#include "config_bytes.h"

#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "state/device_context.h"
#include "test_support.h"

#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::byteOf;
using test::changedBytes;
using test::ConfigBytes;
using test::ConfigWrites;
using test::dpiOf;
using test::waitUntil;

class SettingsPage : public testing::Test {
protected:
    void SetUp() override {
        Program& p = program();
        ASSERT_TRUE(openDetailScreen());
        writes = std::make_unique<ConfigWrites>(p.mouse->endpoint(), p.mouse->firmware());
    }
    void TearDown() override {
        writes.reset();
        if (cobalt) {
            // Away from its detail page first: a removal there sends the page back in its history.
            EXPECT_TRUE(page().load(bundleUrl()));
            cobalt->unplug();
            EXPECT_TRUE(page().waitCount(kCard, 1));
        }
        cobaltWrites.reset();
        cobalt.reset();
    }
    testing::AssertionResult openTab(const char* label, const char* key) {
        if (auto clicked = page().click(QStringLiteral("role=tab[name=\"%1\"]").arg(QLatin1String(label)));
            !clicked)
            return clicked;
        return page().waitFor(QStringLiteral("section#%1").arg(QLatin1String(key)),
                              QStringLiteral("!e.hidden"));
    }
    // The page shows what the write carried: the selected level and its value (the page hears of
    // a change after the mouse does).
    testing::AssertionResult shownOnPage(const ConfigBytes& written) {
        const int level = byteOf(written, 12) - 1;
        return page().waitFor(
            QStringLiteral(".dpi-card-selected"),
            QStringLiteral("e.dataset.level === '%1' && e.querySelector('.dpi-field').value === '%2'")
                .arg(level)
                .arg(dpiOf(written, level)));
    }
    ConfigBytes mouseBytes() const { return program().mouse->firmware().config(); }
    // The card's write has settled: it takes input again.
    testing::AssertionResult settled(const QString& card) {
        return page().waitFor(QStringLiteral("[data-card=%1]").arg(card),
                              QStringLiteral("e.getAttribute('aria-busy') === 'false'"));
    }
    // Sets the focus in the page on the first match, as a Tab key would.
    void focus(const QString& selector) {
        page().view().setFocus(Qt::OtherFocusReason);
        page().evaluate(QStringLiteral("document.querySelector(%1).focus(); true").arg(quoted(selector)));
    }
    static QString quoted(const QString& s) { return QStringLiteral("'%1'").arg(s); }
    // Where the range input's thumb centre is for a value.
    std::optional<QPoint> thumbAt(const QString& selector, double fraction) {
        const QVariantList r =
            page()
                .evaluate(QStringLiteral("(() => { const e = document.querySelector(%1); "
                                         "e.scrollIntoView({block: 'nearest'}); const r = "
                                         "e.getBoundingClientRect(); return [r.left, r.top, "
                                         "r.width, r.height]; })()")
                              .arg(quoted(selector)))
                .toList();
        if (r.size() != 4)
            return std::nullopt;
        const double thumb = r[3].toDouble(); // square thumb as high as the track
        return QPoint(int(r[0].toDouble() + thumb / 2 + fraction * (r[2].toDouble() - thumb)),
                      int(r[1].toDouble() + r[3].toDouble() / 2));
    }
    void plugCobalt() {
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = QStringLiteral("Cobalt Pro");
        identity.productId = 0x0C0B;
        cobalt = std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
        QString error;
        ASSERT_TRUE(cobalt->plug(&error)) << error.toStdString();
        cobaltWrites = std::make_unique<ConfigWrites>(cobalt->endpoint(), cobalt->firmware());
        ASSERT_TRUE(page().load(QUrl(bundleUrl(QStringLiteral("detail/")).toString() +
                                     QStringLiteral("?productName=Cobalt%20Pro"))));
        ASSERT_TRUE(page().waitVisible(QStringLiteral("text=Onboard configuration")));
    }

    std::unique_ptr<ConfigWrites> writes;
    std::unique_ptr<VirtualMouse> cobalt;
    std::unique_ptr<ConfigWrites> cobaltWrites;
};

TEST_F(SettingsPage, TypingALevelAndDraggingTheSliderWriteOnceEach) {
    // Each step waits for the write before it to end: the DPI tab takes one write at a time and
    // ignores input while one is pending (a slow mouse answers after the next key).
    // Idle in C++ and on the page too: a key pressed while the page still shows the write pending
    // is held back.
    const auto settled = [] {
        auto* context = program().window->pageScope()->findChild<DeviceContext*>();
        return context &&
               waitUntil([context] { return context->writes().idle(); }, test::scaledTimeout(5s)) &&
               page().waitFor(QStringLiteral(".dpi"),
                              QStringLiteral("e.getAttribute('aria-busy') === 'false'"));
    };
    ASSERT_TRUE(openTab("DPI", "mousedpi"));
    ASSERT_TRUE(page().click(QStringLiteral("role=button[name=\"Restore default settings\"]")));
    ASSERT_TRUE(writes->wait(1));
    EXPECT_EQ(byteOf(writes->back(), 12), 3);
    ASSERT_TRUE(page().waitCount(QStringLiteral(".dpi-card"), 6));
    ASSERT_TRUE(
        page().waitFor(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level === '2'")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("settings-dpi"));
    writes->clear();

    // 5000 typed into the selected level, then Enter.
    ASSERT_TRUE(page().click(QStringLiteral(".dpi-card-selected .dpi-field")));
    page().key(Qt::Key_A, Qt::ControlModifier);
    page().type(QStringLiteral("5000"));
    EXPECT_EQ(writes->size(), 0u);
    page().key(Qt::Key_Return);
    ASSERT_TRUE(writes->wait(1));
    EXPECT_EQ(byteOf(writes->back(), 12), 4);
    EXPECT_EQ(dpiOf(writes->back(), 2), 4800);
    EXPECT_EQ(dpiOf(writes->back(), 3), 5000);
    EXPECT_TRUE(
        page().waitFor(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level === '3'")));
    EXPECT_TRUE(
        page().waitText(QStringLiteral(".dpi-card-selected .dpi-radio-text"), QStringLiteral("Current DPI")));
    EXPECT_EQ(writes->size(), 1u);

    // A drag of the slider's thumb: nothing while it moves, one write on release.
    ASSERT_TRUE(settled());
    writes->clear();
    const QString range = QStringLiteral(".dpi-range");
    const double from = (5000.0 - 200) / (24000 - 200);
    const auto start = thumbAt(range, from);
    const auto end = thumbAt(range, 0.5);
    ASSERT_TRUE(start && end);
    const auto whileHeld = [&] {
        ASSERT_TRUE(page().waitFor(QStringLiteral(".dpi-card-selected .dpi-field"),
                                   QStringLiteral("e.value !== '5000'")));
        EXPECT_EQ(writes->size(), 0u);
    };
    page().pointerDrag(*start, *end, 10, whileHeld);
    ASSERT_TRUE(writes->wait(1));
    const int shown = page().valueOf(QStringLiteral(".dpi-range"), QStringLiteral("Number(e.value)")).toInt();
    EXPECT_GT(shown, 5000);
    EXPECT_EQ(shown % 50, 0);
    EXPECT_EQ(dpiOf(writes->back(), byteOf(writes->back(), 12) - 1), shown);
    EXPECT_EQ(writes->size(), 1u);
    ASSERT_TRUE(shownOnPage(writes->back()));

    // The keyboard: an arrow moves the slider one step and commits on its release.
    ASSERT_TRUE(settled());
    writes->clear();
    focus(range);
    page().key(Qt::Key_Right);
    ASSERT_TRUE(writes->wait(1));
    EXPECT_EQ(dpiOf(writes->back(), byteOf(writes->back(), 12) - 1), shown + 50);
    EXPECT_EQ(writes->size(), 1u);
    ASSERT_TRUE(shownOnPage(writes->back()));

    // Arrows in the level group select the next level.
    ASSERT_TRUE(settled());
    writes->clear();
    focus(QStringLiteral(".dpi-card-selected input[type=radio]"));
    const int before = byteOf(mouseBytes(), 12);
    page().key(Qt::Key_Left);
    ASSERT_TRUE(writes->wait(1));
    EXPECT_EQ(byteOf(writes->back(), 12), before - 1);
    EXPECT_TRUE(shownOnPage(writes->back()));
}

TEST_F(SettingsPage, TheMousesDpiButtonMovesCurrentDpiWithoutAWrite) {
    ASSERT_TRUE(openTab("DPI", "mousedpi"));
    ASSERT_TRUE(page().waitVisible(QStringLiteral(".dpi-card-selected")));
    const QString level =
        page().valueOf(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level")).toString();
    ASSERT_TRUE(program().mouse->runCommand(QStringLiteral("dpi-button")));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".dpi-card-selected"),
                               QStringLiteral("e.dataset.level !== '%1'").arg(level)));
    EXPECT_EQ(writes->size(), 0u);
}

TEST_F(SettingsPage, TheWiredStandardLayoutOffersOnlyThousand) {
    ASSERT_TRUE(openTab("Performance", "mouseconfig"));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("text=Polling rate（Hz）")));
    EXPECT_EQ(page().count(QStringLiteral("[data-card=polling] input[type=radio]")), 1);
    EXPECT_TRUE(
        page().waitFor(QStringLiteral("[data-card=polling] input[type=radio]"), QStringLiteral("e.checked")));
    EXPECT_EQ(page().count(QStringLiteral("[data-card=sleep]")), 0);
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("settings-performance"));
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"Reverse\"]")));
    ASSERT_TRUE(writes->wait(1));
    EXPECT_EQ(byteOf(writes->back(), 48), 1);
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"Forward\"]")));
    ASSERT_TRUE(writes->wait(2));
    EXPECT_EQ(byteOf(writes->back(), 48), 0);
}

TEST_F(SettingsPage, TheExtendedLayoutWritesEachControlsFieldOnly) {
    plugCobalt();
    ASSERT_TRUE(openTab("Performance", "mouseconfig"));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("[data-card=sensor]")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("settings-performance-extended"));
    const auto bytes = [&] { return cobalt->firmware().config(); };

    ConfigBytes before = bytes();
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"500\"]")));
    ASSERT_TRUE(cobaltWrites->wait(1));
    EXPECT_EQ(changedBytes(before, cobaltWrites->back()), std::vector<int>{10});
    EXPECT_EQ(byteOf(cobaltWrites->back(), 10), 3);

    // A switch from the keyboard.
    before = bytes();
    focus(QStringLiteral("[data-row=motion] [role=switch]"));
    page().key(Qt::Key_Space);
    ASSERT_TRUE(cobaltWrites->wait(2));
    EXPECT_EQ(changedBytes(before, cobaltWrites->back()), std::vector<int>{50});
    EXPECT_EQ(byteOf(cobaltWrites->back(), 50), 0x20);
    EXPECT_TRUE(page().waitFor(QStringLiteral("[data-row=motion] [role=switch]"),
                               QStringLiteral("e.getAttribute('aria-checked') === 'true'")));

    // The debounce slider writes where each key press leaves it, once released.
    before = bytes();
    const int debounce = byteOf(before, 51);
    focus(QStringLiteral("[data-card=debounce] input[type=range]"));
    page().key(Qt::Key_Right);
    ASSERT_TRUE(cobaltWrites->wait(3));
    EXPECT_EQ(byteOf(cobaltWrites->back(), 51), debounce + 1);
    // Disabled while its write is pending, the slider keeps the keyboard's focus.
    ASSERT_TRUE(settled(QStringLiteral("debounce")));
    EXPECT_TRUE(
        page().waitFor(QStringLiteral("document.activeElement && "
                                      "document.activeElement.matches('[data-card=debounce] input')")));
    page().key(Qt::Key_Right);
    ASSERT_TRUE(cobaltWrites->wait(4));
    EXPECT_EQ(byteOf(cobaltWrites->back(), 51), debounce + 2);
    EXPECT_EQ(changedBytes(before, cobaltWrites->back()), std::vector<int>{51});

    // Never sleep: the slider reads so and looks off, yet still moves; then the remembered time again.
    ASSERT_TRUE(page().click(QStringLiteral("role=checkbox[name=\"Never sleep\"]")));
    ASSERT_TRUE(cobaltWrites->wait(5));
    EXPECT_EQ(byteOf(cobaltWrites->back(), 52), 0);
    EXPECT_TRUE(
        page().waitText(QStringLiteral(".perf-slider-sleep .perf-value"), QStringLiteral("Never sleep")));
    EXPECT_TRUE(page().waitFor(QStringLiteral(".perf-slider-sleep"),
                               QStringLiteral("e.classList.contains('perf-slider-inactive') && "
                                              "!e.querySelector('input').disabled")));
    page().screenshot(QStringLiteral("settings-performance-never-sleep"));
    ASSERT_TRUE(settled(QStringLiteral("sleep")));
    ASSERT_TRUE(page().click(QStringLiteral("role=checkbox[name=\"Never sleep\"]")));
    ASSERT_TRUE(cobaltWrites->wait(6));
    EXPECT_EQ(byteOf(cobaltWrites->back(), 52), 10);
    EXPECT_EQ(writes->size(), 0u); // the other mouse heard nothing

    // Lift-off at the foot of the scrolled tab.
    before = bytes();
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"2mm\"]")));
    ASSERT_TRUE(cobaltWrites->wait(7));
    EXPECT_EQ(changedBytes(before, cobaltWrites->back()), std::vector<int>{49});
    EXPECT_EQ(byteOf(cobaltWrites->back(), 49), 2);
    page().screenshot(QStringLiteral("settings-performance-extended-lower"));

    ASSERT_TRUE(openTab("DPI", "mousedpi"));
    page().screenshot(QStringLiteral("settings-dpi-cobalt"));
}

TEST_F(SettingsPage, RestoreAfterConfirmationShowsMouseReset) {
    ASSERT_TRUE(openTab("Others", "mousesetting"));
    ASSERT_TRUE(page().waitFor(QStringLiteral(".others-picture"),
                               QStringLiteral("e.complete && e.naturalWidth > 0")));
    EXPECT_TRUE(page().accessible());
    page().screenshot(QStringLiteral("settings-others"));
    ASSERT_TRUE(page().click(QStringLiteral("[data-action=openRestore]")));
    ASSERT_TRUE(page().waitVisible(QStringLiteral("role=dialog")));
    page().screenshot(QStringLiteral("settings-others-confirm"));
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=restore] .kit-button-secondary")));
    EXPECT_TRUE(page().waitCount(QStringLiteral("role=dialog"), 0));
    EXPECT_EQ(writes->size(), 0u);

    ASSERT_TRUE(page().click(QStringLiteral("[data-action=openRestore]")));
    ASSERT_TRUE(page().click(QStringLiteral("[data-dialog=restore] .kit-button-danger")));
    EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Mouse reset")));
    EXPECT_TRUE(page().waitCount(QStringLiteral("role=dialog"), 0));
    ASSERT_TRUE(writes->wait(1));
    const MouseConfig defaults = MouseFirmware::productDefaults();
    EXPECT_EQ(program().mouse->firmware().configValue("dpi_index"), defaults.get("dpi_index"));
    page().screenshot(QStringLiteral("settings-others-restored"));
}

} // namespace
} // namespace orvik::e2e
