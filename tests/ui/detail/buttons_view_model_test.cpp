// The button assignment tab's view model against the firmware emulator, through the real registry,
// channel and command queue: what each picker tab stores, drops from outside, the left button, the
// restore of one button and of all, and the rules it takes from state.

#include "ui/detail/buttons_view_model.h"

#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "qt_print.h"
#include "state/button_rules.h"
#include "state/device_context.h"
#include "test_support.h"
#include "transport/hid_registry.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Slot bytes of the middle button at its default, in the order type, code1, code2, code3. Tests
// compare slot(2) with it after a restore, or to show that nothing was written.
const frame::Slot kMiddleDefault{0x20, 0x04, 0x00, 0x00};

// Joins an emulated mouse, the device context and the view model. A test acts on the view model
// and then checks four places: the state it publishes, the records in the context, the copy in the
// first profile, and the bytes held by the emulated firmware. Reports sent to the mouse and
// notices shown are collected on the way, so a test can also prove that something did not happen.
class ButtonsTab : public ::testing::Test {
protected:
    // Only the language starts here. Each test calls open() itself, because the product name has
    // to be chosen before the mouse is plugged in.
    void SetUp() override { language.start(); }

    // A mouse of that name, the page's context and the tab's view model, connected and read out.
    void open(const QString& productName = QStringLiteral("Orvik")) {
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = productName;
        // The view model is built on a reference to the context, so it has to go first, and both
        // go before the mouse is replaced. This matters when a test calls open() more than once;
        // on the first call both pointers are null and the resets do nothing.
        buttons.reset();
        context.reset();
        mouse = std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{}, rig.deviceDir());
        QString error;
        // A fatal assertion in a helper returns from the helper only, so after a failure here the
        // test body still runs on.
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
        // Records the bytes of each report the mouse receives. The endpoint is also the receiver
        // of the connection, so the connection ends with the mouse it belongs to.
        QObject::connect(&mouse->endpoint(), &DeviceEndpoint::outputReport, &mouse->endpoint(),
                         [this](std::uint8_t, const Bytes& data) { sent.push_back(data); });
        // The context gets its texts through this callback, which asks the language service at the
        // time of the call, so a later change of language applies to it too.
        context = std::make_unique<DeviceContext>(rig.transport(), storage,
                                                  [this](const QString& id) { return language.t(id); });
        buttons = std::make_unique<ButtonsViewModel>(*context, language);
        // Sorts notices for the tests: an "info" keeps its title only, another kind becomes "kind:
        // title / description". The duration and the close button are checked here, so these
        // expectations hold for each notice in each test of the fixture.
        QObject::connect(buttons.get(), &ViewModel::notice,
                         [this](const QString& kind, const QString& title, const QString& description, int ms,
                                bool closable, int) {
                             EXPECT_EQ(ms, 3000);
                             EXPECT_TRUE(closable);
                             if (kind == QLatin1String("info"))
                                 notices << title;
                             else
                                 errors << kind + QStringLiteral(": ") + title + QStringLiteral(" / ") +
                                               description;
                         });
        // Connecting also reads the mouse out, which sends reports of its own. They are cleared
        // afterwards so that the counts in the tests start from zero.
        ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s));
        sent.clear();
    }

    QJsonObject state() { return buttons->state(); }
    // Every write started has settled (and its notice is out).
    bool settled() {
        // Idle says that no write is under way, not that one succeeded: a refused or unanswered
        // change settles as well.
        return test::waitUntil([&] { return context->writes().idle(); });
    }
    // Reads a member two levels down. A member that is absent comes back as an undefined value,
    // which toBool() turns into false.
    QJsonValue part(const char* member, const char* inner) {
        return state().value(QLatin1String(member)).toObject().value(QLatin1String(inner));
    }
    // The key of the entry that shows `text` in a picker tab.
    QString entry(const QString& tab, const QString& text) {
        // The search is by the text shown, so it depends on the current language: "Mute" is found
        // under en_US and "Tắt tiếng" under vi_VN. The first match wins. Without a match the test
        // is marked as failed and an empty key is returned.
        for (const auto& t : state().value("picker").toObject().value("tabs").toArray()) {
            if (t.toObject().value("key").toString() != tab)
                continue;
            for (const auto& g : t.toObject().value("groups").toArray())
                for (const auto& e : g.toObject().value("entries").toArray())
                    if (e.toObject().value("text").toString() == text)
                        return e.toObject().value("key").toString();
        }
        ADD_FAILURE() << "no entry " << text.toStdString() << " in " << tab.toStdString();
        return {};
    }
    // Searches by the "index" member, not by position in the array, and gives an empty object for
    // a button that has no label.
    QJsonObject hotspot(int index) {
        for (const auto& h : state().value("hotspots").toArray())
            if (h.toObject().value("index").toInt() == index)
                return h.toObject();
        return {};
    }
    QString label(int index) { return hotspot(index).value("label").toString(); }
    KeyAssignment record(int index) { return context->mouseKeys().at(static_cast<std::size_t>(index)); }
    // The first profile's own copy of the record. An assignment has to reach both this and the
    // context's list, so tests compare the two.
    KeyAssignment profileRecord(int index) {
        return context->profile().profiles().at(0).mouseKeys().at(static_cast<std::size_t>(index));
    }
    // What the emulated firmware holds, independent of the records on the application's side.
    // Tests mostly poll it with waitUntil after a change.
    frame::Slot slot(int index) { return mouse->firmware().buttons().at(static_cast<std::size_t>(index)); }
    // Counts the button map writes since `sent` was last cleared. Frames shorter than two bytes
    // are skipped before the code byte is read.
    int buttonWrites() const {
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [](const Bytes& f) {
            return f.size() > 1 && f[frame::kCode] == frame::kButtonMapWrite;
        }));
    }
    // Every write before it has reached the mouse once this one has: the queue keeps their order.
    bool barrierWrite(int index, const frame::Slot& expected) {
        // Assigns Mute to the button and waits for its bytes, so `expected` has to be the Mute
        // slot {0x30, 0xE2, 0x00, 0x00}. It leaves traces a test must allow for: the button stays
        // selected, one more button write is counted, and a notice follows.
        buttons->selectButton(index);
        buttons->pick(entry(QStringLiteral("system"), language.t(QStringLiteral("mute"))));
        return test::waitUntil([&] { return slot(index) == expected; });
    }
    static QString payload(const ButtonAction& a) { return actionPayloadText(a); }

    // The order of these members matters, as they are destroyed in reverse: the view model goes
    // before the context it refers to, the context before the mouse, and the language service
    // before the storage it was given.
    test::VirtualHidRig rig;
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    std::unique_ptr<VirtualMouse> mouse;
    std::unique_ptr<DeviceContext> context;
    std::unique_ptr<ButtonsViewModel> buttons;
    std::vector<Bytes> sent;
    QStringList notices;
    QStringList errors;
};

