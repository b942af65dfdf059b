// Every kind of write from the real window, with real pointer and key events, once with the
// emulated mouse answering and once asleep ("silent on"): the control shows the write pending,
// then the screen, the stored profile or library and the mouse agree — on the change when the
// mouse took it, on what it held (with a notice saying so) when it did not. And the mouse's own
// DPI button, whose level the next write keeps.

#include "program.h"

#include "data/key_codes.h"
#include "host/bundle_scheme_handler.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "protocol/macro_image.h"
#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/profile.h"
#include "state/profile_store.h"
#include "state/stored_list.h"
#include "state/web_storage.h"
#include "test_support.h"
#include "ui/detail/detail_view_model.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Title shared by the rows whose refused write raises a notice; a macro save has its own title,
// "Save fail".
const QString kNotTaken = QStringLiteral("The mouse did not take the change");
// Used as the emulated mouse's product name, as the argument for its storage keys and as the text
// looked for on the home screen. openCobalt() also spells it percent-encoded in its URL, so the
// two have to change together.
const QString kCobalt = QStringLiteral("Cobalt Pro");

// The index counts from zero and is the same one used for mouseKeys() and the firmware's
// buttons(): 2 is the middle button, 4 is Forward.
QString labelOf(int index) {
    return QStringLiteral(".buttons-key[data-index=\"%1\"]").arg(index);
}
// Waits for the first match's aria-busy to be `busy`.
testing::AssertionResult busy(const QString& selector, bool busy = true) {
    // The attribute is compared as text, so an element without aria-busy matches neither value:
    // getAttribute gives null, which is not 'false'. Waiting for "not busy" therefore needs a
    // control that writes the attribute out.
    return page().waitFor(selector, QStringLiteral("e.getAttribute('aria-busy') === '%1'")
                                        .arg(busy ? QStringLiteral("true") : QStringLiteral("false")));
}
// Takes the tab's accessible name and its panel's element id, which differ: "Performance" opens
// section#mouseconfig. The name is the English one, so the page has to be in English.
testing::AssertionResult openTab(const char* label, const char* key) {
    if (auto clicked = page().click(QStringLiteral("role=tab[name=\"%1\"]").arg(QLatin1String(label)));
        !clicked)
        return clicked;
    return page().waitFor(QStringLiteral("section#%1").arg(QLatin1String(key)), QStringLiteral("!e.hidden"));
}
// The middle button selected, the picker on its Macro tab.
testing::AssertionResult openMacroTab() {
    // The button comes first because a pick applies to the selected one; the macro bind row relies
    // on this to have its macro land on index 2.
    if (auto r = page().click(labelOf(2)); !r)
        return r;
    if (auto r = page().click(QStringLiteral("[data-picker-tab=\"macro\"]")); !r)
        return r;
    return page().waitVisible(QStringLiteral(".macros-create"));
}

