// The detail screen's frame and sidebar view models against the firmware emulator, through the
// real registry, channel and command queue.

#include "ui/detail/detail_view_model.h"
#include "ui/detail/macro_editor_view_model.h"
#include "ui/detail/profiles_view_model.h"

#include "barrier.h"
#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "notice_recorder.h"
#include "protocol/frames.h"
#include "scripted_file_dialogs.h"
#include "state/button_rules.h"
#include "state/device_context.h"
#include "state/device_lock_keeper.h"
#include "state/macro_store.h"
#include "state/mouse_writes.h"
#include "state/profile_manager.h"
#include "state/profile_store.h"
#include "test_support.h"
#include "transport/device_lock.h"
#include "transport/hid_registry.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Runs the detail screen's frame and sidebar view models against an emulated mouse. The fixture
// plugs a VirtualMouse into the rig, builds a DeviceContext over the rig's transport and then the
// view models over that context. The tests call the view models' methods as a page would and read
// the results back from their state() JSON, from the context, from the key-value storage and from
// the firmware itself. Device replies arrive asynchronously, so a step that depends on the mouse
// is followed by a bounded wait. A method that needs the frame or sidebar can be called after
// open(), which creates them.
class DetailScreen : public ::testing::Test {
protected:
    // An ASSERT in a helper returns from the helper alone, so after a failed plug the calling test
    // carries on and fails at its next wait.
    void plug(VirtualDeviceIdentity identity) {
        mouse = std::make_unique<VirtualMouse>(std::move(identity), VirtualMouseOptions{}, rig.deviceDir());
        QString error;
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
    }
    // The page's objects, as the detail page gets them.
    void open(const QString& productName) {
        // The translation callback looks texts up through the fixture's language service when it
        // is called, so a language chosen later applies to the context too. It captures the
        // fixture, whose language member is declared before the context and so outlives it.
        context = std::make_unique<DeviceContext>(rig.transport(), storage,
                                                  [this](const QString& id) { return language.t(id); });
        frame = std::make_unique<DetailViewModel>(*context, monitor, language, productName);
        sidebar = std::make_unique<ProfilesViewModel>(*context, language, dialogs);
        notices.listen(*sidebar);
    }
    // Needs both conditions: the frame is blank before a device is there, and it may already be
    // visible while the attempt is still running. It dereferences frame, so open() has to come
    // first. A timeout gives false, which the callers turn into a fatal failure.
    bool connected() {
        return test::waitUntil(
            [&] { return frame->state().value("visible").toBool() && !frame->connecting(); }, 10s);
    }
    // A missing key at either level gives an empty string through Qt's JSON defaults, so a battery
    // that is not shown compares unequal to an icon path instead of crashing.
    QString battery() { return frame->state().value("battery").toObject().value("icon").toString(); }
    QStringList rowNames() {
        QStringList out;
        for (const auto& r : sidebar->state().value("rows").toArray())
            out << r.toObject().value("name").toString();
        return out;
    }
    // Asks the firmware directly, past the transport and the context, so it shows what the mouse
    // holds and not what the program remembers. The firmware counts this read as a handled
    // command, which matters to tests that compare commandsHandled().
    MouseConfig mouseConfig() {
        const auto f = frame::configRead();
        const auto reply = mouse->firmware().handle(0, Bytes(f.begin(), f.end()));
        return *frame::decodeConfig(Bytes(reply->begin(), reply->end()));
    }

    // Members are built in this order and destroyed in reverse. The view models therefore go
    // before the context they were given, and the context before the storage, the language service
    // and the rig. Moving a member up or down changes what is still alive during teardown.
    test::VirtualHidRig rig;
    HidMonitor monitor{&rig.platform()};
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    test::ScriptedFileDialogs dialogs;
    std::unique_ptr<VirtualMouse> mouse;
    std::unique_ptr<DeviceContext> context;
    std::unique_ptr<DetailViewModel> frame;
    std::unique_ptr<ProfilesViewModel> sidebar;
    test::NoticeRecorder notices;

    // Most tests compare English texts without choosing a language, so they rely on what start()
    // settles on while the storage is still empty.
    void SetUp() override { language.start(); }
};