// Runs one pick per row on the same button and follows it from the pending mark through the
// record, profile, notice and label to the bytes in the mouse.
TEST_F(ButtonsTab, EachPickerTabStoresItsNameRuleAndTheMouseHoldsIt) {
    open();
    const struct {
        const char* lang;
        const char* tab;
        const char* shown;   // the entry's text in that language
        // The tabs differ in what they store. Under vi_VN the System entry stores the translated
        // text "Tắt tiếng", while the "order" entry shown as "Vô hiệu hóa" stores the id
        // "forbidden". Key combinations and keyboard keys store the text as shown.
        const char* keyName; // what the record stores
        // For type 0x10 the key is in code2 and the modifier in code1: F5 is 0x00, 0x3E, and Ctrl
        // + C is 0x01, 0x06.
        frame::Slot bytes;
        const char* notice;
    } cases[] = {
        {"en_US", "system", "Mute", "Mute", {0x30, 0xE2, 0x00, 0x00}, "Have set：Mute"},
        {"vi_VN", "system", "Tắt tiếng", "Tắt tiếng", {0x30, 0xE2, 0x00, 0x00}, "Đã đặt：Tắt tiếng"},
        {"en_US", "keyboard", "F5", "F5", {0x10, 0x00, 0x3E, 0x00}, "Have set：F5"},
        {"vi_VN", "keyboard", "Num Enter", "Num Enter", {0x10, 0x00, 0x58, 0x00}, "Đã đặt：Num Enter"},
        {"en_US", "order", "Ctrl + C", "Ctrl + C", {0x10, 0x01, 0x06, 0x00}, "Have set：Ctrl + C"},
        {"vi_VN", "order", "Vô hiệu hóa", "forbidden", {0x20, 0x00, 0x00, 0x00}, "Đã đặt：Vô hiệu hóa"},
        {"en_US", "order", "DPI switch", "dpiSwitch", {0xF0, 0x01, 0x03, 0x00}, "Have set：DPI switch"},
    };
    // Selected once for all rows: the selection has to survive both the picks and the changes of
    // language.
    buttons->selectButton(2);
    EXPECT_EQ(state().value("selected").toInt(-1), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.tab + " " + c.shown);
        // Has to come before entry(), which looks for the text in the language now shown.
        language.changeLanguage(QString::fromLatin1(c.lang));
        notices.clear();
        buttons->pick(entry(QString::fromLatin1(c.tab), QString::fromUtf8(c.shown)));
        EXPECT_TRUE(hotspot(2).value("pending").toBool());
        EXPECT_TRUE(notices.isEmpty()) << "nothing is said before the mouse answered";
        ASSERT_TRUE(settled());
        EXPECT_FALSE(hotspot(2).value("pending").toBool());
        EXPECT_EQ(record(2).keyName(), c.keyName);
        // The record's codes are narrowed to bytes and put in slot order, so the record and the
        // firmware can be checked against the same expected value.
        EXPECT_EQ((frame::Slot{static_cast<std::uint8_t>(record(2).type()),
                               static_cast<std::uint8_t>(record(2).code1()),
                               static_cast<std::uint8_t>(record(2).code2()),
                               static_cast<std::uint8_t>(record(2).code3())}),
                  c.bytes);
        EXPECT_EQ(record(2).lang(), "105"); // the record keeps its default name
        EXPECT_EQ(profileRecord(2), record(2));
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)});
        EXPECT_EQ(label(2), QString::fromUtf8(c.shown));
        EXPECT_TRUE(test::waitUntil([&] { return slot(2) == c.bytes; }));
    }
    // Seven rows give seven writes: a pick sends one button write, and changing the language sends
    // none.
    EXPECT_EQ(buttonWrites(), static_cast<int>(std::size(cases)));
}

