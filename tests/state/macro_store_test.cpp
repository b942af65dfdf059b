/*
 * Drives a MacroStore over a recording storage and checks that the list it holds, the lists it
 * returns and the JSON text it stores agree. Each test calls initMacro first, directly or through
 * load(), because that picks the product whose key later changes are written under. Edits address
 * macros by position and store the whole library again, so most checks compare the complete text.
 * The remaining tests cover loads that find nothing usable and positions outside the list, both of
 * which must leave the library as it was.
 */
#include "state/macro_store.h"
#include "state/stored_list.h"

#include "log_capture.h"
#include "recording_store.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using test::LogCapture;
using test::RecordingStore;

// The storage key is "macro_" followed by the product name passed to initMacro, so this one
// belongs to "Orvik M1".
const QString kKey = QStringLiteral("macro_Orvik M1");

// Recorded (text) and picked (integer) button numbers, an unknown member, non-ASCII names.
const char* const kLibraryText =
    R"([{"name":"Combo 连招","type":2,"actions":[)"
    R"({"id":"6f1c2a9e-8d1b-4c3e-9a55-0b7e4d2f1a10","type":1,"webCode":"KeyA","action":"keydown"},)"
    R"({"id":"1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d","type":2,"webCode":"","action":"","delay":35},)"
    R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-ef0123456789","type":3,"webCode":2,"action":"mousedown","x":1}],"colour":"red"},)"
    R"({"name":"Macro","type":-1,"actions":[]}])";

// The members are given in the order name, type, actions, and the stored texts expected below rely
// on that order being kept.
Macro macroNamed(const std::string& name, int type = 0) {
    return Macro(Json{{"name", name}, {"type", type}, {"actions", Json::array()}});
}

std::vector<std::string> names(const MacroList& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m.name());
    return out;
}

class MacroStoreTest : public ::testing::Test {
protected:
    // Declared before the store, which is built on a reference to it; members are destroyed in
    // reverse order, so the storage also outlives the store.
    RecordingStore storage;
    MacroStore store{storage};
    int changes = 0;
    void SetUp() override {
        QObject::connect(&store, &MacroStore::macroListChanged, [this] { ++changes; });
    }
    // The text must be in storage before initMacro reads it. The counters are cleared last, so
    // tests count only the writes and signals that follow the setup.
    void load(const char* text) {
        storage.setItem(kKey, QString::fromUtf8(text));
        store.initMacro(QStringLiteral("Orvik M1"));
        storage.writes = 0;
        changes = 0;
    }
};

TEST_F(MacroStoreTest, StoredLibraryIsLoadedAndWrittenBackByteIdentical) {
    storage.setItem(kKey, QString::fromUtf8(kLibraryText));
    const MacroList loaded = store.initMacro(QStringLiteral("Orvik M1"));
    EXPECT_EQ(names(loaded), (std::vector<std::string>{"Combo 连招", "Macro"}));
    EXPECT_EQ(loaded, store.macroList());
    // Button 2 is stored as an integer but read as text. The comparisons of the stored text show
    // that reading it this way does not turn the stored number into a string.
    EXPECT_EQ(loaded[0].actions()[2].webCode(), "2");
    EXPECT_EQ(storage.text(kKey), QString::fromUtf8(kLibraryText));

    store.changeMacroName(1, "Renamed");
    // The expected text is the original with one name replaced, so a lost unknown member, a
    // changed member order or an altered type of -1 would all show up.
    QString expected = QString::fromUtf8(kLibraryText);
    expected.replace(QStringLiteral(R"("name":"Macro")"), QStringLiteral(R"("name":"Renamed")"));
    EXPECT_EQ(storage.text(kKey), expected);
}

TEST_F(MacroStoreTest, NothingStoredKeepsTheLibraryAndGivesAnEmptyResult) {
    load(kLibraryText);
    const MacroList before = store.macroList();
    // The absent case has to come first, since the later ones leave an item under the same key.
    // The cast gives the list a single element type, which a bare nullptr next to string literals
    // would prevent.
    for (const char* stored : {static_cast<const char*>(nullptr), "null", "0", "\"\""}) {
        SCOPED_TRACE(stored ? stored : "absent");
        const QString other = QStringLiteral("macro_Other Mouse");
        if (stored)
            storage.setItem(other, QString::fromLatin1(stored));
        // Cleared after the setup write, so the count of 0 below speaks for initMacro alone.
        storage.writes = 0;
        EXPECT_TRUE(store.initMacro(QStringLiteral("Other Mouse")).empty());
        EXPECT_EQ(store.macroList(), before);
        // The product changes even though the library shown does not.
        EXPECT_EQ(store.productName(), QStringLiteral("Other Mouse"));
        EXPECT_EQ(storage.writes, 0);
    }
}