TEST_F(DetailScreen, ConnectsAndShowsTheFrameWithTheFirstTabSelected) {
    plug(wiredIdentity());
    open(QStringLiteral("Orvik"));
    // Checked before the test has waited for anything: open() returns with the connection still to
    // be made, and the frame has to stay blank until then.
    EXPECT_FALSE(frame->state().value("visible").toBool());
    ASSERT_TRUE(connected());
    // A snapshot: later tab changes do not reach this object, which is why selectedTabs below asks
    // the frame for its state anew on each call.
    const QJsonObject s = frame->state();
    QStringList keys, labels;
    for (const auto& t : s.value("tabs").toArray()) {
        keys << t.toObject().value("key").toString();
        labels << t.toObject().value("label").toString();
    }
    EXPECT_EQ(keys, (QStringList{"mousekey", "mousedpi", "mouseconfig", "mousesetting"}));
    EXPECT_EQ(labels, (QStringList{"Key remapping", "DPI", "Performance", "Others"}));
    // Collects every selected tab instead of the first one, so two tabs selected at once would
    // also fail the comparisons.
    const auto selectedTabs = [&] {
        QStringList selected;
        for (const auto& t : frame->state().value("tabs").toArray())
            if (t.toObject().value("selected").toBool())
                selected << t.toObject().value("key").toString();
        return selected;
    };
    EXPECT_EQ(selectedTabs(), QStringList{"mousekey"});
    // The context still says "home", which is none of the four tab keys, and the frame shows its
    // first tab as selected. Showing that default does not write it back to the context; selectTab
    // does.
    EXPECT_EQ(context->currentTab(), "home");
    // The heading is a general text here, although the product name given to open() was "Orvik".
    EXPECT_EQ(s.value("title").toString(), "My device");
    EXPECT_EQ(s.value("mode").toObject().value("text").toString(), "Wired");
    EXPECT_EQ(battery(), "../svgs/battery_charge.svg");
    EXPECT_EQ(s.value("battery").toObject().value("text").toString(), "Charging");

    frame->selectTab(QStringLiteral("mousedpi"));
    EXPECT_EQ(context->currentTab(), "mousedpi");
    EXPECT_EQ(selectedTabs(), QStringList{"mousedpi"});
    // A key that is not in the tab list is ignored: both the context and the selection stay on the
    // tab chosen before.
    frame->selectTab(QStringLiteral("nonsense"));
    EXPECT_EQ(context->currentTab(), "mousedpi");
    EXPECT_EQ(selectedTabs(), QStringList{"mousedpi"});
}