// Two assignments made in Vietnamese are read again in English. The System name was stored as text
// and stays "Tắt tiếng"; "forbidden" was stored as an id, is translated when the label is built,
// and so becomes "Disable".
TEST_F(ButtonsTab, ASystemNameKeepsTheLanguageItWasAssignedInTheOthersFollow) {
    open();
    language.changeLanguage(QStringLiteral("vi_VN"));
    buttons->selectButton(1);
    buttons->pick(entry(QStringLiteral("system"), QStringLiteral("Tắt tiếng")));
    buttons->selectButton(3);
    buttons->pick(entry(QStringLiteral("order"), QStringLiteral("Vô hiệu hóa")));
    ASSERT_TRUE(settled());
    language.changeLanguage(QStringLiteral("en_US"));
    EXPECT_EQ(label(1), QStringLiteral("Tắt tiếng"));
    EXPECT_EQ(label(3), QStringLiteral("Disable"));
    // The System tab's drag payloads follow the language too.
    const QString key = entry(QStringLiteral("system"), QStringLiteral("Mute"));
    // The System tab is the first one. The entry is found again by its key, and its payload has to
    // carry the name in the new language, because a drop stores the name it finds there.
    for (const auto& g : part("picker", "tabs").toArray()[0].toObject().value("groups").toArray())
        for (const auto& e : g.toObject().value("entries").toArray())
            if (e.toObject().value("key").toString() == key) {
                EXPECT_EQ(parseActionPayload(e.toObject().value("payload").toString().toStdString())->keyName,
                          "Mute");
            }
}

TEST_F(ButtonsTab, TheLeftButtonCanBeSelectedButRefusesClicksAndDrops) {
    open();
    buttons->selectButton(0);
    // The default of -1 keeps the left button's index 0 apart from "nothing selected", which is
    // null and would otherwise also read as 0.
    EXPECT_EQ(state().value("selected").toInt(-1), 0);
    EXPECT_TRUE(hotspot(0).value("selected").toBool());
    const KeyList before = context->mouseKeys();
    buttons->pick(entry(QStringLiteral("order"), QStringLiteral("Ctrl + C")));
    buttons->drop(0, payload({QStringLiteral("Ctrl + C"), 0x10, 0x01, 0x06, 0x00}));
    // One notice for the pick and one for the drop. Both are checked without waiting, so the
    // refusal is given at once and not after an exchange with the mouse.
    EXPECT_EQ(notices,
              (QStringList{"Left button modification not allowed", "Left button modification not allowed"}));
    EXPECT_EQ(context->mouseKeys(), before);
    EXPECT_EQ(context->profile().profiles().at(0).mouseKeys(), before);
    // That no write was sent can't be shown by waiting for one. Instead a later write to button 1
    // is followed to the mouse; a write for the left button would have arrived before it and
    // raised the count to 2.
    ASSERT_TRUE(barrierWrite(1, {0x30, 0xE2, 0x00, 0x00}));
    EXPECT_EQ(buttonWrites(), 1);
    EXPECT_EQ(slot(0), (frame::Slot{0x20, 0x01, 0x00, 0x00}));
}

