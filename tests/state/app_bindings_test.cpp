// Which applications a profile is used for: the ids taken, one profile per application, and the
// member kept beside what other versions of the program store.

#include "state/app_bindings.h"

#include "state/profile_manager.h"
#include "state/stored_list.h"

#include "data/key_value_store.h"

#include <gtest/gtest.h>

using namespace orvik;
using Reason = app_bindings::Refusal::Reason;

namespace {

// Every test starts from the same three profiles in a store that lives in memory. Tests act
// through store and then check either the parsed profiles or, by storedRecord, the JSON that was
// really written.
class AppBindings : public ::testing::Test {
protected:
    void SetUp() override {
        // The two profiles added here follow the built-in one, so the tests address "games" as
        // position 1 and "work" as position 2; position 3 is the first that does not exist.
        ProfileList list = builtinDefaultProfiles();
        list.push_back(Profile::make("games", false, list[0].mouseKeys(), list[0].defaultConfig()));
        list.push_back(Profile::make("work", false, list[0].mouseKeys(), list[0].defaultConfig()));
        // setProfiles takes no product, so the product has to be set first for the list to land
        // under the key that storedRecord reads.
        store.initProfiles(kProduct);
        store.setProfiles(list);
    }
    // Goes past ProfileStore to the stored text, so a change that was made only in memory would be
    // noticed. The key must exist, since the item is dereferenced unchecked. The record is
    // returned by value because the parsed document is a temporary.
    Json storedRecord(int position) const {
        return Json::parse(storage.getItem(ProfileStore::storageKey(kProduct))->toStdString())[position];
    }