// A stored macro that presses and releases A. The macro bind row puts it in the library before the
// page loads, so it is there as the list's row 0 without any recording.
Json macroA() {
    return Json{
        {"name", "M1"},
        {"type", 0},
        {"actions", Json::array({Json{{"id", "d"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}},
                                 Json{{"id", "u"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keyup"}}})}};
}

// Opens a detail page on a known mouse and a known store, and reads back what both hold. The
// members are public because the rows' lambdas reach them through a WritesPage reference, which
// protected access would not allow from the derived test class.
class WritesPage : public testing::Test {
public:
    // Runs after each test and also before each case of the table, so it has to work repeatedly
    // and with no Cobalt mouse plugged in, when it does no more than wake the main mouse.
    void TearDown() override {
        program().mouse->setSilent(false);
        if (cobalt) {
            // Away from its detail page first: a removal there sends the page back in its history.
            EXPECT_TRUE(page().load(bundleUrl()));
            // Unplugged and gone from the home screen before the object is destroyed, so the next
            // case starts with one mouse card again.
            cobalt->unplug();
            EXPECT_TRUE(page().waitCount(kCard, 1));
            cobalt.reset();
        }
    }
    WebStorage& storage() { return program().wiring->storage(); }
    // Reads the store itself rather than the page's view of it. When no list can be read the
    // result is empty, not an error.
    ProfileList stored(const QString& product) {
        const auto list = readStoredList(storage(), ProfileStore::storageKey(product));
        return list ? fromJsonList<Profile>(*list) : ProfileList{};
    }
    // Returns a copy of the first profile marked active. With none marked, or nothing stored, a
    // default-constructed Profile comes back, so it is the caller's comparison that has to notice.
    Profile activeStored(const QString& product) {
        for (const auto& p : stored(product))
            if (p.active())
                return p;
        return Profile();
    }
    // The mouse's buttons reset, its configuration `config`, its macro area empty.
    static void resetMouse(VirtualMouse& mouse, const MouseConfig& config) {
        mouse.setSilent(false);
        // The frames go straight into the firmware in this order, with the macro commit last,
        // after the pieces it commits. An image built from no macros is what empties the macro
        // area.
        std::vector<frame::Frame> frames{frame::buttonMapReset(), frame::configWrite(config)};
        const auto usage = [](const std::string& code) { return usageForWebCode(code); };
        for (const auto& piece : macro::pieceFrames(macro::buildImage({}, usage), 0))
            frames.push_back(piece);
        frames.push_back(frame::macroCommit());
        // A fatal assertion leaves this function alone: the test is marked failed, but openMain()
        // carries on after the call.
        for (const auto& f : frames)
            ASSERT_TRUE(mouse.firmware().handle(0, Bytes(f.begin(), f.end())));
    }
    // Drops the profile list, the switch key and the macro library together, so nothing saved by
    // an earlier case can pass for the result of this one.
    void forgetStored(const QString& product) {
        for (const QString& key : {ProfileStore::storageKey(product), ProfileStore::switchKey(product),
                                   MacroStore::storageKey(product)})
            storage().removeItem(key);
    }
    // The detail screen of the main mouse, freshly read out of `config`, with `prepare` run on the
    // store before the page loads.
    testing::AssertionResult openMain(const MouseConfig& config, const std::function<void()>& prepare) {
        // The order inside the callback matters: the store is cleared before `prepare` runs, or
        // the profile list or macro library that a row seeds would be deleted again. An empty
        // `prepare` is skipped, since calling an empty std::function throws.
        if (auto r = openDetailScreen([&] {
                resetMouse(*program().mouse, config);
                forgetStored(kProductName);
                if (prepare)
                    prepare();
            });
            !r)
            return r;
        return readOut();
    }
    // Plugs in a second mouse under its own product name and id and opens its page. The mouse is a
    // new object each time, so it needs no resetMouse(), but its stored profile outlives it and
    // has to be forgotten.
    testing::AssertionResult openCobalt() {
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = kCobalt;
        identity.productId = 0x0C0B;
        // Held by the fixture before plugging, so TearDown() can put the mouse away even when a
        // later step here fails.
        cobalt = std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
        QString error;
        if (!cobalt->plug(&error))
            return testing::AssertionFailure() << error.toStdString();
        forgetStored(kCobalt);
        // The selectors and notices in these tests are matched by their English text.
        program().wiring->language().changeLanguage(QStringLiteral("en_US"));
        // Its page is opened from the home screen listing it, as a user does: a page opened before
        // the program sees the mouse connects to the one mouse it lists.
        if (auto r = page().load(bundleUrl()); !r)
            return r;
        if (auto r = page().waitCount(QStringLiteral("role=button[name*=\"%1\"]").arg(kCobalt), 1); !r)
            return r;
        if (auto r = page().load(QUrl(bundleUrl(QStringLiteral("detail/")).toString() +
                                      QStringLiteral("?productName=Cobalt%20Pro")));
            !r)
            return r;
        if (auto r = page().waitVisible(QStringLiteral("text=Onboard configuration")); !r)
            return r;
        return readOut();
    }
    VirtualMouse& mainMouse() { return *program().mouse; }
    // The page's writes have all settled.
    static testing::AssertionResult settled() {
        // The context is looked up again on each poll, and a missing one counts as not idle, so a
        // page that has none cannot pass as settled.
        const bool idle = waitUntil([] {
            auto* context = program().window->pageScope()->findChild<DeviceContext*>();
            return context && context->writes().idle();
        });
        return idle ? testing::AssertionSuccess() : testing::AssertionFailure() << "a write still pending";
    }
    // The read-out done: the screen shows what was read.
    static testing::AssertionResult readOut() {
        // Looks for the view model afresh on each poll, so this may be called before the page has
        // created it. The wait is given 10 seconds, as the mouse has to be read first.
        const bool ready = waitUntil(
            [] {
                auto* frame = program().window->pageScope()->findChild<DetailViewModel*>();
                return frame && frame->state().value("ready").toBool();
            },
            10s);
        return ready ? testing::AssertionSuccess() : testing::AssertionFailure() << "no read-out";
    }

    // Null while a case uses the main mouse. The table's loop decides by this pointer which mouse
    // to silence and inspect.
    std::unique_ptr<VirtualMouse> cobalt;
};

// One row a kind of write: how the screen is prepared, the input that writes, the control that
// shows it pending, what the screen, the store and the mouse show after it, and the notice of a
// sleeping mouse.
struct Row {
    // Names the case in failure traces and in screenshots, where spaces become hyphens: "polling
    // rate" gives writes-polling-rate-pending.
    const char* what;
    // Runs while the mouse answers, so anything it writes as preparation has to be finished before
    // it returns.
    std::function<testing::AssertionResult(WritesPage&)> open;
    // Only gives the input and does not wait for the outcome; the loop has to see the pending
    // state that follows.
    std::function<testing::AssertionResult()> write;
    QString pending; // its aria-busy is true while the write is pending
    // Runs once the write queue is idle; `taken` is true for the answering mouse and false for the
    // sleeping one.
    std::function<void(WritesPage&, bool taken)> check;
    QString noticeTitle;
    QString notice;
};

// Runs seven kinds of write twice each, fourteen cases, each on a freshly opened page. An
// answering case waits for the queue to claim and release the write; a sleeping one looks for the
// busy control and the notice. Both then run the row's check against the screen, the store and the
// firmware.
TEST_F(WritesPage, EachKindIsShownAndStoredOnlyOnceTheMouseTookIt) {
    const MouseConfig defaults = MouseFirmware::productDefaults();
    // The third level is the one selected on a reset mouse (level 2 counting from zero), so this
    // is the value in the field the DPI row edits and the one its notice quotes.
    MouseConfig at3600 = defaults;
    at3600.set("dpi3_value", 3600);
    // Gives the factory restore something to undo: the first level goes back to the product
    // default when the restore is taken and stays at 400 when it is not.
    MouseConfig changed = defaults;
    changed.set("dpi1_value", 400);
    // Captures by value because the returned function runs later, from the table, when these
    // parameters are gone.
    const auto mainWith = [](MouseConfig config, std::function<void()> prepare = {}) {
        return [config, prepare](WritesPage& t) { return t.openMain(config, prepare); };
    };
    // Returns the action instead of doing it, so the same helper serves as a row's write and,
    // called at once, as a step of its preparation.
    const auto pick = [](const QString& text) {
        return [text]() -> testing::AssertionResult {
            if (auto r = page().click(QStringLiteral("[data-picker-tab=\"keyboard\"]")); !r)
                return r;
            return page().click(QStringLiteral("text=%1").arg(text));
        };
    };
    const Row rows[] = {
        {"button",
         [&](WritesPage& t) -> testing::AssertionResult {
             // Forward already holds G, taken while the mouse answered.
             if (auto r = t.openMain(defaults, {}); !r)
                 return r;
             if (auto r = page().click(labelOf(4)); !r)
                 return r;
             if (auto r = pick(QStringLiteral("G"))(); !r)
                 return r;
             // The label has to read G before the loop may silence the mouse. Forward also stays
             // selected, so the later pick of H lands on it.
             return page().waitText(labelOf(4) + QStringLiteral(" .buttons-key-text"), QStringLiteral("G"));
         },
         pick(QStringLiteral("H")), labelOf(4),
         [](WritesPage& t, bool taken) {
             // Starting from G rather than the default "Forward" shows that a refused write falls
             // back to what the mouse holds, not to the factory map.
             const QString label = taken ? QStringLiteral("H") : QStringLiteral("G");
             EXPECT_TRUE(page().waitText(labelOf(4) + QStringLiteral(" .buttons-key-text"), label));
             EXPECT_EQ(t.activeStored(kProductName).mouseKeys()[4].keyName(), label.toStdString());
             // HID keyboard usages run alphabetically from 0x04 for A, so G is 0x0A and H is 0x0B.
             const std::uint8_t usage = taken ? 0x0B : 0x0A;
             EXPECT_EQ(t.mainMouse().firmware().buttons()[4], (frame::Slot{0x10, 0x00, usage, 0x00}));
         },
         kNotTaken, QStringLiteral("The mouse does not answer; Forward shows G, as last read")},
        {"DPI", mainWith(at3600),
         []() -> testing::AssertionResult {
             if (auto r = openTab("DPI", "mousedpi"); !r)
                 return r;
             if (auto r = page().click(QStringLiteral(".dpi-card-selected .dpi-field")); !r)
                 return r;
             // Selects the old value so that typing replaces it; otherwise the digits would be
             // added to the 3600 already there.
             page().key(Qt::Key_A, Qt::ControlModifier);
             page().type(QStringLiteral("4000"));
             page().key(Qt::Key_Return);
             return testing::AssertionSuccess();
         },
         QStringLiteral(".dpi"),
         [](WritesPage& t, bool taken) {
             const int value = taken ? 4000 : 3600;
             EXPECT_TRUE(page().waitFor(QStringLiteral(".dpi-card-selected .dpi-field"),
                                        QStringLiteral("e.value === '%1'").arg(value)));
             EXPECT_EQ(t.activeStored(kProductName).defaultConfig().get("dpi3_value"), value);
             EXPECT_EQ(t.mainMouse().firmware().configValue("dpi3_value"), value);
         },
         kNotTaken, QStringLiteral("The mouse does not answer; Current DPI shows 3600, as last read")},
        {"polling rate",
         [](WritesPage& t) -> testing::AssertionResult {
             if (auto r = t.openCobalt(); !r)
                 return r;
             // The sidebar names the mouse as its home card does.
             if (auto r = page().waitText(QStringLiteral(".profiles-title"), kCobalt); !r)
                 return r;
             return openTab("Performance", "mouseconfig");
         },
         [] { return page().click(QStringLiteral("role=radio[name=\"500\"]")); },
         QStringLiteral("[data-card=polling]"),
         [](WritesPage& t, bool taken) {
             EXPECT_TRUE(page().waitFor(QStringLiteral("role=radio[name=\"%1\"]")
                                            .arg(taken ? QStringLiteral("500") : QStringLiteral("1000")),
                                        QStringLiteral("e.checked")));
             // report_rate holds a code, not a frequency: 2 stands for 500 Hz and 3 for the 1000
             // Hz this mouse starts with.
             const int rate = taken ? 2 : 3;
             EXPECT_EQ(t.activeStored(kCobalt).defaultConfig().get("report_rate"), rate);
             EXPECT_EQ(t.cobalt->firmware().configValue("report_rate"), rate);
         },
         kNotTaken, QStringLiteral("The mouse does not answer; Polling rate shows 1000 Hz, as last read")},
        {"profile switch",
         mainWith(defaults,
                  [&] {
                      // The second profile differs from the built-in one in button 2 alone, so
                      // that single slot tells which profile the mouse holds. It is added inactive
                      // at index 1, which is the data-key of the row whose name shows the pending
                      // state.
                      ProfileList list = builtinDefaultProfiles();
                      KeyList keys = list[0].mouseKeys();
                      keys[2] = KeyAssignment::make(2, 2, "Volume +", "105", 0x30, 0xE9, 0, 0);
                      list.push_back(Profile::make("Game", false, keys, list[0].defaultConfig()));
                      storage().setItem(ProfileStore::storageKey(kProductName),
                                        serializeList(toJsonList(list)));
                  }),
         [] { return page().click(QStringLiteral("role=button[name=\"Game\"]")); },
         QStringLiteral(".profiles-row[data-key='1'] .profiles-name"),
         [](WritesPage& t, bool taken) {
             const QString active = taken ? QStringLiteral("Game") : QStringLiteral("Onboard configuration");
             EXPECT_TRUE(page().waitFor(QStringLiteral(".profiles-row-active .profiles-name"),
                                        QStringLiteral("e.textContent.trim() === '%1'").arg(active)));
             EXPECT_TRUE(
                 page().waitText(labelOf(2) + QStringLiteral(" .buttons-key-text"),
                                 taken ? QStringLiteral("Volume +") : QStringLiteral("Middle Button")));
             // The built-in profile is stored as "onboardConfig" and shown as "Onboard
             // configuration", so the store and the screen are compared with different texts.
             EXPECT_EQ(t.activeStored(kProductName).name(), taken ? "Game" : "onboardConfig");
             EXPECT_EQ(t.mainMouse().firmware().buttons()[2],
                       (taken ? frame::Slot{0x30, 0xE9, 0, 0} : frame::Slot{0x20, 0x04, 0, 0}));
         },
         kNotTaken,
         QStringLiteral(
             "Game may be loaded only in part; Onboard configuration stays the active profile until a "
             "profile is loaded whole")},
        {"macro save",
         [&](WritesPage& t) -> testing::AssertionResult {
             if (auto r = t.openMain(defaults, {}); !r)
                 return r;
             if (auto r = openMacroTab(); !r)
                 return r;
             if (auto r = createMacroThroughSteps(QStringLiteral("M1")); !r)
                 return r;
             if (auto r = page().click(QStringLiteral(".macros-record")); !r)
                 return r;
             // The button reads "Pause" once recording is on; a key sent earlier could be missed.
             if (auto r = page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")); !r)
                 return r;
             page().key(Qt::Key_A);
             // One press of A fills the list with three events. Waiting for them keeps the click
             // on Pause from cutting the recording short.
             if (auto r = page().waitCount(QStringLiteral(".macros-event"), 3); !r)
                 return r;
             if (auto r = page().click(QStringLiteral(".macros-record")); !r)
                 return r;
             return page().waitText(QStringLiteral(".macros-record"), QStringLiteral("Resume"));
         },
         [] { return page().click(QStringLiteral(".macros-save")); }, QStringLiteral(".macros-save"),
         [](WritesPage& t, bool taken) {
             if (taken) {
                 EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Save successful")));
             }
             // Checked for both outcomes: the macro stays open in the editor, so after a refusal
             // the user can save again without recording anew.
             EXPECT_TRUE(page().waitText(QStringLiteral(".macros-name"), QStringLiteral("M1")))
                 << "still open";
             // A library that was never written counts as empty. The store and the mouse both
             // began without macros, so each holds exactly one after a save that was taken and
             // none after one that was not.
             const auto library = readStoredList(t.storage(), MacroStore::storageKey(kProductName));
             EXPECT_EQ(library ? library->size() : 0u, taken ? 1u : 0u);
             EXPECT_EQ(t.mainMouse().firmware().decodedMacros().size(), taken ? 1u : 0u);
         },
         QStringLiteral("Save fail"),
         QStringLiteral(
             "The mouse did not take the macros; the library on this computer is unchanged. Save again.")},
        {"macro bind",
         mainWith(
             defaults,
             [&] { storage().setItem(MacroStore::storageKey(kProductName), serializeList({macroA()})); }),
         []() -> testing::AssertionResult {
             if (auto r = openMacroTab(); !r)
                 return r;
             return page().click(QStringLiteral(".macros-row[data-key='0'] .macros-row-name"));
         },
         labelOf(2),
         [](WritesPage& t, bool taken) {
             EXPECT_TRUE(page().waitText(labelOf(2) + QStringLiteral(" .buttons-key-text"),
                                         taken ? QStringLiteral("M1") : QStringLiteral("Middle Button")));
             // The key's type is also the first byte of its slot: 0x70 for a macro, 0x20 for the
             // mouse button it replaces.
             EXPECT_EQ(t.activeStored(kProductName).mouseKeys()[2].type(), taken ? 0x70 : 0x20);
             EXPECT_EQ(t.mainMouse().firmware().buttons()[2],
                       (taken ? frame::Slot{0x70, 0, 0, 0} : frame::Slot{0x20, 0x04, 0, 0}));
         },
         kNotTaken,
         QStringLiteral("The mouse does not answer; Middle Click shows Middle Button, as last read")},
        {"factory restore", mainWith(changed),
         []() -> testing::AssertionResult {
             // Opening the tab and the dialog changes nothing on the mouse; the last click, on the
             // dialog's confirming button, is the write.
             if (auto r = openTab("Others", "mousesetting"); !r)
                 return r;
             if (auto r = page().click(QStringLiteral("[data-action=openRestore]")); !r)
                 return r;
             return page().click(QStringLiteral("[data-dialog=restore] .kit-button-danger"));
         },
         QStringLiteral(".others-dialog"),
         [&](WritesPage& t, bool taken) {
             if (taken) {
                 EXPECT_TRUE(page().waitVisible(QStringLiteral("text=Mouse reset")));
                 EXPECT_TRUE(page().waitCount(QStringLiteral("role=dialog"), 0));
             } else {
                 // The dialog says so and stays; after Cancel nothing has changed.
                 EXPECT_TRUE(page().waitVisible(QStringLiteral(".others-failed")));
                 page().screenshot(QStringLiteral("writes-factory-restore-not-taken"));
                 EXPECT_TRUE(page().click(QStringLiteral("[data-dialog=restore] .kit-button-secondary")));
                 // The dialog has to be gone before the DPI tab is opened below to read the value
                 // on screen.
                 EXPECT_TRUE(page().waitCount(QStringLiteral("role=dialog"), 0));
             }
             // One expected number for the screen, the store and the firmware: the product default
             // after a restore, the prepared 400 without one.
             const int first = taken ? defaults.get("dpi1_value") : 400;
             EXPECT_TRUE(openTab("DPI", "mousedpi"));
             EXPECT_TRUE(page().waitFor(QStringLiteral(".dpi-card[data-level='0'] .dpi-field"),
                                        QStringLiteral("e.value === '%1'").arg(first)));
             EXPECT_EQ(t.activeStored(kProductName).defaultConfig().get("dpi1_value"), first);
             EXPECT_EQ(t.mainMouse().firmware().configValue("dpi1_value"), first);
         },
         QString(), QString()},
    };
    for (const Row& row : rows) {
        for (const bool asleep : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (asleep ? ", asleep" : ", answering"));
            // Puts away the Cobalt mouse of the case before. Left plugged in, it would still be
            // the one chosen below when the next row uses the main mouse.
            TearDown();
            ASSERT_TRUE(row.open(*this));
            // Chosen after opening, because it is the row's `open` that may plug in the Cobalt
            // mouse.
            VirtualMouse& mouse = cobalt ? *cobalt : mainMouse();
            // Silenced only now: opening needs a mouse that answers, or the read-out would not
            // finish.
            mouse.setSilent(asleep);
            const int handled = mouse.firmware().commandsHandled();
            // A write is claimed and then released: two changes. The page's intent reaches C++
            // only after the click, so the queue is idle before it too.
            auto* context = program().window->pageScope()->findChild<DeviceContext*>();
            ASSERT_TRUE(context);
            // Attached before the input so that neither the claim nor the release can slip by
            // uncounted.
            QSignalSpy claims(&context->writes(), &WriteQueue::pendingChanged);
            ASSERT_TRUE(row.write());
            if (!asleep) {
                // Without this wait settled() could find the queue idle before the click's write
                // had entered it, and the check would read the old state.
                EXPECT_TRUE(waitUntil([&] { return claims.count() >= 2; }));
                EXPECT_GT(mouse.firmware().commandsHandled(), handled);
            }
            // Looked for only while the mouse sleeps, as the write then stays pending until it is
            // given up; an answering mouse may finish before the page can be polled.
            if (asleep && !row.pending.isEmpty()) {
                EXPECT_TRUE(busy(row.pending));
                page().screenshot(
                    QStringLiteral("writes-%1-pending").arg(QString::fromLatin1(row.what).replace(' ', '-')));
            }
            if (asleep && !row.notice.isEmpty()) {
                EXPECT_TRUE(page().waitVisible(QStringLiteral("text=%1").arg(row.noticeTitle)));
                EXPECT_TRUE(page().waitVisible(QStringLiteral("text=%1").arg(row.notice)));
                page().screenshot(QStringLiteral("writes-%1-not-taken")
                                      .arg(QString::fromLatin1(row.what).replace(' ', '-')));
            }
            EXPECT_TRUE(settled());
            if (!row.pending.isEmpty()) {
                EXPECT_TRUE(busy(row.pending, false));
            }
            row.check(*this, !asleep);
            // TearDown() wakes the main mouse only, so a silenced Cobalt mouse is woken here
            // before it is put away.
            mouse.setSilent(false);
        }
    }
}

// The mouse's DPI button moves its level; a change on another tab afterwards keeps that level on
// the mouse and on screen.
TEST_F(WritesPage, TheMousesDpiButtonIsNotUndoneByTheNextWrite) {
    ASSERT_TRUE(openMain(MouseFirmware::productDefaults(), {}));
    ASSERT_TRUE(openTab("DPI", "mousedpi"));
    ASSERT_TRUE(
        page().waitFor(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level === '2'")));
    // Moves the level on the mouse itself, from 2 to 3, without any input to the page, which has
    // to learn of it from the mouse.
    ASSERT_TRUE(mainMouse().runCommand(QStringLiteral("dpi-button")));
    ASSERT_TRUE(
        page().waitFor(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level === '3'")));
    ASSERT_EQ(mainMouse().firmware().configValue("dpi_index"), 3);

    ASSERT_TRUE(openTab("Performance", "mouseconfig"));
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"Reverse\"]")));
    // Reverse is scroll_flag 1. Once the firmware holds it the write has arrived, and the wait
    // below lets the page finish with it too, before the levels are compared.
    ASSERT_TRUE(waitUntil([&] { return mainMouse().firmware().configValue("scroll_flag") == 1; }));
    ASSERT_TRUE(busy(QStringLiteral("[data-card=roller]"), false));
    // A configuration built from what the page first read would have put the level back to 2.
    EXPECT_EQ(mainMouse().firmware().configValue("dpi_index"), 3);
    EXPECT_EQ(activeStored(kProductName).defaultConfig().get("dpi_index"), 3);
    ASSERT_TRUE(openTab("DPI", "mousedpi"));
    EXPECT_TRUE(
        page().waitFor(QStringLiteral(".dpi-card-selected"), QStringLiteral("e.dataset.level === '3'")));
}

// Two controls written one after the other while the mouse sleeps: the second waits, pending,
// while the first fails and says so; then it fails too, and both show what the mouse holds.
TEST_F(WritesPage, AWriteQueuedBehindOneThatFailsStaysPendingUntilItsOwnTurn) {
    ASSERT_TRUE(openCobalt());
    ASSERT_TRUE(openTab("Performance", "mouseconfig"));
    // Silenced after the page is open, so the read-out has its answers and the two writes below
    // are the ones that get none.
    cobalt->setSilent(true);
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"500\"]")));
    // Clicked without waiting for the first write to end, which is what puts this one behind it in
    // the queue.
    ASSERT_TRUE(page().click(QStringLiteral("role=radio[name=\"Reverse\"]")));
    ASSERT_TRUE(page().waitVisible(
        QStringLiteral("text=The mouse does not answer; Polling rate shows 1000 Hz, as last read")));
    // This has to follow the first notice directly: the second write is busy only until its own
    // attempt fails as well.
    EXPECT_TRUE(busy(QStringLiteral("[data-card=roller]")));
    EXPECT_TRUE(busy(QStringLiteral("[data-card=polling]"), false));
    page().screenshot(QStringLiteral("writes-failed-and-pending"));
    EXPECT_TRUE(page().waitVisible(
        QStringLiteral("text=The mouse does not answer; Roller direction shows Forward, as last read")));
    EXPECT_TRUE(settled());
    // Both clicks had chosen another option, so the original ones being checked again shows that
    // the page went back to what was read.
    EXPECT_TRUE(page().waitFor(QStringLiteral("role=radio[name=\"1000\"]"), QStringLiteral("e.checked")));
    EXPECT_TRUE(page().waitFor(QStringLiteral("role=radio[name=\"Forward\"]"), QStringLiteral("e.checked")));
    // 0 is Forward, the direction the mouse held before the click on Reverse.
    EXPECT_EQ(cobalt->firmware().configValue("scroll_flag"), 0);
    EXPECT_EQ(activeStored(kCobalt).defaultConfig().get("scroll_flag"), 0);
}

} // namespace
} // namespace orvik::e2e