// What a screen reader speaks for pictures and icon-only controls follows the chosen language,
// and a key's press and release are told apart.
TEST_F(DetailScreen, AccessibleNamesAreInThePagesLanguage) {
    // Press and release share type and webCode and differ in id and action, so the two spoken
    // names can differ only because of the action.
    const Json press = {{"id", "d"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}};
    const Json release = {{"id", "u"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keyup"}};
    // The macro has to be in storage, under this product's key, before the page's objects are
    // built, so that the editor finds it as entry 0 of its library.
    storage.setItem(
        MacroStore::storageKey(QStringLiteral("Orvik")),
        QString::fromStdString(
            Json::array({Json{{"name", "Fire"}, {"type", 0}, {"actions", Json::array({press, release})}}})
                .dump()));
    plug(wiredIdentity());
    open(QStringLiteral("Orvik"));
    ASSERT_TRUE(connected());
    MacroEditorViewModel macros(*context, language);
    macros.openEdit(0);
    // The stored macro has events 0 and 1, so inserting at 2 appends behind them and gives the
    // three events asserted below.
    macros.insertAction(2, QStringLiteral("mouse"));
    const QJsonArray inserted = macros.state().value("overlay").toObject().value("events").toArray();
    ASSERT_EQ(inserted.size(), 3);
    // The new event is addressed by its generated id, not its position. Button value 2 is the one
    // the table expects to be named "Right Click".
    macros.setMouseButton(inserted[2].toObject().value("id").toString(), 2);

    // Walks a dotted path through nested JSON, taking a part as an index when the current value is
    // an array. For "overlay.events.2.name" it goes into the overlay object, its events array,
    // element 2 and then its name. A key that does not exist ends as an empty string and so fails
    // the comparison.
    const auto field = [](const QJsonObject& o, const char* path) {
        QJsonValue v = o;
        for (const QString& part : QString::fromLatin1(path).split(QLatin1Char('.')))
            v = v.isArray() ? v.toArray()[part.toInt()] : v.toObject().value(part);
        return v.toString();
    };
    struct Name {
        // A function and not a stored object, because the state has to be built again after each
        // language change; a saved copy would keep the old texts.
        std::function<QJsonObject()> state;
        const char* path;
        const char* english;
        const char* vietnamese;
    };
    const auto frameState = [&] { return frame->state(); };
    const auto sidebarState = [&] { return sidebar->state(); };
    const auto macroState = [&] { return macros.state(); };
    // The Vietnamese event names put the verb first, "Nhấn A" against "A pressed", so the name has
    // to come from a translated pattern and not from a key name with a translated word appended.
    // The macro's own name, "Fire", is the user's and stays the same in both languages.
    const Name names[] = {
        {frameState, "backAlt", "Back", "Quay lại"},
        {frameState, "battery.alt", "Battery status", "Trạng thái pin"},
        {frameState, "mode.alt", "Connection mode", "Chế độ kết nối"},
        {sidebarState, "rows.0.menuName", "Onboard configuration options", "Tùy chọn cho Cấu hình tích hợp"},
        {sidebarState, "texts.active", "Active profile", "Cấu hình đang dùng"},
        {sidebarState, "texts.namePlaceholder", "Please enter the configuration scheme name",
         "Vui lòng nhập tên cấu hình"},
        {macroState, "texts.namePlaceholder", "Macro Name", "Tên macro"},
        {macroState, "texts.rename", "Rename Macro", "Đổi tên macro"},
        {macroState, "texts.insertBefore", "Insert before", "Chèn vào trước"},
        {macroState, "texts.insertAfter", "Insert after", "Chèn vào sau"},
        {macroState, "texts.removeEvent", "Delete Event", "Xóa sự kiện"},
        {macroState, "texts.press", "Press", "Nhấn"},
        {macroState, "texts.release", "Release", "Nhả"},
        {macroState, "library.0.editName", "Edit Fire", "Chỉnh sửa Fire"},
        {macroState, "library.0.deleteName", "Delete Fire", "Xóa Fire"},
        {macroState, "overlay.events.0.name", "A pressed", "Nhấn A"},
        {macroState, "overlay.events.1.name", "A released", "Nhả A"},
        {macroState, "overlay.events.2.name", "Right Click pressed", "Nhấn Nhấp chuột phải"},
    };
    // The language changes while the view models stay open, so the new texts have to appear
    // without rebuilding them.
    for (const char* code : {"en_US", "vi_VN"}) {
        language.changeLanguage(QString::fromLatin1(code));
        // The std::string makes this compare characters; two const char pointers would be compared
        // by address.
        const bool vi = code == std::string("vi_VN");
        for (const Name& n : names) {
            const QString text = field(n.state(), n.path);
            // The expected texts are decoded as UTF-8 because Latin-1 would garble the Vietnamese
            // letters. EXPECT lets the loop go on, so one run reports each wrong name with its
            // language and path.
            EXPECT_EQ(text, QString::fromUtf8(vi ? n.vietnamese : n.english)) << code << " " << n.path;
        }
    }
}

TEST_F(DetailScreen, BatteryThresholdsThroughTheReceiver) {
    plug(receiverIdentity());
    open(QStringLiteral("USB DONGLE"));
    ASSERT_TRUE(connected());
    EXPECT_EQ(frame->state().value("mode").toObject().value("text").toString(), "2.4G");
    // The levels sit on both sides of a limit: 5 still belongs to the lowest step and 6 is the
    // first of the next, while 75 is the last that shows battery_75 and 76 the first that counts
    // as full. Moving a limit by one percent fails one of these rows.
    const struct {
        int level;
        const char* icon;
        const char* text;
    } cases[] = {{5, "battery_5", "Less than 5%"},
                 {6, "battery_25", "Less than 25%"},
                 {75, "battery_75", "Less than 75%"},
                 {76, "battery_100", "Sufficient power"}};
    for (const auto& c : cases) {
        // The first number is the level and the second tells whether the mouse is charging, 0
        // here. The emulator reports the change on its own, without a request from the test, so
        // the icon has to be waited for.
        ASSERT_TRUE(mouse->runCommand(QStringLiteral("battery %1 0").arg(c.level)));
        EXPECT_TRUE(test::waitUntil([&] {
            return battery() == QStringLiteral("../svgs/%1.svg").arg(c.icon);
        })) << c.level;
        EXPECT_EQ(frame->state().value("battery").toObject().value("text").toString(), c.text);
    }
    // Charging takes precedence over the level: 40 percent would otherwise show one of the level
    // icons.
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("battery 40 1")));
    EXPECT_TRUE(test::waitUntil([&] { return battery() == "../svgs/battery_charge.svg"; }));
}

