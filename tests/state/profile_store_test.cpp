/*
 * Checks how ProfileStore keeps three things in step: the profile list in memory, its JSON text in
 * storage and the `profilesChanged` signal. `initProfiles` has to come first, since it picks the
 * storage key from the product name and reads the stored text, falling back to the built-in
 * profile. Later changes edit the list and write it back as a whole under that key. Tests either
 * put text into storage before that call, or use `load` to set a list and reset the counters, so
 * that writes and signals counted afterwards belong to the step under test.
 */
#include "state/profile_store.h"
#include "state/stored_list.h"

#include "log_capture.h"
#include "recording_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik {
namespace {

using test::LogCapture;
using test::RecordingStore;

const QString kProduct = QStringLiteral("Orvik M1 Pro");
// Written out rather than built with `storageKey`, so the tests fix the key's exact text. With a
// different key, lists already stored would no longer be found.
const QString kKey = QStringLiteral("vk_mouse_profiles_Orvik M1 Pro");

// Compared as text, not as parsed JSON, so member order, number format and the absence of spaces
// all count.
const char* const kBuiltinText =
    R"([{"name":"onboardConfig","active":true,"mouseKeys":[)"
    R"({"index":0,"keyValue":0,"keyName":"leftButton","lang":"102","type":32,"code1":1,"code2":0,"code3":0},)"
    R"({"index":1,"keyValue":1,"keyName":"rightButton","lang":"104","type":32,"code1":2,"code2":0,"code3":0},)"
    R"({"index":2,"keyValue":2,"keyName":"middleButton","lang":"105","type":32,"code1":4,"code2":0,"code3":0},)"
    R"({"index":3,"keyValue":3,"keyName":"backward","lang":"107","type":32,"code1":8,"code2":0,"code3":0},)"
    R"({"index":4,"keyValue":4,"keyName":"forward","lang":"106","type":32,"code1":16,"code2":0,"code3":0},)"
    R"({"index":5,"keyValue":5,"keyName":"110_dpi","lang":"110_dpi","type":33,"code1":85,"code2":0,"code3":0},)"
    R"({"index":6,"keyValue":6,"keyName":"108","lang":"108","type":33,"code1":170,"code2":0,"code3":0},)"
    R"({"index":7,"keyValue":7,"keyName":"109","lang":"109","type":33,"code1":170,"code2":0,"code3":0},)"
    R"({"index":8,"keyValue":8,"keyName":"111_dpisubtract","lang":"111_dpisubtract","type":33,"code1":170,"code2":0,"code3":0},)"
    R"({"index":9,"keyValue":9,"keyName":"fireKey","lang":"fireKey","type":33,"code1":97,"code2":0,"code3":0}],)"
    R"("defaultConfig":{"report_rate":3,"dpi_index":2,"dpi_flag":6,"dpi_count":6,"dpi1_value":800,)"
    R"("dpi2_value":1600,"dpi3_value":2400,"dpi4_value":3200,"dpi5_value":5000,"dpi6_value":12000,)"
    R"("scroll_flag":0,"lod_value":1,"sensor_flag":53,"key_respond":8,"sleep_light":10,"highspeed_mode":0,)"
    R"("wakeup_flag":1,"move_light_flag":1}}])";

// Members in an unusual order, members the program does not know, absent members, non-ASCII
// text and integers written as text: all of it must come back as it was.
const char* const kForeignText =
    R"([{"active":false,"name":"Büro 办公","extra":{"nested":[1,"two",null]},"mouseKeys":[)"
    R"({"code3":0,"code2":0,"code1":1,"type":32,"keyName":"leftButton","index":0,"note":"x"}],)"
    R"("defaultConfig":{"dpi1_value":"400","light_mode":2,"future_member":true}},)"
    R"({"name":"Game","active":true,"mouseKeys":[],"defaultConfig":{}},)"
    R"({"name":"😀","mouseKeys":[],"defaultConfig":{"report_rate":1}}])";

// A record whose unknown member nests `depth` levels below the list and the record.
std::string deepRecordList(int depth) {
    const auto n = static_cast<std::size_t>(depth);
    // The list and the record add two levels of their own. A depth of 2 gives
    // `[{"name":"deep","x":[[]]}]`, four levels in all.
    return R"([{"name":"deep","x":)" + std::string(n, '[') + std::string(n, ']') + "}]";
}

// Returns the flags of the whole list, so a comparison also catches a second active profile or
// none.
std::vector<bool> activeFlags(const ProfileList& list) {
    std::vector<bool> out;
    for (const auto& p : list)
        out.push_back(p.active());
    return out;
}

std::vector<std::string> names(const ProfileList& list) {
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p.name());
    return out;
}