    static inline const QString kProduct = QStringLiteral("Orvik");
    MemoryKeyValueStore storage;
    // Built on storage, so it has to stay declared after it: members are constructed in the order
    // they are declared.
    ProfileStore store{storage};
};

// Blanks at the ends are dropped before the characters are judged: the tab after "firefox" is
// accepted, while the newline inside "fire\nfox" is refused. The length limit is tested on both
// sides, 255 accepted and 256 refused. DEL and the zero-width space count as control characters
// too.
TEST(AppIds, AreTrimmedAndChecked) {
    const struct {
        QString raw;
        // Compared only in accepted rows; in refused ones its content has no effect, which is why
        // some leave it empty.
        QString id;                     // as stored
        std::optional<QString> refusal; // catalogue id
    } cases[] = {
        {QStringLiteral("  firefox\t"), QStringLiteral("firefox"), std::nullopt},
        {QStringLiteral("org.kde.dolphin"), QStringLiteral("org.kde.dolphin"), std::nullopt},
        {QStringLiteral("steam_app_730"), QStringLiteral("steam_app_730"), std::nullopt},
        {QStringLiteral("Trò chơi"), QStringLiteral("Trò chơi"), std::nullopt},
        {QString(255, QLatin1Char('a')), QString(255, QLatin1Char('a')), std::nullopt},
        {QString(), QString(), QStringLiteral("appIdBlank")},
        {QStringLiteral(" \n "), QString(), QStringLiteral("appIdBlank")},
        {QString(256, QLatin1Char('a')), QString(256, QLatin1Char('a')), QStringLiteral("appIdTooLong")},
        {QStringLiteral("fire\nfox"), QStringLiteral("fire\nfox"), QStringLiteral("appIdControl")},
        {QStringLiteral("fire") + QChar(0x7F) + QStringLiteral("fox"), {}, QStringLiteral("appIdControl")},
        {QStringLiteral("fire") + QChar(0x200B) + QStringLiteral("fox"), {}, QStringLiteral("appIdControl")},
    };
    for (const auto& c : cases) {
        const auto checked = app_bindings::checkApplicationId(c.raw);
        if (c.refusal) {
            // Has to be an ASSERT, as the next two checks dereference the refusal.
            ASSERT_TRUE(checked.refusal) << c.raw.toStdString();
            EXPECT_EQ(checked.refusal->id, *c.refusal) << c.raw.toStdString();
            // The three catalogue ids share this one reason; only the id tells a blank, an
            // overlong and a control-character id apart.
            EXPECT_EQ(checked.refusal->reason, Reason::BadId);
        } else {
            EXPECT_FALSE(checked.refusal) << c.raw.toStdString();
            EXPECT_EQ(checked.id, c.id);
        }
    }
}

// The steps run in order on one store, so each depends on the ones before it: "shooter" is refused
// for profile 2 while profile 1 has it and is accepted there once it has been unbound. Ids are
// compared without regard to case.
TEST_F(AppBindings, AnApplicationBelongsToOneProfile) {
    const struct {
        const char* what;
        bool bind;
        int position;
        QString app;
        // Empty where the step is expected to succeed.
        std::optional<Reason> refused;
    } steps[] = {
        {"bound", true, 1, QStringLiteral(" shooter "), std::nullopt},
        {"a second one", true, 1, QStringLiteral("launcher"), std::nullopt},
        {"again, in other case", true, 1, QStringLiteral("SHOOTER"), Reason::AlreadyBound},
        {"to another profile", true, 2, QStringLiteral("Shooter"), Reason::BoundElsewhere},
        {"no such profile", true, 3, QStringLiteral("editor"), Reason::NoSuchProfile},
        {"a bad id", true, 2, QStringLiteral("\t"), Reason::BadId},
        {"unbinding what is not there", false, 2, QStringLiteral("shooter"), Reason::NotBound},
        {"unbound, any case", false, 1, QStringLiteral("Shooter"), std::nullopt},
        {"then free for another profile", true, 2, QStringLiteral("shooter"), std::nullopt},
    };
    for (const auto& s : steps) {
        // A copy taken before the call, so that the list after a refusal can be compared with it
        // as a whole.
        const ProfileList before = store.profiles();
        const auto refusal = s.bind ? app_bindings::bind(store, s.position, s.app)
                                    : app_bindings::unbind(store, s.position, s.app);
        // Once both sides agree on whether there is a refusal, s.refused can be dereferenced
        // below.
        ASSERT_EQ(refusal.has_value(), s.refused.has_value()) << s.what;
        if (refusal) {
            EXPECT_EQ(refusal->reason, *s.refused) << s.what;
            EXPECT_FALSE(refusal->id.isEmpty()) << s.what;
            EXPECT_EQ(store.profiles(), before) << s.what << ": a refusal changes nothing";
        }
    }
    // "shooter" and "launcher" were both bound here and "shooter" was unbound again, which leaves
    // one.
    EXPECT_EQ(app_bindings::applicationsOf(store.profiles()[1]), QStringList{QStringLiteral("launcher")});
    EXPECT_EQ(app_bindings::applicationsOf(store.profiles()[2]), QStringList{QStringLiteral("shooter")});
    // A refusal for an application bound elsewhere also says where: the position of the other
    // profile, and its name as a value for the message.
    const auto elsewhere = app_bindings::bind(store, 0, QStringLiteral("launcher"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->otherProfile, 1);
    EXPECT_EQ(elsewhere->values.value(QStringLiteral("name")).toString(), QStringLiteral("games"));
    EXPECT_EQ(storedRecord(2)["applications"], Json::array({"shooter"}));
}

// The generated ids app0, app1 and so on all differ, so none is refused as already bound and the
// limit alone decides. The profile takes exactly kMaxPerProfile ids; the next one is refused.
TEST_F(AppBindings, ALimitPerProfile) {
    for (int i = 0; i < app_bindings::kMaxPerProfile; ++i)
        ASSERT_FALSE(app_bindings::bind(store, 1, QStringLiteral("app%1").arg(i)));
    const auto refusal = app_bindings::bind(store, 1, QStringLiteral("one more"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, Reason::TooMany);
}

// Members this version does not know, and entries it cannot use, stay where they were; the last
// application unbound takes the member away, so the record is what an older version wrote.
TEST_F(AppBindings, TheRecordKeepsWhatItDoesNotKnow) {
    ProfileList list = store.profiles();
    Json record = list[1].json();
    record["futureMember"] = Json{{"x", 1}};
    // Only "kept" can be used: 7 is not a string, and " padded " is not in the trimmed form in
    // which ids are stored.
    record["applications"] = Json::array({"kept", 7, " padded "});
    list[1] = Profile(record);
    store.setProfiles(list);

    EXPECT_EQ(app_bindings::applicationsOf(store.profiles()[1]), QStringList{QStringLiteral("kept")});
    ASSERT_FALSE(app_bindings::bind(store, 1, QStringLiteral("shooter")));
    // The new id goes to the end of the array, and the unusable entries keep their places before
    // it.
    EXPECT_EQ(storedRecord(1)["applications"], Json::array({"kept", 7, " padded ", "shooter"}));
    EXPECT_EQ(storedRecord(1)["futureMember"], record["futureMember"]);

    ASSERT_FALSE(app_bindings::unbind(store, 1, QStringLiteral("kept")));
    ASSERT_FALSE(app_bindings::unbind(store, 1, QStringLiteral("shooter")));
    // No usable id is left, but the member stays because the two unusable entries are still in it.
    EXPECT_EQ(storedRecord(1)["applications"], Json::array({7, " padded "}));

    // Profile 2 had no such member. Binding adds it, and unbinding its single entry has to remove
    // it rather than leave an empty array.
    ASSERT_FALSE(app_bindings::bind(store, 2, QStringLiteral("editor")));
    ASSERT_FALSE(app_bindings::unbind(store, 2, QStringLiteral("editor")));
    EXPECT_FALSE(storedRecord(2).contains("applications"));
    const std::vector<std::string> order{"name", "active", "mouseKeys", "defaultConfig"};
    std::vector<std::string> members;
    // Needs a name of its own: items() refers to the object it iterates, and a temporary from
    // storedRecord would be gone before the loop body runs.
    const Json record2 = storedRecord(2);
    for (const auto& [key, value] : record2.items())
        members.push_back(key);
    // Compares the order as well as the names, so a member taken out and put back elsewhere would
    // fail here.
    EXPECT_EQ(members, order);
}

// A copy, an import and an export file are bound to nothing: the application stays with the one
// profile it was bound to.
TEST_F(AppBindings, CopiesAreBoundToNothing) {
    ASSERT_FALSE(app_bindings::bind(store, 1, QStringLiteral("shooter")));
    ASSERT_FALSE(profiles::create(store, QStringLiteral("copy"), 1));
    // The new profile is appended, so back() is the copy.
    EXPECT_TRUE(app_bindings::applicationsOf(store.profiles().back()).isEmpty());

    const QByteArray file = profiles::exportFile(store.profiles()[1], kProduct);
    EXPECT_FALSE(Json::parse(file.toStdString())["profileData"].contains("applications"));

    // The export leaves the member out, so it is put into the file by hand here to show that the
    // import drops it as well.
    Json withApps = Json::parse(file.toStdString());
    withApps["profileData"]["applications"] = Json::array({"shooter"});
    const auto imported = profiles::import(store, QByteArray::fromStdString(withApps.dump()), kProduct);
    ASSERT_FALSE(imported.refusal);
    EXPECT_TRUE(app_bindings::applicationsOf(store.profiles().back()).isEmpty());
    // The application still finds its first profile, and neither the copy nor the import took it
    // over.
    EXPECT_EQ(app_bindings::boundProfile(store.profiles(), {QStringLiteral("shooter")}), 1);
}

// The ids are tried in the order given, most specific first. With "steam_app_730" ahead of
// "Steam", profile 2 wins although profile 1 also matches. "steamwebhelper" is bound nowhere, so
// the search goes on to "steam", which matches the stored "Steam" in other case and gives 1. An
// empty list finds nothing.
TEST_F(AppBindings, TheMostSpecificIdFindsItsProfile) {
    ASSERT_FALSE(app_bindings::bind(store, 1, QStringLiteral("Steam")));
    ASSERT_FALSE(app_bindings::bind(store, 2, QStringLiteral("steam_app_730")));
    EXPECT_EQ(app_bindings::boundProfile(store.profiles(), {"steam_app_730", "Steam", "steam"}), 2);
    EXPECT_EQ(app_bindings::boundProfile(store.profiles(), {"steamwebhelper", "steam"}), 1);
    EXPECT_EQ(app_bindings::boundProfile(store.profiles(), {"firefox"}), std::nullopt);
    EXPECT_EQ(app_bindings::boundProfile(store.profiles(), {}), std::nullopt);
}

} // namespace