TEST_F(DetailScreen, UnpluggingGoesBackAndNoDeviceLeavesTheScreenBlank) {
    open(QStringLiteral("Orvik"));
    // Nothing there: the attempt ends and the frame stays blank.
    EXPECT_TRUE(test::waitUntil([&] { return !frame->connecting(); }));
    EXPECT_FALSE(frame->state().value("visible").toBool());
    // A plugged device connects through the monitor's "connect".
    plug(wiredIdentity());
    ASSERT_TRUE(connected());
    // The spy is attached after the connection, so it counts what unplugging causes and nothing
    // from the failed first attempt.
    QSignalSpy back(frame.get(), &DetailViewModel::navigateBack);
    mouse->unplug();
    EXPECT_TRUE(test::waitUntil([&] { return back.count() == 1; }));
    // By the time the page is told to go back, the context already counts the device as gone and
    // the frame is blank again.
    EXPECT_FALSE(context->deviceStatus());
    EXPECT_FALSE(frame->state().value("visible").toBool());
}

// The page of one mouse, with another one listed first: a mouse plugged in later neither takes
// the page over nor starts a second read-out beside its own.
TEST_F(DetailScreen, APlugLeavesThePageOnItsOwnMouse) {
    plug(wiredIdentity());
    // The product ids keep the mice apart. The third one below shares the name "Cobalt Pro" with
    // the page's mouse, so a match by name alone would not tell which of the two is connected.
    const auto named = [](const char* name, int productId) {
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = QString::fromLatin1(name);
        identity.productId = productId;
        return identity;
    };
    VirtualMouse cobalt(named("Cobalt Pro", 0x0C0B), VirtualMouseOptions{}, rig.deviceDir());
    QString error;
    ASSERT_TRUE(cobalt.plug(&error)) << error.toStdString();
    open(QStringLiteral("Cobalt Pro"));
    ASSERT_TRUE(connected());
    // Waits for the first read-out to finish, so that traffic seen after the next plug cannot be a
    // remainder of the page's own start.
    EXPECT_TRUE(test::waitUntil([&] { return frame->state().value("ready").toBool(); }));

    int plugged = 0;
    // This listener proves that the monitor has announced the third mouse; without it the checks
    // below could pass simply because the plug had not been noticed yet. It writes to a local
    // variable, so it is removed once it has served.
    const int listener = monitor.on(QStringLiteral("connect"), [&](const HidDevicePtr&) { ++plugged; });
    VirtualMouse third(named("Cobalt Pro", 0x0C0C), VirtualMouseOptions{}, rig.deviceDir());
    ASSERT_TRUE(third.plug(&error)) << error.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return plugged > 0; }));
    monitor.off(QStringLiteral("connect"), listener);
    // A read-out of the page's mouse: a connection started by the plug would have sent to the
    // first listed mouse by the time this one ends.
    EXPECT_TRUE(test::run(context->readOutAgain()));
    EXPECT_EQ(context->connectedMouse()->api.getHID().productId, 0x0C0B);
    // The two other mice were asked nothing at all: neither the first listed one nor the one with
    // the same name. The absent storage entry shows that no profiles were created for "Orvik"
    // either.
    EXPECT_EQ(mouse->firmware().commandsHandled(), 0);
    EXPECT_EQ(third.firmware().commandsHandled(), 0);
    EXPECT_FALSE(storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik"))).has_value());
}