// The profiles differ from the built-in one only in name and active flag. An `active` of -1
// matches no index and gives a list in which none is active.
ProfileList namedProfiles(const std::vector<std::string>& profileNames, int active) {
    ProfileList out;
    const Profile base = builtinDefaultProfiles()[0];
    for (std::size_t i = 0; i < profileNames.size(); ++i) {
        Profile p = base;
        p.setName(profileNames[i]);
        p.setActive(static_cast<int>(i) == active);
        out.push_back(p);
    }
    return out;
}

class ProfileStoreTest : public ::testing::Test {
protected:
    RecordingStore storage;
    ProfileStore store{storage};
    int changes = 0;
    void SetUp() override {
        // The lambda runs directly inside the emitting call, so the count is up to date as soon as
        // a store method returns. Its `this` stays valid because the store belongs to the same
        // fixture.
        QObject::connect(&store, &ProfileStore::profilesChanged, [this] { ++changes; });
    }
    void load(const ProfileList& list) {
        // Sets the key that `setProfiles` then writes under. Both calls may write and signal,
        // which is why the counters are reset only after them.
        store.initProfiles(kProduct);
        store.setProfiles(list);
        storage.writes = 0;
        changes = 0;
    }
};

TEST_F(ProfileStoreTest, NothingStoredGivesTheBuiltinProfileAndStoresIt) {
    store.initProfiles(kProduct);
    ASSERT_EQ(store.profiles().size(), 1u);
    const Profile p = store.profiles()[0];
    EXPECT_EQ(p.name(), "onboardConfig");
    EXPECT_TRUE(p.active());
    EXPECT_EQ(p.mouseKeys().size(), 10u);
    EXPECT_FALSE(p.defaultConfig().has("light_mode"));
    EXPECT_EQ(p.defaultConfig().json().size(), 18u);
    EXPECT_EQ(storage.text(kKey), QString::fromUtf8(kBuiltinText));
    EXPECT_EQ(storage.keys(), QStringList{kKey});
    // Falling back to the built-in profile and storing it still counts as a single change for
    // listeners.
    EXPECT_EQ(changes, 1);
}

TEST_F(ProfileStoreTest, ProductNameGoesIntoTheKeyUnchanged) {
    store.initProfiles(QStringLiteral("USB DONGLE"));
    EXPECT_TRUE(storage.getItem(QStringLiteral("vk_mouse_profiles_USB DONGLE")).has_value());
    // A second call switches the store to another product. The rename that follows must reach only
    // the new key and leave the first product's text as it was.
    store.initProfiles(QStringLiteral("Orvik X"));
    store.renameProfile(0, "after switch");
    EXPECT_TRUE(storage.text(QStringLiteral("vk_mouse_profiles_Orvik X")).contains("after switch"));
    EXPECT_FALSE(storage.text(QStringLiteral("vk_mouse_profiles_USB DONGLE")).contains("after switch"));
}