TEST_F(ButtonsTab, DropsFromOutsideThatAreNoActionAreIgnored) {
    open();
    const KeyList before = context->mouseKeys();
    const std::string longName(300, 'x');
    // Most rows are one step away from a payload that would be accepted. JSON has the numbers in
    // decimal: type 16 is 0x10, and code1 256 is the first value that no longer fits a byte. The
    // last row lacks only its closing brace.
    const char* malformed[] = {
        "",
        "Ctrl + C",
        "[]",
        "null",
        "{}",
        R"({"keyName":"A","type":16,"code1":0,"code2":4})",             // a code missing
        R"({"type":16,"code1":0,"code2":4,"code3":0})",                 // no name
        R"({"keyName":7,"type":16,"code1":0,"code2":4,"code3":0})",     // a name that is no text
        R"({"keyName":"","type":16,"code1":0,"code2":4,"code3":0})",    // an empty name
        R"({"keyName":"A","type":"16","code1":0,"code2":4,"code3":0})", // a number as text
        R"({"keyName":"A","type":16,"code1":256,"code2":4,"code3":0})",
        R"({"keyName":"A","type":16,"code1":-1,"code2":4,"code3":0})",
        R"({"keyName":"A","type":16,"code1":0,"code2":4.5,"code3":0})",
        R"({"keyName":"A","type":16,"code1":0,"code2":true,"code3":0})",
        R"({"keyName":"A","type":0,"code1":0,"code2":0,"code3":0})", // empty types
        R"({"keyName":"A","type":255,"code1":0,"code2":0,"code3":0})",
        R"({"keyName":"A","type":66,"code1":0,"code2":0,"code3":0})",            // no such type
        R"({"keyName":"A","type":16,"code1":0,"code2":4,"code3":0,"x":[[[]]]})", // nested deeper than a
                                                                                 // payload
        R"({"keyName":"A","type":16,"code1":0,"code2":4,"code3":0)",
    };
    for (const char* data : malformed) {
        SCOPED_TRACE(data);
        buttons->drop(2, QString::fromUtf8(data));
        // Compared after each drop, so that the trace names the payload that got through.
        EXPECT_EQ(context->mouseKeys(), before);
    }
    // Well formed and with valid codes; the name of 300 characters is the only reason to refuse
    // it.
    buttons->drop(2, QString::fromStdString(R"({"keyName":")" + longName +
                                            R"(","type":16,"code1":0,"code2":4,"code3":0})"));
    buttons->drop(5,
                  payload({QStringLiteral("Mute"), 0x30, 0xE2, 0x00, 0x00})); // the DPI button has no label
    EXPECT_EQ(context->mouseKeys(), before);
    // These drops are ignored in silence, unlike a drop on the left button, which is answered with
    // a notice.
    EXPECT_TRUE(notices.isEmpty());

    // Members beyond the five are no reason to refuse, and the drop goes to the label it fell on.
    buttons->selectButton(1);
    // Button 1 is selected but the drop names button 3, and button 3 has to change. The decimals
    // 48 and 226 are 0x30 and 0xE2, the bytes of Mute.
    buttons->drop(
        3, QStringLiteral(R"({"keyName":"mute","type":48,"code1":226,"code2":0,"code3":0,"extra":1})"));
    ASSERT_TRUE(settled());
    // The record keeps the name as it came in the payload, "mute"; only the label and the notice
    // show the translation "Mute".
    EXPECT_EQ(record(3).keyName(), "mute");
    EXPECT_EQ(label(3), "Mute");
    EXPECT_EQ(notices, QStringList{"Have set：Mute"}); // translated, as it is no macro
    EXPECT_TRUE(test::waitUntil([&] { return slot(3) == frame::Slot{0x30, 0xE2, 0x00, 0x00}; }));
    // Also covers the malformed drops above: the queue keeps its order, so a write from one of
    // them would have been counted by now.
    EXPECT_EQ(buttonWrites(), 1);

    // A macro's name is its own: "copy" stays "copy".
    notices.clear();
    // Type 0x70 marks a macro. The name is chosen because "copy" is a catalogue id as well and
    // would turn into "Copy" if it were translated.
    buttons->drop(4, payload({QStringLiteral("copy"), 0x70, 0x00, 0x00, 0x02}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(notices, QStringList{"Have set：copy"});
    EXPECT_EQ(label(4), "copy");
    EXPECT_TRUE(test::waitUntil([&] { return slot(4) == frame::Slot{0x70, 0x00, 0x00, 0x02}; }));
}

// Sets records directly in the context, with no write to the mouse, to test the label rule alone.
// Buttons 1 and 2 have the same name and differ in type: under 0x70 "copy" stays, under 0x10 it
// becomes "Copy". A name that is no catalogue id is shown unchanged.
TEST_F(ButtonsTab, LabelsTranslateCatalogueIdsButNotMacroNames) {
    open();
    KeyList keys = context->mouseKeys();
    keys[1] = KeyAssignment::make(1, 1, "copy", "104", 0x70, 0, 0, 0);
    keys[2] = KeyAssignment::make(2, 2, "copy", "105", 0x10, 0x01, 0x06, 0);
    keys[3] = KeyAssignment::make(3, 3, "Ctrl + C", "107", 0x10, 0x01, 0x06, 0);
    keys[4] = KeyAssignment::make(4, 4, "no such id", "106", 0x10, 0x00, 0x04, 0);
    context->setMouseKeys(keys);
    EXPECT_EQ(label(0), "Left Button");
    EXPECT_EQ(label(1), "copy");
    EXPECT_EQ(label(2), "Copy");
    EXPECT_EQ(label(3), "Ctrl + C");
    EXPECT_EQ(label(4), "no such id");
    // The hotspot's name puts the button's own name before the label, so it still tells which
    // button it is after a new assignment.
    EXPECT_EQ(hotspot(1).value("name").toString(), "Right Click: copy");
}

TEST_F(ButtonsTab, TheOrvikShowsFiveLabelsFromItsLayoutAndNoneForTheDpiButton) {
    open();
    EXPECT_TRUE(state().value("visible").toBool());
    EXPECT_TRUE(state().value("selected").isNull());
    EXPECT_EQ(state().value("box").toString(), "brisa_mouse_box");
    EXPECT_EQ(state().value("picture").toString(), "../products/mouse_075.png");
    QList<int> indexes;
    for (const auto& h : state().value("hotspots").toArray()) {
        indexes << h.toObject().value("index").toInt();
        EXPECT_TRUE(h.toObject().value("box").toBool());
        EXPECT_TRUE(h.toObject().value("atDefault").toBool());
    }
    // The mouse has a sixth button, index 5 for DPI, but no hotspot may appear for it.
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3, 4}));
    const QJsonObject left = hotspot(0);
    EXPECT_TRUE(left.value("keyLeft").isNull());
    EXPECT_EQ(left.value("keyRight").toDouble(), 295);
    EXPECT_EQ(left.value("keyTop").toDouble(), 12);
    EXPECT_EQ(left["line1"]["left"].toDouble(), -43);
    EXPECT_EQ(left["line2"]["rotate"].toDouble(), 26);
    EXPECT_EQ(left["dot"]["left"].toDouble(), 68);
    EXPECT_EQ(hotspot(1).value("keyLeft").toDouble(), 290);
    EXPECT_TRUE(hotspot(1).value("keyRight").isNull());

    // Neither index has a label, so both calls have to leave the selection empty.
    buttons->selectButton(5);
    buttons->selectButton(-1);
    EXPECT_TRUE(state().value("selected").isNull());
    buttons->selectButton(4);
    EXPECT_EQ(state().value("selected").toInt(-1), 4);
    // The selection is kept in the context too, not only in the published state.
    EXPECT_EQ(context->selKeyIndex(), 4);

    const QJsonArray tabs = part("picker", "tabs").toArray();
    QStringList captions, groups;
    for (const auto& t : tabs)
        captions << t.toObject().value("label").toString();
    EXPECT_EQ(captions, (QStringList{"System", "Keyboard", "Instruction", "Macro"}));
    for (const auto& g : tabs[2].toObject().value("groups").toArray())
        groups << g.toObject().value("name").toString();
    EXPECT_EQ(groups, (QStringList{"Edit", "Navigation", "Windows", "Efficiency", "Others", "DPI"}));
    EXPECT_EQ(tabs[1]["groups"][0]["entries"].toArray().size(), 102);
    EXPECT_EQ(tabs[2]["groups"][0]["entries"][4]["desc"].toString(), "Copy");
    EXPECT_TRUE(tabs[3]["groups"].toArray().isEmpty());

    // One picker tab is shown, System at first; an unknown key leaves it.
    const auto shownTabs = [&] {
        // Collects each tab marked as selected, so a comparison with a list of one also proves
        // that no second tab is marked.
        QStringList shown;
        for (const auto& t : part("picker", "tabs").toArray())
            if (t.toObject().value("selected").toBool())
                shown << t.toObject().value("key").toString();
        return shown;
    };
    EXPECT_EQ(shownTabs(), QStringList{"system"});
    buttons->selectPickerTab(QStringLiteral("order"));
    EXPECT_TRUE(test::waitUntil([&] { return shownTabs() == QStringList{"order"}; }));
    buttons->selectPickerTab(QStringLiteral("nonsense"));
    buttons->selectPickerTab(QStringLiteral("macro"));
    EXPECT_TRUE(test::waitUntil([&] { return shownTabs() == QStringList{"macro"}; }));
    EXPECT_EQ(part("picker", "tabsLabel").toString(), "Kinds of action");
}