// A mouse that does not answer shows no values and takes no button write until a read-out of it
// succeeds.
TEST_F(DetailScreen, ASilentMouseIsShownAsNotReadUntilRetryReadsIt) {
    plug(wiredIdentity());
    // Silenced before the page opens, so that not even the first read gets an answer.
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("silent on")));
    const auto f = frame::buttonMapRead();
    // Goes to the firmware directly, because a read over the transport would get no reply while
    // the mouse is silent. The saved reply is compared again after the refused write.
    const auto mouseButtons = [&] { return *mouse->firmware().handle(0, Bytes(f.begin(), f.end())); };
    const auto before = mouseButtons();
    open(QStringLiteral("Orvik"));
    const auto readOut = [&] { return frame->state().value("readOut").toString(); };
    const auto tabsRead = [&] {
        QList<bool> out;
        for (const auto& t : frame->state().value("tabs").toArray())
            out << t.toObject().value("read").toBool();
        return out;
    };
    // Waits for visibility alone instead of using connected(), so that the "reading" state can
    // still be seen.
    ASSERT_TRUE(test::waitUntil([&] { return frame->state().value("visible").toBool(); }, 10s));
    EXPECT_EQ(readOut(), "reading");
    // Waits for any end of the read-out and then checks which one it was, so a wrong result is
    // reported by its name and not as a timeout.
    ASSERT_TRUE(test::waitUntil([&] { return readOut() != "reading"; }, 10s));
    EXPECT_EQ(readOut(), "noAnswer");
    EXPECT_EQ(tabsRead(), (QList<bool>{false, false, false, false}));
    const QJsonObject batteryState = frame->state().value("battery").toObject();
    EXPECT_FALSE(batteryState.value("read").toBool());
    EXPECT_EQ(batteryState.value("text").toString(), "Not read");
    EXPECT_EQ(frame->state().value("readOutText").toObject().value("noAnswer").toString(),
              "The mouse does not answer");

    // Answering again is not enough: the map on screen is still the product's defaults.
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("silent off")));
    const auto stored = storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik")));
    // These keys are the placeholders on screen, not the mouse's own. Writing an edited copy of
    // them would replace the user's real button map with defaults, which is the reason for the
    // refusal.
    KeyList keys = context->mouseKeys();
    keys[2].set("type", 0x30);
    // The callback ignores the list it is handed and returns its own edited copy, so the refusal
    // cannot come from an unchanged map.
    EXPECT_EQ(test::run(writeButtons(*context, QStringLiteral("test"),
                                     [keys](const KeyList&) { return std::optional<KeyList>(keys); }),
                        5s)
                  .outcome,
              WriteResult::Outcome::Refused);
    // A refused write leaves no trace in the three places that hold buttons: the mouse, the
    // context and the stored profiles.
    EXPECT_EQ(mouseButtons(), before);
    EXPECT_NE(context->mouseKeys(), keys);
    EXPECT_EQ(storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik"))), stored);

    // The reply to a read that timed out is owed for a while and would be dropped as late; a
    // user's Retry comes well after it, which the transport's clock is moved on to show.
    rig.passOwedReplies();
    frame->retry();
    // Seeing "reading" again first shows that Retry started a new read-out, and that the "read"
    // after it is that one's result.
    EXPECT_TRUE(test::waitUntil([&] { return readOut() == "reading"; }));
    ASSERT_TRUE(test::waitUntil([&] { return readOut() == "read"; }, 10s));
    EXPECT_EQ(tabsRead(), (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(frame->state().value("battery").toObject().value("read").toBool());
    EXPECT_TRUE(context->mouseKeysRead());
    EXPECT_TRUE(context->mouseConfigRead());
}

// Another holder of the mouse's lock holds up the read-out, named on screen, until it lets go;
// a program that went ahead without the lock has the mouse read again.
TEST_F(DetailScreen, TheReadOutWaitsForTheLockAndAForcedChangeIsReadAgain) {
    plug(wiredIdentity());
    // The lock's key is derived from the device entry, so the mouse has to be listed first.
    // Exactly one entry is required because front() is taken as the mouse under test.
    const auto entries = test::run(rig.registry().devices(false, kConfigInterfaceFilters));
    ASSERT_EQ(entries.size(), 1u);
    // The lock files live in a temporary directory, so locks held by programs on the same machine
    // do not interfere.
    QTemporaryDir runtime;
    const QString key = DeviceLock::keyFor(*entries.front()._device);
    auto other = std::make_unique<DeviceLock>(key, runtime.path());
    // Taken before the context and the keeper exist, so the keeper finds the mouse already in use
    // from the start.
    ASSERT_TRUE(other->tryLock());

    // Built by hand instead of with open(), because the keeper needs the context and the frame has
    // to follow the keeper before the first wait lets the connection proceed.
    context = std::make_unique<DeviceContext>(rig.transport(), storage,
                                              [this](const QString& id) { return language.t(id); });
    DeviceLockKeeper keeper(*context, runtime.path());
    frame = std::make_unique<DetailViewModel>(*context, monitor, language, QStringLiteral("Orvik"));
    frame->followLock(keeper);
    notices.listen(*frame);
    const auto readOut = [&] { return frame->state().value("readOut").toString(); };
    ASSERT_TRUE(test::waitUntil([&] { return readOut() == "waiting"; }, 10s));
    // A second lock object on the same key can read who holds it without taking it. This has to
    // happen before the other lock is released, as there is a holder to describe only until then.
    const QString holder = DeviceLock::describe(*DeviceLock(key, runtime.path()).holder());
    EXPECT_EQ(frame->state().value("readOutText").toObject().value("waiting").toString(),
              holder + " is using the mouse. The window takes it over as soon as it lets go.");
    EXPECT_EQ(mouse->firmware().commandsHandled(), 0) << "nothing is asked of a mouse another program has";
    EXPECT_FALSE(keeper.held());
    other->unlock();
    ASSERT_TRUE(test::waitUntil([&] { return readOut() == "read"; }, 10s));
    EXPECT_TRUE(keeper.held());
    // Another lock object is refused even though it belongs to the same process, so holding is a
    // matter of the object and not of the process.
    EXPECT_FALSE(DeviceLock(key, runtime.path()).tryLock()) << "the window holds it now";

    // A forced change: the mouse's polling rate moves, and the program announces it as it ends.
    MouseConfig changed = mouseConfig();
    changed.set("report_rate", 2);
    const auto w = frame::configWrite(changed);
    // Written to the firmware behind the context's back, as another program's change would be. The
    // next check makes sure the context still has the old rate; if it already had 2, the wait at
    // the end would prove nothing.
    ASSERT_TRUE(mouse->firmware().handle(0, Bytes(w.begin(), w.end())));
    ASSERT_NE(context->mouseConfigInfo()->get("report_rate"), 2);
    {
        DeviceLock forced(key, runtime.path());
        // The attempt has to fail first, since the window holds the lock; only then does going
        // ahead mean changing the mouse without it. The end of the block destroys the object, and
        // the window learns of the change.
        ASSERT_FALSE(forced.tryLock());
        forced.goAheadWithout();
    }
    EXPECT_TRUE(test::waitUntil(
        [&] { return context->mouseConfigInfo() && context->mouseConfigInfo()->get("report_rate") == 2; },
        10s));
    // Fatal, because back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().title, "Another program changed the mouse's settings; they were read again.");
}

TEST_F(DetailScreen, CreateValidatesOnEveryChangeAndActivationWritesTheProfile) {
    plug(wiredIdentity());
    open(QStringLiteral("Orvik"));
    ASSERT_TRUE(connected());
    EXPECT_EQ(rowNames(), QStringList{"Onboard configuration"});

    sidebar->openCreate();
    sidebar->editCreate(QStringLiteral("a/b"));
    EXPECT_EQ(sidebar->state().value("create").toObject().value("error").toString(),
              profiles::kSpecialCharacters);
    // The field holds at most 20 characters: of the 25 typed, the counter shows 20/20.
    sidebar->editCreate(QString(25, QLatin1Char('x')));
    EXPECT_EQ(sidebar->state().value("create").toObject().value("count").toString(), "20/20");
    sidebar->editCreate(QStringLiteral("Game"));
    EXPECT_TRUE(sidebar->state().value("create").toObject().value("error").toString().isEmpty());
    sidebar->confirmCreate();
    EXPECT_FALSE(sidebar->state().value("create").toObject().value("open").toBool());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Configuration created successfully");
    EXPECT_EQ(notices[0].offset, 60);
    EXPECT_EQ(rowNames(), (QStringList{"Onboard configuration", "Game"}));

    // Give the new profile a configuration of its own, then activate it.
    MouseConfig config = context->profile().profiles()[1].defaultConfig();
    config.set("dpi1_value", 1350);
    context->profile().updateMouseConfig(1, config);
    sidebar->activate(1);
    // Loading is set within the activate() call itself, before the mouse has answered, and the row
    // is pending but not yet active.
    EXPECT_TRUE(sidebar->loading());
    EXPECT_TRUE(sidebar->state().value("loading").toBool());
    const QJsonArray loadingRows = sidebar->state().value("rows").toArray();
    EXPECT_TRUE(loadingRows[1].toObject().value("pending").toBool());
    EXPECT_FALSE(loadingRows[1].toObject().value("active").toBool()) << "active once the mouse took it";
    sidebar->activate(0); // ignored while loading
    EXPECT_TRUE(test::waitUntil([&] { return !sidebar->loading(); }));
    // Index 1 also shows that the second activate() was dropped and not queued; otherwise the
    // sidebar would have gone back to 0.
    EXPECT_EQ(context->profileIndex(), 1);
    EXPECT_TRUE(context->profile().profiles()[1].active());
    EXPECT_TRUE(test::waitUntil([&] { return mouseConfig().get("dpi1_value") == 1350; }));
    EXPECT_TRUE(sidebar->state().value("rows").toArray()[1].toObject().value("active").toBool());
}

// The sidebar names the device as its home card does; a profile the sleeping mouse did not take
// leaves the active one active, and says so.
TEST_F(DetailScreen, ASwitchTheMouseDidNotTakeLeavesTheActiveProfileAndSaysSo) {
    VirtualDeviceIdentity cobalt = wiredIdentity();
    cobalt.productName = QStringLiteral("Cobalt Pro");
    plug(cobalt);
    open(QStringLiteral("Cobalt Pro"));
    ASSERT_TRUE(connected());
    EXPECT_EQ(sidebar->state().value("title").toString(), "Cobalt Pro");
    sidebar->openCreate();
    sidebar->editCreate(QStringLiteral("Game"));
    sidebar->confirmCreate();
    // Drops the notice about the created profile, so that the count below covers the failed switch
    // alone.
    notices.clear();
    // Kept to show that the failed switch changes nothing in the stored profiles.
    const ProfileList stored = context->profile().profiles();

    mouse->setSilent(true);
    sidebar->activate(1);
    EXPECT_TRUE(test::waitUntil([&] { return !sidebar->loading(); }, 5s));
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_EQ(context->profile().profiles(), stored);
    EXPECT_TRUE(sidebar->state().value("rows").toArray()[0].toObject().value("active").toBool());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, "error");
    EXPECT_EQ(notices[0].title, "The mouse did not take the change");
    // The text names both profiles: the one that may be half loaded and the one that stays active.
    // The mouse can therefore hold a mixture until a later switch succeeds.
    EXPECT_EQ(notices[0].description,
              "Game may be loaded only in part; Onboard configuration stays the active "
              "profile until a profile is loaded whole");

    mouse->setSilent(false);
    // The same switch is asked for again: a failed one must not leave the sidebar or the profile
    // manager busy, or this call would be ignored.
    sidebar->activate(1);
    EXPECT_TRUE(test::waitUntil([&] { return context->profileIndex() == 1; }));
    EXPECT_FALSE(context->profile().switchUnderWay());
}

TEST_F(DetailScreen, AMalformedImportIsStoredButNeverWritten) {
    plug(wiredIdentity());
    open(QStringLiteral("Orvik"));
    ASSERT_TRUE(connected());
    // The file is sound JSON for the right product, but its key list and configuration are empty.
    // Import accepts it, and the profile is turned down when it is to be activated.
    dialogs.nextOpen =
        R"({"deviceModel":"Orvik","profileData":{"name":"Broken","mouseKeys":[],"defaultConfig":{}}})";
    sidebar->importProfile();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Import successful");
    // Taken before the configuration read that follows, so that read adds one to the count and the
    // barrier's query below adds the second, hence handled + 2. The last mouseConfig() call comes
    // after the comparison and is not counted in it.
    const int handled = mouse->firmware().commandsHandled();
    const MouseConfig before = mouseConfig();
    sidebar->activate(1);
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar->loading(); }));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].kind, "error");
    EXPECT_FALSE(sidebar->loading());
    EXPECT_EQ(context->profileIndex(), 0);
    // Sends a query over the same transport and waits for its reply, so a write queued by the
    // refused activation would have reached the mouse and shown up in the count.
    ASSERT_TRUE(test::mouseRoundTrip(rig.transport(), rig.addressOf(mouse->endpoint())));
    // Only this test's own read and the barrier's query.
    EXPECT_EQ(mouse->firmware().commandsHandled(), handled + 2);
    EXPECT_EQ(mouseConfig(), before);

    // Another product's file, and the same file again: refused, then "(1)".
    dialogs.nextOpen = profiles::exportFile(context->profile().profiles()[0], QStringLiteral("Orvik Pro"));
    sidebar->importProfile();
    EXPECT_EQ(notices.back().title, "Not applicable");
    // The name "Broken" is already taken by the first import, so the second gets a number instead
    // of replacing it.
    dialogs.nextOpen = R"({"deviceModel":"Orvik","profileData":{"name":"Broken"}})";
    sidebar->importProfile();
    EXPECT_EQ(rowNames().last(), "Broken(1)");
}