TEST_F(ProfileStoreTest, StoredListIsTakenOverAndWrittenBackByteIdentical) {
    storage.setItem(kKey, QString::fromUtf8(kForeignText));
    store.initProfiles(kProduct);
    // Loading must not reorder members, drop unknown ones or turn text into numbers, even though
    // the list passes through the store's own types.
    EXPECT_EQ(storage.text(kKey), QString::fromUtf8(kForeignText));
    ASSERT_EQ(store.profiles().size(), 3u);
    EXPECT_EQ(store.profiles()[0].name(), "Büro 办公");
    // The stored value is the text "400". Reading converts it, while the stored form stays text,
    // as the comparisons below confirm.
    EXPECT_EQ(store.profiles()[0].defaultConfig().get("dpi1_value"), 400);

    // A change touches only what it changes.
    store.renameProfile(1, "Spiel");
    // The expected text is made by editing the original string, so a difference anywhere else in
    // the list fails the test too.
    QString expected = QString::fromUtf8(kForeignText);
    expected.replace(QStringLiteral(R"("name":"Game")"), QStringLiteral(R"("name":"Spiel")"));
    EXPECT_EQ(storage.text(kKey), expected);
    store.activeProfile(0);
    expected.replace(QStringLiteral(R"([{"active":false)"), QStringLiteral(R"([{"active":true)"));
    expected.replace(QStringLiteral(R"("name":"Spiel","active":true)"),
                     QStringLiteral(R"("name":"Spiel","active":false)"));
    // The third profile had no "active" member; making another active adds it as false at the end.
    expected.replace(QStringLiteral(R"("defaultConfig":{"report_rate":1}})"),
                     QStringLiteral(R"("defaultConfig":{"report_rate":1},"active":false})"));
    EXPECT_EQ(storage.text(kKey), expected);
}