// Box and variant are decided separately: "Dace" alone gives the ten-button variant with the
// ordinary box. Where a name fits more than one box, Cobalt goes before Lumo and Lumo before Brisa
// Mk2. The match is case-sensitive, so "dace" changes nothing.
TEST_F(ButtonsTab, ThePictureBoxAndTheVariantFollowTheDeviceName) {
    const struct {
        const char* name;
        const char* box;
        bool ten;
    } cases[] = {
        {"Orvik", "brisa_mouse_box", false},         {"Orvik Cobalt Lumo", "cobalt_mouse_box", false},
        {"Lumo Brisa Mk2", "Lumo_mouse_box", false}, {"Brisa Mk2 Dace", "brisa_mk2_mouse_box", true},
        {"Brisa Mk3", "brisa_mouse_box", false},     {"Dace", "brisa_mouse_box", true},
        {"dace", "brisa_mouse_box", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row unplugs the previous setup and connects a new mouse, because the name is part
        // of the device's identity.
        open(QString::fromLatin1(c.name));
        EXPECT_EQ(state().value("box").toString(), c.box);
        // The product's slot 5 (DPI loop) is no default of the ten-button table.
        EXPECT_EQ(part("resetAll", "enabled").toBool(), c.ten);
    }
}

// Checks single records against both tables without a device. A code the table leaves open may
// have any value: button 0 matches with code2 7 and code3 9, while button 6 of the ten needs code2
// 0x01 and button 7 needs 0xFF. An index outside a table, such as -1, 10, or 6 in the six-button
// table, is never at default.
TEST(ButtonDefaults, BothTablesComparedOnlyOnTheCodesTheyName) {
    const struct {
        int index;
        std::array<int, 4> bytes;
        bool six, ten;
    } cases[] = {
        {0, {0x20, 0x01, 0x00, 0x00}, true, true},
        {0, {0x20, 0x01, 0x07, 0x09}, true, true}, // code2 and code3 are not named
        {0, {0x20, 0x02, 0x00, 0x00}, false, false},
        {0, {0x10, 0x01, 0x00, 0x00}, false, false},
        {1, {0x20, 0x02, 0x00, 0x00}, true, true},
        {2, {0x20, 0x04, 0x00, 0x00}, true, true},
        {3, {0x20, 0x08, 0x00, 0x00}, true, true},
        {3, {0x20, 0x10, 0x00, 0x00}, false, false},
        {4, {0x20, 0x10, 0x00, 0x00}, true, true},
        {5, {0x21, 0x55, 0x00, 0x00}, true, false},
        {5, {0x21, 0x55, 0x01, 0x00}, true, false},
        {5, {0xF0, 0x01, 0x01, 0x00}, false, true},
        {5, {0xF0, 0x01, 0x02, 0x00}, false, false},
        {6, {0x21, 0x38, 0x01, 0x00}, false, true},
        {6, {0x21, 0x38, 0xFF, 0x00}, false, false},
        {6, {0x21, 0xAA, 0x00, 0x00}, false, false}, // the built-in profile's slot 6
        {7, {0x21, 0x38, 0xFF, 0x00}, false, true},
        {7, {0x21, 0x38, 0x01, 0x00}, false, false},
        {8, {0xF0, 0x01, 0x02, 0x00}, false, true},
        {8, {0xF0, 0x01, 0x01, 0x00}, false, false},
        {9, {0x21, 0x61, 0x00, 0x00}, false, true},
        {9, {0x21, 0x61, 0x05, 0x00}, false, true},
        {10, {0x21, 0x61, 0x00, 0x00}, false, false},
        {-1, {0x20, 0x01, 0x00, 0x00}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " type " << c.bytes[0] << " code1 "
                                        << c.bytes[1] << " code2 " << c.bytes[2]);
        // Each record has the same name "x", so the result can depend only on the index and the
        // codes.
        const KeyAssignment key =
            KeyAssignment::make(c.index, c.index, "x", "x", c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
        EXPECT_EQ(isDefaultButton(ButtonVariant::Six, key), c.six);
        EXPECT_EQ(isDefaultButton(ButtonVariant::Ten, key), c.ten);
    }
    // "Dace" counts anywhere in the name, but only in this spelling.
    EXPECT_EQ(buttonVariant(QStringLiteral("Orvik Dace 2")), ButtonVariant::Ten);
    EXPECT_EQ(buttonVariant(QStringLiteral("Orvik DACE")), ButtonVariant::Six);
}

TEST_F(ButtonsTab, TheHoverMenuRestoresOneButtonThatIsNotAtItsDefault) {
    open();
    buttons->selectButton(3);
    buttons->pick(entry(QStringLiteral("order"), QStringLiteral("Alt + Tab")));
    ASSERT_TRUE(test::waitUntil([&] { return slot(3) == frame::Slot{0x10, 0x04, 0x2B, 0x00}; }));
    EXPECT_FALSE(hotspot(3).value("atDefault").toBool());

    buttons->restoreButton(3);
    // The selection is dropped at once, before the mouse has answered the restore.
    EXPECT_TRUE(state().value("selected").isNull());
    EXPECT_TRUE(test::waitUntil([&] { return slot(3) == frame::Slot{0x20, 0x08, 0x00, 0x00}; }));
    ASSERT_TRUE(settled());
    // The default's name comes back with its bytes, as an id that the label translates to
    // "Backward".
    EXPECT_EQ(record(3).keyName(), "backward");
    EXPECT_EQ(profileRecord(3), record(3));
    EXPECT_TRUE(hotspot(3).value("atDefault").toBool());
    EXPECT_EQ(label(3), "Backward");

    // A button at its default has no menu: nothing happens, the selection stays.
    const int writes = buttonWrites();
    buttons->selectButton(2);
    buttons->restoreButton(2);
    EXPECT_EQ(state().value("selected").toInt(-1), 2);
    ASSERT_TRUE(barrierWrite(1, {0x30, 0xE2, 0x00, 0x00}));
    EXPECT_EQ(buttonWrites(), writes + 1);
    EXPECT_EQ(slot(2), kMiddleDefault);
}

TEST_F(ButtonsTab, ResetToDefaultAsksFirstAndWritesTheResetMap) {
    open();
    EXPECT_FALSE(part("resetAll", "enabled").toBool());
    buttons->requestResetAll(); // disabled: no confirmation
    EXPECT_FALSE(part("confirm", "open").toBool());

    // Gives button 2 an action that is not its default, which enables the reset. It also selects
    // button 2, and the check after confirmResetAll() relies on that.
    ASSERT_TRUE(barrierWrite(2, {0x30, 0xE2, 0x00, 0x00}));
    EXPECT_TRUE(part("resetAll", "enabled").toBool());
    buttons->requestResetAll();
    const QJsonObject confirm = state().value("confirm").toObject();
    EXPECT_TRUE(confirm.value("open").toBool());
    EXPECT_EQ(confirm.value("title").toString(), "Prompt");
    EXPECT_EQ(confirm.value("reset").toString(), "Reset");
    EXPECT_EQ(confirm.value("cancel").toString(), "Cancel");
    EXPECT_EQ(confirm.value("icon").toString(), "../svgs/icon_error.svg");
    buttons->cancelResetAll();
    EXPECT_FALSE(part("confirm", "open").toBool());
    // A confirmed reset clears the selection, so the selection still being 2 shows that this call
    // did nothing.
    buttons->confirmResetAll(); // closed: nothing to confirm
    EXPECT_EQ(state().value("selected").toInt(-1), 2);

    sent.clear();
    buttons->requestResetAll();
    buttons->confirmResetAll();
    // Closing the prompt, clearing the selection and marking the reset as pending all happen
    // before the mouse answers.
    EXPECT_FALSE(part("confirm", "open").toBool());
    EXPECT_TRUE(state().value("selected").isNull());
    EXPECT_TRUE(part("resetAll", "pending").toBool());
    ASSERT_TRUE(test::waitUntil([&] { return slot(2) == kMiddleDefault; }));
    ASSERT_TRUE(settled());
    // The whole map is restored by one reset command, not by a write per button, and the frame has
    // to match byte for byte.
    ASSERT_EQ(sent.size(), 1u);
    const frame::Frame reset = frame::buttonMapReset();
    EXPECT_EQ(sent[0], Bytes(reset.begin(), reset.end()));
    EXPECT_FALSE(part("resetAll", "enabled").toBool());
    EXPECT_EQ(profileRecord(2).keyName(), "middleButton");
}

TEST_F(ButtonsTab, WithoutAMouseNothingChanges) {
    open();
    const KeyList before = context->mouseKeys();
    // The context and its records stay after the disconnect, so the view model still accepts the
    // calls and has to drop the assignment itself.
    context->disconnectMouse();
    buttons->selectButton(2);
    buttons->pick(entry(QStringLiteral("order"), QStringLiteral("Ctrl + C")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(context->mouseKeys(), before);
    EXPECT_EQ(context->profile().profiles().at(0).mouseKeys(), before);
    EXPECT_TRUE(notices.isEmpty());
    // Connecting again reads the mouse out: anything written would have come before.
    ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s));
    // `sent` was not cleared before connecting again, so this covers the time without a connection
    // as well.
    EXPECT_EQ(buttonWrites(), 0);
    EXPECT_EQ(slot(2), kMiddleDefault);
}

// G on Forward, then H while the mouse sleeps: the label stays G, the profile too, and the notice
// says so. A second pick for the pending button is ignored.
TEST_F(ButtonsTab, AButtonTheMouseDidNotTakeKeepsItsActionAndSaysWhichItIs) {
    open();
    buttons->selectButton(4);
    buttons->pick(entry(QStringLiteral("keyboard"), QStringLiteral("G")));
    ASSERT_TRUE(settled());
    ASSERT_EQ(label(4), "G");
    const KeyList before = context->mouseKeys();
    sent.clear();
    // The mouse still receives reports, which `sent` records, but it no longer answers them.
    mouse->setSilent(true);
    buttons->pick(entry(QStringLiteral("keyboard"), QStringLiteral("H")));
    buttons->pick(entry(QStringLiteral("keyboard"), QStringLiteral("J")));
    EXPECT_TRUE(hotspot(4).value("pending").toBool());
    // The label changes only once the mouse has taken the action, so it shows G while H is
    // pending.
    EXPECT_EQ(label(4), "G");
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }, 5s));
    ASSERT_TRUE(settled());
    // "As last read" is added because the read-back got no answer either, so G is only the last
    // known action.
    EXPECT_EQ(errors, QStringList{"error: The mouse did not take the change / The mouse does not answer; "
                                  "Forward shows G, as last read"});
    // H was sent once and not repeated, and J was not sent at all.
    EXPECT_EQ(buttonWrites(), 1);
    EXPECT_EQ(label(4), "G");
    EXPECT_FALSE(hotspot(4).value("pending").toBool());
    EXPECT_EQ(context->mouseKeys(), before);
    EXPECT_EQ(context->profile().profiles().at(0).mouseKeys(), before);
    EXPECT_EQ(notices, QStringList{"Have set：G"});

    // Awake for the read-back only: it shows what the mouse holds, which the notice names.
    errors.clear();
    // Receiver of the connection below, which ends with this object at the end of the test. The
    // write of H is the report that wakes the mouse; it goes unanswered itself, but the read-back
    // after it gets an answer.
    QObject wake;
    QObject::connect(&mouse->endpoint(), &DeviceEndpoint::outputReport, &wake,
                     [this](std::uint8_t, const Bytes&) { mouse->setSilent(false); });
    buttons->pick(entry(QStringLiteral("keyboard"), QStringLiteral("H")));
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }, 5s));
    // Here the mouse itself confirmed G, so the text says "is still" and leaves out "as last
    // read".
    EXPECT_EQ(errors, QStringList{"error: The mouse did not take the change / Forward is still G"});
}