// Unreadable text (stored_list_test has every kind) is kept aside and reads as no library; the
// library shown stays as it was.
TEST_F(MacroStoreTest, UnreadableStoredTextIsKeptAsideAndTheLibraryUnchanged) {
    load(kLibraryText);
    const MacroList before = store.macroList();
    // The brackets balance, so this is well-formed JSON whose only trouble is its nesting of
    // 100000 levels.
    const std::string deep = R"([{"name":"deep","type":0,"actions":[],"x":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}]";
    // One text is cut off, one is valid JSON but an object instead of an array, and one is too
    // deep.
    for (const std::string& text : {std::string(R"([{"name":"half)"), std::string(R"({"name":"x"})"), deep}) {
        SCOPED_TRACE(text.substr(0, 40));
        const QString other = QStringLiteral("macro_Other Mouse");
        storage.setItem(other, QString::fromStdString(text));
        // Drops the copy set aside in the previous round, so the check below can only find this
        // round's.
        storage.removeItem(QLatin1String(kUnreadablePrefix) + other);
        LogCapture log;
        EXPECT_TRUE(store.initMacro(QStringLiteral("Other Mouse")).empty());
        EXPECT_EQ(store.macroList(), before);
        EXPECT_EQ(storage.text(QLatin1String(kUnreadablePrefix) + other), QString::fromStdString(text));
        // The text is moved, not copied: nothing stays under the original key.
        EXPECT_FALSE(storage.getItem(other).has_value());
        EXPECT_EQ(log.warnings().size(), 1);
    }
}

// A deleted last macro stays deleted: the empty library is stored, not skipped.
TEST_F(MacroStoreTest, DeletingTheOnlyMacroStoresTheEmptyLibrary) {
    load(R"([{"name":"solo","type":0,"actions":[]}])");
    store.deleteMacro(0);
    EXPECT_TRUE(store.macroList().empty());
    EXPECT_EQ(storage.text(kKey), "[]");
    EXPECT_EQ(changes, 1);
    // An empty result alone would also come from a missing entry; the "[]" checked above is what
    // tells the two apart.
    EXPECT_TRUE(store.initMacro(QStringLiteral("Orvik M1")).empty());
}

TEST_F(MacroStoreTest, DeleteMovesLaterMacrosUp) {
    // Nothing is stored yet, but the call still sets the product that the writes below go to.
    store.initMacro(QStringLiteral("Orvik M1"));
    store.setMacroList(MacroList{macroNamed("a"), macroNamed("b"), macroNamed("c")});
    store.deleteMacro(1);
    EXPECT_EQ(names(store.macroList()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(storage.text(kKey),
              R"([{"name":"a","type":0,"actions":[]},{"name":"c","type":0,"actions":[]}])");
}

TEST_F(MacroStoreTest, CreateAndChangeOperations) {
    store.initMacro(QStringLiteral("Orvik M1"));
    store.createMacro("Macro 1");
    EXPECT_EQ(storage.text(kKey), R"([{"name":"Macro 1","type":0,"actions":[]}])");

    // Each step works on the macro left by the one before, always at position 0.
    const MacroList typed = store.changeMacroType(0, 4);
    EXPECT_EQ(typed, store.macroList());
    EXPECT_EQ(typed[0].type(), 4);

    const MacroAction delay(Json{{"id", "0d9b1e7a-3c5f-4e2a-8b6d-9f0a1c2b3d4e"},
                                 {"type", 2},
                                 {"webCode", ""},
                                 {"action", "time"},
                                 {"delay", 50}});
    // Replaces the whole action list; the name and the type 4 set above stay.
    store.changeMacroAction(0, {delay});
    EXPECT_EQ(storage.text(kKey),
              R"([{"name":"Macro 1","type":4,"actions":[{"id":"0d9b1e7a-3c5f-4e2a-8b6d-9f0a1c2b3d4e",)"
              R"("type":2,"webCode":"","action":"time","delay":50}]}])");

    // Unlike the calls above, this replaces the whole record, so the type 4 and the delay action
    // are gone afterwards.
    const MacroList changed = store.changeMacro(0, macroNamed("Replaced", 3));
    EXPECT_EQ(names(changed), std::vector<std::string>{"Replaced"});
    EXPECT_EQ(changed, store.macroList());
    EXPECT_EQ(storage.text(kKey), R"([{"name":"Replaced","type":3,"actions":[]}])");

    // Results are copies: changing one leaves the library alone.
    MacroList copy = store.changeMacroType(0, 2);
    copy[0].set("name", "tampered");
    EXPECT_EQ(store.macroList()[0].name(), "Replaced");

    // This form takes a function that is handed the current library and returns the next one, so
    // "Replaced" is kept and the new macro follows it.
    store.setMacroList([](MacroList list) {
        list.push_back(macroNamed("appended"));
        return list;
    });
    EXPECT_EQ(names(store.macroList()), (std::vector<std::string>{"Replaced", "appended"}));
}

TEST_F(MacroStoreTest, InvalidPositionsChangeNothing) {
    load(kLibraryText);
    const MacroList before = store.macroList();
    LogCapture log;
    // The library holds two macros, so 2 is the first position past the end. Each of the five
    // calls logs one warning and writes nothing, and the two that return a library return it
    // unchanged.
    EXPECT_EQ(store.changeMacro(2, macroNamed("x")), before);
    EXPECT_EQ(store.changeMacroType(-1, 2), before);
    store.changeMacroName(2, "x");
    store.changeMacroAction(9, {});
    store.deleteMacro(2);
    EXPECT_EQ(store.macroList(), before);
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(log.warnings().size(), 5);
}

TEST_F(MacroStoreTest, CheckNameIsExact) {
    load(kLibraryText);
    // Case and a trailing space both count as differences, and an empty name matches nothing here.
    const std::pair<const char*, bool> cases[] = {
        {"Macro", true}, {"macro", false}, {"Macro ", false}, {"Combo 连招", true}, {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(store.checkName(name), expected) << name;
}

} // namespace
} // namespace orvik
