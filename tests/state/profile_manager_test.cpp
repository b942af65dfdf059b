/*
 * Exercises the rules that decide whether a profile may be created, renamed, imported or deleted,
 * and what an export contains. Each test fills a ProfileStore through `withNames`, calls one of
 * the rule functions and then reads the list back from the store. A refused step is reported as a
 * Refusal with a title and an optional description, while `std::nullopt` means it was accepted.
 * The built-in profile is at position 0, so the names a test passes in start at position 1.
 */
#include "state/profile_manager.h"

#include "recording_store.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using namespace profiles;

const QString kDevice = QStringLiteral("Orvik");

// Builds the expected refusal from UTF-8 text; a left-out description becomes an empty string,
// which is compared too.
Refusal id(const char* title, const char* description = "") {
    return Refusal{QString::fromUtf8(title), QString::fromUtf8(description)};
}

// A store holding the built-in profile plus profiles of the given names (inactive).
class ProfileRules : public ::testing::Test {
protected:
    // Copies the built-in profile once for each name and clears the copy's active flag, so the
    // built-in profile remains the only active one. The list is replaced in a single step at the
    // end.
    void withNames(std::initializer_list<const char*> names) {
        store.initProfiles(kDevice);
        ProfileList list = store.profiles();
        for (const char* n : names) {
            Profile p = list.front();
            p.setName(n);
            p.setActive(false);
            list.push_back(p);
        }
        store.setProfiles(list);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : store.profiles())
            out.push_back(p.name());
        return out;
    }
    // Makes an import file from a renamed copy of the first profile without adding that copy to
    // the store. Passing another model gives a file meant for a different product.
    QByteArray exported(const char* name, const QString& model = kDevice) {
        Profile p = store.profiles().front();
        p.setName(name);
        return exportFile(p, model);
    }

    // Must stay declared before `store`: members are constructed in declaration order, and the
    // store is built from this object.
    test::RecordingStore storage;
    ProfileStore store{storage};
};

TEST_F(ProfileRules, NewNamesAreCheckedInOrderAndRenamesAreLaxer) {
    withNames({"Game"});
    // Twenty characters is the longest name accepted; the next case adds one more and is refused
    // both as a new name and as a rename.
    const QString twenty(20, QLatin1Char('x'));
    struct Case {
        QString name;
        std::optional<Refusal> create, rename;
    } cases[] = {
        {"", id("lengthNotAllowEmpty"), id("lengthLimit")},
        {"   ", id("lengthNotAllowEmpty"), std::nullopt},
        {twenty, std::nullopt, std::nullopt},
        {twenty + "x", id("lengthLimit"), id("lengthLimit")},
        {"a/b", Refusal{kSpecialCharacters, {}}, std::nullopt},
        {"tab\there", Refusal{kSpecialCharacters, {}}, std::nullopt},
        {"why?", Refusal{kSpecialCharacters, {}}, std::nullopt},
        {"Game", id("haveSameName"), id("isHave")},
        // The clash is named before the length, for a rename.
        {"Günter 办公", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkNewName(c.name, store.profiles()), c.create) << c.name.toStdString();
        // The rename is tried on position 0, so "Game" at position 1 belongs to another profile
        // and clashes. Three spaces show the laxer rule: refused as empty for a new profile,
        // accepted for a rename.
        EXPECT_EQ(checkRename(c.name, 0, store.profiles()), c.rename) << c.name.toStdString();
    }
    // A profile keeps its own name without clashing with itself.
    EXPECT_EQ(checkRename("Game", 1, store.profiles()), std::nullopt);
}