// What reads as nothing stored (JavaScript-false values) and unreadable text (stored_list_test
// has every kind) both give the built-in profile, which is stored; unreadable text is kept aside
// first, so it does not stop the read-out for good.
TEST_F(ProfileStoreTest, NothingReadableStoredGivesTheBuiltinProfile) {
    // `unreadable` separates text that holds something the store cannot use, which must be kept
    // and reported, from values that simply mean nothing was stored.
    const struct {
        std::string text;
        bool unreadable;
    } cases[] = {
        {"null", false},
        {"false", false},
        {"0", false},
        {"\"\"", false},
        {R"([{"name":"cut off","active":tr)", true},
        {"[1,2]", true},
        {deepRecordList(100000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // Each case gets its own storage, so a copy kept aside by one case cannot appear among the
        // keys of the next.
        RecordingStore s;
        s.setItem(kKey, QString::fromStdString(c.text));
        ProfileStore p(s);
        // Has to exist before `initProfiles`, because the warning is logged during that call.
        LogCapture log;
        p.initProfiles(kProduct);
        EXPECT_EQ(names(p.profiles()), std::vector<std::string>{"onboardConfig"});
        EXPECT_EQ(s.text(kKey), QString::fromUtf8(kBuiltinText));
        if (c.unreadable) {
            // The original text survives under the prefixed key, although the normal key now holds
            // the built-in list.
            EXPECT_EQ(s.text(QLatin1String(kUnreadablePrefix) + kKey), QString::fromStdString(c.text));
            EXPECT_EQ(log.warnings().size(), 1);
        } else {
            // No extra key and no warning: there was nothing worth keeping.
            EXPECT_EQ(s.keys(), QStringList{kKey});
            EXPECT_TRUE(log.warnings().isEmpty());
        }
    }
}

// Unknown members survive a round trip; a list at the nesting limit is taken and kept as it was.
TEST_F(ProfileStoreTest, AListAtTheNestingLimitIsTaken) {
    // 62 nested arrays plus the list and the record make 64 levels, which is still accepted.
    const QString atTheLimit = QString::fromStdString(deepRecordList(62));
    storage.setItem(kKey, atTheLimit);
    store.initProfiles(kProduct);
    EXPECT_EQ(names(store.profiles()), std::vector<std::string>{"deep"});
    EXPECT_EQ(storage.text(kKey), atTheLimit);
}

// Every later step indexes into the list: an empty one is nothing usable, like a stored null.
TEST_F(ProfileStoreTest, StoredEmptyArrayGivesTheBuiltinProfile) {
    storage.setItem(kKey, "[]");
    LogCapture log;
    store.initProfiles(kProduct);
    EXPECT_EQ(names(store.profiles()), std::vector<std::string>{"onboardConfig"});
    EXPECT_EQ(storage.text(kKey), QString::fromUtf8(kBuiltinText));
    EXPECT_EQ(store.currentProfile().name(), "onboardConfig");
    // The single key shows that an empty list is not treated as unreadable text, so no copy is set
    // aside.
    EXPECT_EQ(storage.keys(), QStringList{kKey});
}

TEST_F(ProfileStoreTest, CreateProfileAppendsAnInactiveCopyThatSharesNothing) {
    load(namedProfiles({"onboardConfig", "Work", "Play"}, 0));
    // Position 1 is the source, "Work". The new profile goes to the end, at position 3, and the
    // active flag stays with position 0.
    store.createProfile("Game", 1);
    const ProfileList list = store.profiles();
    ASSERT_EQ(names(list), (std::vector<std::string>{"onboardConfig", "Work", "Play", "Game"}));
    EXPECT_EQ(activeFlags(list), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(list[3].mouseKeys(), list[1].mouseKeys());
    EXPECT_EQ(list[3].defaultConfig(), list[1].defaultConfig());

    // From here the copy at position 3 is edited, and its source at position 1 must not follow. If
    // the two shared their button list or configuration, the change would show up in both.
    KeyList keys = list[3].mouseKeys();
    keys[2] = KeyAssignment::make(2, 2, "Ctrl + C", "105", 0x10, 0x01, 0x06, 0);
    store.updateMouseKeys(3, keys);
    MouseConfig config = list[3].defaultConfig();
    config.set("dpi1_value", 400);
    store.updateMouseConfig(3, config);
    EXPECT_EQ(store.profiles()[1].mouseKeys(), list[1].mouseKeys());
    EXPECT_EQ(store.profiles()[1].defaultConfig().get("dpi1_value"), 800);
    EXPECT_EQ(store.profiles()[3].mouseKeys()[2].keyName(), "Ctrl + C");
    EXPECT_EQ(store.profiles()[3].defaultConfig().get("dpi1_value"), 400);

    // A list handed out earlier stays as it was.
    EXPECT_EQ(list[3].mouseKeys()[2].keyName(), "middleButton");
}

// When the active profile is deleted, the one before it takes over; at position 0 there is none
// before it, so the next one does. With p3 active and deleted, p2 becomes active at position 2.
// When another profile is deleted, the flag stays with its owner: p2 remains active after p0 goes,
// now at position 1.
TEST_F(ProfileStoreTest, DelProfileHandsActiveToItsNeighbour) {
    struct Case {
        int active, position;
        std::vector<bool> expectedActive;
        std::vector<std::string> expectedNames;
    };
    const Case cases[] = {
        {0, 0, {true, false, false, false}, {"p1", "p2", "p3", "p4"}},
        {3, 3, {false, false, true, false}, {"p0", "p1", "p2", "p4"}},
        {4, 4, {false, false, false, true}, {"p0", "p1", "p2", "p3"}},
        {2, 4, {false, false, true, false}, {"p0", "p1", "p2", "p3"}},
        {2, 0, {false, true, false, false}, {"p1", "p2", "p3", "p4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " delete " << c.position);
        load(namedProfiles({"p0", "p1", "p2", "p3", "p4"}, c.active));
        store.delProfile(c.position);
        EXPECT_EQ(activeFlags(store.profiles()), c.expectedActive);
        EXPECT_EQ(names(store.profiles()), c.expectedNames);
        // Memory and storage must agree after the removal.
        EXPECT_EQ(storage.text(kKey), serializeList(toJsonList(store.profiles())));
        // Removing the profile and moving the flag are saved together, in one write, so storage
        // never holds a list between the two steps.
        EXPECT_EQ(storage.writes, 1);
    }
}

// The list in memory becomes empty and listeners are told, but an empty list is not written. The
// last stored text therefore stays under the key, and memory and storage differ on purpose in this
// one case.
TEST_F(ProfileStoreTest, DeletingTheLastProfileKeepsTheStoredValue) {
    load(namedProfiles({"only"}, 0));
    const QString before = storage.text(kKey);
    store.delProfile(0);
    EXPECT_TRUE(store.profiles().empty());
    EXPECT_EQ(storage.text(kKey), before);
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(ProfileStoreTest, UpdatesOutsideTheListChangeAndWriteNothing) {
    load(namedProfiles({"a", "b", "c", "d", "e", "f"}, 0));
    const ProfileList before = store.profiles();
    // With six profiles the last valid position is 5, so 6 is the first one past the end.
    for (int position : {6, 7, -1}) {
        store.updateMouseKeys(position, {});
        store.updateMouseConfig(position, MouseConfig());
    }
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(store.profiles(), before);

    // Position 5 is still inside the list. An empty button list is accepted there and saved like
    // any other value.
    store.updateMouseKeys(5, {});
    EXPECT_EQ(storage.writes, 1);
    EXPECT_TRUE(store.profiles()[5].mouseKeys().empty());
}

TEST_F(ProfileStoreTest, ActiveChangeAndCurrentProfile) {
    load(namedProfiles({"a", "b", "c"}, 0));
    store.activeProfile(2);
    EXPECT_EQ(activeFlags(store.profiles()), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(store.currentProfile().name(), "c");

    Profile replacement = namedProfiles({"new"}, -1)[0];
    // `changeProfile` replaces the entry and also makes it the active one, taking the flag from
    // "c". The flag is set on the store's own copy, so the object passed in stays inactive.
    store.changeProfile(1, replacement);
    EXPECT_EQ(names(store.profiles()), (std::vector<std::string>{"a", "new", "c"}));
    EXPECT_EQ(activeFlags(store.profiles()), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(replacement.active());

    // With none active, position 0 becomes active and is saved.
    load(namedProfiles({"x", "y"}, -1));
    EXPECT_EQ(store.currentProfile().name(), "x");
    EXPECT_EQ(activeFlags(store.profiles()), (std::vector<bool>{true, false}));
    // `currentProfile` is more than a read: when no profile is active it marks the first one and
    // saves the list. The second call finds that mark and writes nothing.
    EXPECT_EQ(storage.writes, 1);
    storage.writes = 0;
    EXPECT_EQ(store.currentProfile().name(), "x");
    EXPECT_EQ(storage.writes, 0);
}

// With two profiles, positions 0 and 1 are valid. Each of the five calls names a position outside
// them and must leave exactly one warning, with neither the list nor the storage changed.
TEST_F(ProfileStoreTest, InvalidPositionsAreIgnored) {
    load(namedProfiles({"a", "b"}, 1));
    LogCapture log;
    store.createProfile("c", 2);
    store.renameProfile(-1, "z");
    store.delProfile(2);
    store.activeProfile(5);
    store.changeProfile(2, Profile());
    EXPECT_EQ(names(store.profiles()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(log.warnings().size(), 5);
}

TEST_F(ProfileStoreTest, SetProfilesAndSaveProfiles) {
    store.initProfiles(kProduct);
    // `initProfiles` has already signalled once, so the count restarts here.
    changes = 0;
    // This form hands the current list to a function and takes over the list it returns, as one
    // change with one signal.
    store.setProfiles([](const ProfileList& current) {
        ProfileList next = current;
        next.push_back(namedProfiles({"added"}, -1)[0]);
        return next;
    });
    EXPECT_EQ(names(store.profiles()), (std::vector<std::string>{"onboardConfig", "added"}));
    EXPECT_EQ(changes, 1);

    // saveProfiles writes what it is given and leaves the list in memory alone.
    const ProfileList other = namedProfiles({"elsewhere"}, 0);
    // Storage now holds a list that differs from the two profiles in memory, which shows that
    // saving does not load.
    store.saveProfiles(other);
    EXPECT_EQ(storage.text(kKey), serializeList(toJsonList(other)));
    EXPECT_EQ(store.profiles().size(), 2u);
    storage.writes = 0;
    // Neither `saveProfiles` nor `setProfiles` writes an empty list, so the text saved above must
    // still be there.
    store.saveProfiles({});
    store.setProfiles(ProfileList{});
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(storage.text(kKey), serializeList(toJsonList(other)));
}

} // namespace
} // namespace orvik