TEST_F(ButtonsTab, TheLastClickedEntryOfEachTabStaysHighlighted) {
    open();
    buttons->selectButton(2);
    const QString first = entry(QStringLiteral("system"), QStringLiteral("Mute"));
    const QString second = entry(QStringLiteral("system"), QStringLiteral("Copy"));
    const QString other = entry(QStringLiteral("keyboard"), QStringLiteral("A"));
    buttons->pick(first);
    // Each pick has to settle before the next, as a pick for a button that is still pending is
    // ignored.
    ASSERT_TRUE(settled());
    buttons->pick(second);
    ASSERT_TRUE(settled());
    buttons->pick(other);
    ASSERT_TRUE(settled());
    QStringList highlighted;
    for (const auto& t : part("picker", "tabs").toArray())
        for (const auto& g : t.toObject().value("groups").toArray())
            for (const auto& e : g.toObject().value("entries").toArray())
                if (e.toObject().value("highlighted").toBool())
                    highlighted << e.toObject().value("key").toString();
    // Mute lost its highlight to Copy in the same tab, while the pick in the Keyboard tab left
    // Copy highlighted. The order is that of the tabs.
    EXPECT_EQ(highlighted, (QStringList{second, other}));
    // Keys that belong to no entry, the second of them in a Macro tab that has no groups here.
    // They are ignored and button 2 keeps "A".
    buttons->pick(QStringLiteral("system-9-0"));
    buttons->pick(QStringLiteral("macro-0-0"));
    buttons->pick(QStringLiteral("nonsense"));
    EXPECT_EQ(record(2).keyName(), "A");
}

} // namespace