// Four profiles exist at the start, so "Copy" becomes the fifth at index 4 and "Sixth" fills the
// last place. The refused "a/b" in between takes no place.
TEST_F(ProfileRules, CreateCopiesTheSourceAndStopsAtSix) {
    withNames({"A", "B", "C"});
    ASSERT_EQ(create(store, "Copy", 2), std::nullopt);
    const auto list = store.profiles();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4].name(), "Copy");
    EXPECT_FALSE(list[4].active());
    EXPECT_EQ(list[4].mouseKeys(), list[2].mouseKeys());
    EXPECT_EQ(create(store, "a/b", 0), Refusal({kSpecialCharacters, {}}));
    ASSERT_EQ(create(store, "Sixth", 0), std::nullopt);
    EXPECT_FALSE(canAdd(store.profiles()));
    // The name itself would pass, so the full list is the only reason left to refuse it.
    EXPECT_EQ(create(store, "Seventh", 0), id("maxLimit"));
    EXPECT_EQ(store.profiles().size(), 6u);
}

TEST_F(ProfileRules, ImportChecksInOrder) {
    withNames({});
    QByteArray notUtf8 = exported("Game");
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The bytes land inside the
    // device model's text, yet the refusal is about the file type and not the product, so the
    // encoding is judged first.
    notUtf8.insert(20, "\xC3\x28");
    QByteArray oversize = "{\"deviceModel\":\"Orvik\",\"profileData\":{\"name\":\"";
    // The filler alone is as long as the limit, so the surrounding JSON pushes the file over it.
    // The text is otherwise well formed, which leaves size as the only fault.
    oversize += QByteArray(kMaxImportBytes, 'x') + "\"}}";
    // The brackets are balanced, so this is valid JSON and is refused for its depth alone.
    const QByteArray deep = QByteArray("{\"deviceModel\":\"Orvik\",\"profileData\":{\"name\":\"d\",\"x\":") +
                            QByteArray(100000, '[') + QByteArray(100000, ']') + "}}";
    struct Case {
        const char* what;
        QByteArray file;
        Refusal refusal;
    } cases[] = {
        {"not JSON", "{nope", id("importFail", "failTypeError")},
        {"not UTF-8", notUtf8, id("importFail", "failTypeError")},
        {"over 1 MiB", oversize, id("importFail", "failTypeError")},
        {"nested too deep", deep, id("importFail", "failTypeError")},
        {"no profileData", R"({"deviceModel":"Orvik"})", id("errorType")},
        {"empty deviceModel", R"({"deviceModel":"","profileData":{"name":"x"}})", id("errorType")},
        {"a list", "[1,2]", id("errorType")},
        {"other product", exported("Game", "Orvik Pro"), id("notApplicable")},
        {"record is no object", R"({"deviceModel":"Orvik","profileData":"Game"})",
         id("importFail", "failTypeError")},
        {"record without a name", R"({"deviceModel":"Orvik","profileData":{"mouseKeys":[]}})",
         id("importFail", "failTypeError")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import(store, c.file, kDevice).refusal, c.refusal) << c.what;
        // The cases share one store, so a refused import that still added a profile would show up
        // here at once.
        EXPECT_EQ(store.profiles().size(), 1u) << c.what;
    }
}

TEST_F(ProfileRules, ImportedNamesGetTheNextFreeCounterOfTheImportedName) {
    withNames({"Game", "Game(1)"});
    // "Game" and "Game(1)" are both taken, so the counter moves on to 2. The next import of the
    // same name gets 3, not a second counter behind the first.
    const auto first = import(store, exported("Game"), kDevice);
    ASSERT_EQ(first.refusal, std::nullopt);
    EXPECT_EQ(first.name, "Game(2)");
    EXPECT_EQ(import(store, exported("Game"), kDevice).name, "Game(3)");
    EXPECT_EQ(names(), (std::vector<std::string>{"onboardConfig", "Game", "Game(1)", "Game(2)", "Game(3)"}));
    EXPECT_FALSE(store.profiles().back().active());
    // Unknown members come along unchanged, and an imported name is taken as it is.
    const auto odd = import(
        store, R"({"deviceModel":"Orvik","profileData":{"name":"a/b","x":[1],"active":true}})", kDevice);
    ASSERT_EQ(odd.refusal, std::nullopt);
    // The file says the profile is active, but an import must not create a second active one, so
    // the flag is turned off in place and the member order stays.
    EXPECT_EQ(store.profiles().back().json().dump(), R"({"name":"a/b","x":[1],"active":false})");
    // The list now holds the built-in profile, four named Game and "a/b", which makes six.
    EXPECT_EQ(import(store, exported("Late"), kDevice).refusal, id("importFail", "maxLimit"));
}