TEST_F(DetailScreen, DeleteRenameAndExport) {
    plug(wiredIdentity());
    open(QStringLiteral("Orvik"));
    ASSERT_TRUE(connected());
    for (const char* name : {"A", "B"}) {
        sidebar->openCreate();
        sidebar->editCreate(QString::fromLatin1(name));
        sidebar->confirmCreate();
    }
    // The built-in profile is 0, "A" is 1 and "B" is 2, so "B" becomes the active one.
    sidebar->activate(2);
    ASSERT_TRUE(test::waitUntil([&] { return !sidebar->loading(); }));
    ASSERT_EQ(context->profileIndex(), 2);

    // Deleting the active profile stops at the notice: the confirmation dialog does not open.
    sidebar->requestDelete(2);
    EXPECT_EQ(notices.back().title, "Can't delete in-use configuration schemes");
    EXPECT_FALSE(notices.back().closable);
    EXPECT_FALSE(sidebar->state().value("remove").toObject().value("open").toBool());
    sidebar->requestDelete(1);
    EXPECT_EQ(sidebar->state().value("remove").toObject().value("name").toString(), "A");
    // Removing index 1 moves "B" from 2 to 1, and the active index has to move with it or it would
    // point past the end of the list.
    sidebar->confirmDelete();
    EXPECT_EQ(notices.back().title, "Deleted");
    EXPECT_EQ(rowNames(), (QStringList{"Onboard configuration", "B"}));
    EXPECT_EQ(context->profileIndex(), 1); // still the active "B"

    sidebar->openRename(1);
    // This is the name the built-in profile is stored under, while its row reads "Onboard
    // configuration". The duplicate check therefore goes by stored names, not by the translated
    // ones on screen.
    sidebar->editRename(QStringLiteral("onboardConfig"));
    EXPECT_EQ(sidebar->state().value("rename").toObject().value("error").toString(), "IsHave");
    EXPECT_FALSE(sidebar->state().value("rename").toObject().value("canConfirm").toBool());
    // Rename accepts a slash, unlike the create dialog, which reports it as a special character.
    sidebar->editRename(QStringLiteral("x/y"));
    sidebar->confirmRename();
    EXPECT_EQ(notices.back().title, "Name modification successful");
    EXPECT_EQ(rowNames().last(), "x/y");

    sidebar->exportProfile(0);
    // The suggested file name is the translated one the user sees, while the file's content keeps
    // the stored name, so an exported file does not depend on the language.
    EXPECT_EQ(dialogs.savedName, "Onboard configuration.json");
    EXPECT_TRUE(dialogs.saved.startsWith(R"({"deviceModel":"Orvik","profileData":{"name":"onboardConfig")"));
}

} // namespace