// The cases run in order on one store, so each starts from what the earlier ones left. Deleting A
// at position 1 moves B, the active profile, from 2 to 1; C then sits at position 2 and is deleted
// next.
TEST_F(ProfileRules, DeleteRefusesTheActiveProfileAndKeepsTheActiveIndex) {
    withNames({"A", "B", "C"});
    store.activeProfile(2);
    struct Case {
        // `index` is the active position as the caller knows it. The last case passes 0 while the
        // store marks B active, so the refusal as "in use" follows the passed index.
        int position, index;
        std::optional<Refusal> refusal;
        int indexAfter;
    } cases[] = {
        {2, 2, id("noAllowDel"), 2},
        {0, 2, Refusal{"The onboard profile cannot be renamed or deleted", {}}, 2},
        {9, 2, Refusal{"There is no profile at that position", {}}, 2},
        {1, 2, std::nullopt, 1},     // before the active one: the index follows it
        {2, 1, std::nullopt, 1},     // after it: unchanged
        {0, 0, id("noAllowDel"), 0}, // the onboard profile in use is refused as in use
    };
    for (const auto& c : cases) {
        const auto done = remove(store, c.position, c.index);
        EXPECT_EQ(done.refusal, c.refusal) << c.position;
        EXPECT_EQ(done.profileIndex, c.indexAfter) << c.position;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"onboardConfig", "B"}));
    EXPECT_TRUE(store.profiles()[1].active());
}

TEST_F(ProfileRules, TheActivePositionIsTheFirstMarkedActiveElseZero) {
    withNames({"A", "B"});
    ProfileList list = store.profiles();
    list[0].setActive(false);
    EXPECT_EQ(activePosition(list), 0);
    list[2].setActive(true);
    EXPECT_EQ(activePosition(list), 2);
    list[1].setActive(true);
    // Positions 1 and 2 are both marked now, and the lower one wins.
    EXPECT_EQ(activePosition(list), 1);
    // An empty list also gives 0, so the result is a usable index only when the list has entries.
    EXPECT_EQ(activePosition({}), 0);
}

TEST_F(ProfileRules, ExportFileRoundTripsThroughImport) {
    withNames({"Büro 办公"});
    const QByteArray file = exportFile(store.profiles()[1], kDevice);
    EXPECT_TRUE(file.startsWith(R"({"deviceModel":"Orvik","profileData":{"name":"Büro 办公")"))
        << file.toStdString();
    EXPECT_FALSE(file.contains('\n'));
    EXPECT_EQ(exportFileName(QStringLiteral("Onboard configuration")),
              QStringLiteral("Onboard configuration.json"));
    // The exported profile is still in the store, so its own name is taken and the copy receives a
    // counter. Once that is undone, both profiles must be equal in every respect.
    ASSERT_EQ(import(store, file, kDevice).name, QStringLiteral("Büro 办公(1)"));
    Profile back = store.profiles()[2];
    back.setName("Büro 办公");
    EXPECT_EQ(back, store.profiles()[1]);
    // Bytes that are not UTF-8 leave as replacement characters rather than failing the export.
    EXPECT_TRUE(exported("Bad\xff name").contains("\"name\":\"Bad\xEF\xBF\xBD name\""));
}

TEST_F(ProfileRules, OnboardNamesOfEveryLanguageBecomeTheId) {
    withNames({"板载配置", "Onboard-Konfiguration", "Mine"});
    EXPECT_TRUE(normaliseOnboardNames(store));
    EXPECT_EQ(names(), (std::vector<std::string>{"onboardConfig", "onboardConfig", "onboardConfig", "Mine"}));
    // A second run finds nothing left to rename, so it has to return false and leave the storage
    // untouched.
    const int writes = storage.writes;
    EXPECT_FALSE(normaliseOnboardNames(store));
    EXPECT_EQ(storage.writes, writes);
}

} // namespace
} // namespace orvik
