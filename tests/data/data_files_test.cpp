// The shipped data files: shape, member names and counts, and the promises other code relies on.

#include "data/data_files.h"
#include "data/device_definition.h"
#include "data/key_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace orvik;

namespace {

// A file that cannot be read gives a null value, and text that does not parse gives a discarded
// one, since exceptions are turned off in the last argument. Neither is an object, so the
// is_object() assertion in a test catches both.
Json parsed(const char* name) {
    auto bytes = readDataFile(QString::fromLatin1(name));
    if (!bytes)
        return Json();
    return Json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
}

// Names come out in iteration order, and the tests compare them as lists. "systemKey" is expected
// before "Keyboard", which is not alphabetical, so the order of members in a file is checked along
// with their names.
std::vector<std::string> memberNames(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

using Names = std::vector<std::string>;
using Tuple = std::tuple<int, int, int, int>;

// The four numbers that identify an assignment, whatever its name. at() throws on a missing
// member, which fails the running test.
Tuple tupleOf(const Json& e) {
    return {e.at("type"), e.at("code1"), e.at("code2"), e.at("code3")};
}

} // namespace

// Walks the list the data module itself reports, so a file added to that list is checked here
// without a change to the test.
TEST(DataFiles, EveryFileOfTheSetIsEmbeddedAndParses) {
    for (const QString& name : dataFileNames()) {
        SCOPED_TRACE(name.toStdString());
        auto bytes = readDataFile(name);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(bytes.has_value());
        Json doc = Json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
        EXPECT_TRUE(doc.is_object());
    }
    // Names outside the set give nothing, whether they try to climb out of the folder or merely
    // resemble a real name.
    EXPECT_FALSE(readDataFile(QStringLiteral("../keys")).has_value());
    EXPECT_FALSE(readDataFile(QStringLiteral("mouse_info_other")).has_value());
}

TEST(DataFiles, KeyCatalogueSectionsHaveTheirMembersAndCounts) {
    const Json doc = parsed("newKeyInfos");
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(memberNames(doc), (Names{"systemKey", "Keyboard", "Other"}));

    // Expected order of groups and members for each section. The counts are totals over a
    // section's groups, so the 31 of systemKey spans four groups. Entries of "Other" carry no
    // "lang", which the typed check further down relies on.
    struct Case {
        const char* section;
        std::size_t entries;
        Names groups;
        Names entryMembers;
    } cases[] = {
        {"systemKey",
         31,
         {"mouse", "edit", "multimedia", "system"},
         {"name", "desc", "lang", "type", "code1", "code2", "code3"}},
        {"Keyboard", 102, {"keyboard"}, {"name", "desc", "lang", "type", "code1", "code2", "code3"}},
        {"Other",
         42,
         {"edit", "navigation", "Windows", "efficiency", "other", "dpi"},
         {"name", "desc", "type", "code1", "code2", "code3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const Json& section = doc.at(c.section);
        EXPECT_EQ(memberNames(section), (Names{"lang", "list"}));
        EXPECT_EQ(section.at("lang"), "20000");
        Names groups;
        std::size_t entries = 0;
        for (const Json& g : section.at("list")) {
            EXPECT_EQ(memberNames(g), (Names{"type", "name", "show", "lang", "keycodes"}));
            groups.push_back(g.at("name"));
            for (const Json& e : g.at("keycodes")) {
                // Counted across all groups: an entry moved from one group to another keeps the
                // total, while an added or dropped one changes it.
                ++entries;
                EXPECT_EQ(memberNames(e), c.entryMembers) << e.dump();
                EXPECT_EQ(e.at("code3"), 0) << e.dump();
            }
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(entries, c.entries);
    }
    // The typed view sees the same entries.
    const KeyCatalogue& cat = keyCatalogue();
    EXPECT_EQ(cat.systemKey.list.size(), 4u);
    // Keyboard has a single group, so the first one must hold the section's full 102 entries.
    EXPECT_EQ(cat.Keyboard.list.at(0).keycodes.size(), 102u);
    EXPECT_EQ(cat.Other.list.at(2).name, QStringLiteral("Windows"));
    // The absent "lang" of an "Other" entry has to arrive as an empty optional, not as an empty
    // string.
    EXPECT_FALSE(cat.Other.list.at(0).keycodes.at(0).lang.has_value());
    EXPECT_EQ(cat.Other.list.at(0).keycodes.at(0).desc, QStringLiteral("zoomOut"));
}

// Captions are looked up by usage alone, so each usage may appear once; a second entry with the
// same code2 would make the answer ambiguous.
TEST(DataFiles, KeyboardSectionIsPlainKeysWithDistinctUsages) {
    std::set<int> usages;
    for (const auto& e : keyCatalogue().Keyboard.list.at(0).keycodes) {
        EXPECT_EQ(e.type, 0x10) << e.name.toStdString();
        EXPECT_EQ(e.code1, 0) << e.name.toStdString();
        // insert() reports false in second when the value was already in the set.
        EXPECT_TRUE(usages.insert(e.code2).second) << "usage twice: " << e.code2;
        EXPECT_FALSE(e.desc.isEmpty());
    }
    // Captions are compared character by character: 54 gives the full-width comma and 52 a curly
    // quote, not their ASCII forms.
    EXPECT_EQ(keyboardCaptionForUsage(54), QStringLiteral("，"));
    EXPECT_EQ(keyboardCaptionForUsage(52), QStringLiteral("‘"));
    EXPECT_EQ(keyboardCaptionForUsage(49), QStringLiteral("\\"));
    EXPECT_EQ(keyboardCaptionForUsage(227), QStringLiteral("Left Windows"));
    EXPECT_EQ(keyboardCaptionForUsage(0x65), QString()); // menu key: not in the section
}

// Ties two files together: each entry offered by "keys" must have its four numbers somewhere in
// the key catalogue. Changing the numbers in one file alone fails here.
TEST(DataFiles, SystemKeyListShapeAndEveryTupleInTheCatalogue) {
    const Json doc = parsed("keys");
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(memberNames(doc), (Names{"system"}));
    EXPECT_EQ(doc.at("system").at("lang"), "20000");

    // Gathers the tuples of all three sections, so an entry may match in whichever section holds
    // it; names and languages play no part in the match.
    std::set<Tuple> catalogueTuples;
    const Json cat = parsed("newKeyInfos");
    for (const char* s : {"systemKey", "Keyboard", "Other"})
        for (const Json& g : cat.at(s).at("list"))
            for (const Json& e : g.at("keycodes"))
                catalogueTuples.insert(tupleOf(e));

    struct Group {
        const char* name;
        const char* lang;
        std::size_t entries;
    } expected[] = {{"mouse", "101_mouse", 9}, {"media", "124_media", 18}};
    const Json& list = doc.at("system").at("list");
    // The loop indexes both this list and the expected groups, so a different size has to end the
    // test first.
    ASSERT_EQ(list.size(), 2u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].at("name"), expected[i].name);
        EXPECT_EQ(list[i].at("lang"), expected[i].lang);
        EXPECT_EQ(list[i].at("keycodes").size(), expected[i].entries);
        for (const Json& e : list[i].at("keycodes")) {
            ++total;
            EXPECT_EQ(memberNames(e), (Names{"name", "code", "lang", "type", "code1", "code2", "code3"}));
            EXPECT_TRUE(catalogueTuples.count(tupleOf(e))) << "not in the key catalogue: " << e.dump();
        }
    }
    // 9 mouse and 18 media entries make 27.
    EXPECT_EQ(total, 27u);
    EXPECT_EQ(list[1].at("keycodes")[0].at("name"), "Volume +");
    EXPECT_EQ(list[1].at("keycodes")[0].at("code"), "KC_VOLD");
}

TEST(DataFiles, KeyboardLayoutListRows) {
    const Json doc = parsed("keyinfos");
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(memberNames(doc), (Names{"keyInfos"}));
    const Json& rows = doc.at("keyInfos");
    // Fatal on a mismatch, because the fixed positions up to 141 at the end of the test need all
    // 142 rows.
    ASSERT_EQ(rows.size(), 142u);
    int spacers = 0, withLang = 0;
    for (const Json& r : rows) {
        Names m = memberNames(r);
        // "lang" is optional in a row, but when present it must stand between "code" and "type";
        // the two lists allow no other shape.
        if (r.contains("lang")) {
            ++withLang;
            EXPECT_EQ(m, (Names{"name", "code", "lang", "type", "code1", "code2", "code3"}));
        } else {
            EXPECT_EQ(m, (Names{"name", "code", "type", "code1", "code2", "code3"}));
        }
        // Rows with this code are the gaps of the layout: a blank name and four zeros, 14 in all.
        if (r.at("code") == "KC_NO") {
            ++spacers;
            EXPECT_EQ(r.at("name"), " ");
            EXPECT_EQ(tupleOf(r), Tuple(0, 0, 0, 0));
        }
    }
    EXPECT_EQ(spacers, 14);
    EXPECT_EQ(withLang, 24);
    // Returns a copy of the first row with the code. A code that is not found gives a null value,
    // on which tupleOf() throws, so a missing row fails the test instead of passing unnoticed.
    const auto row = [&](const char* code) {
        for (const Json& r : rows)
            if (r.at("code") == code)
                return r;
        return Json();
    };
    // In these rows a modifier is a single bit in code1 with code2 at 0, and the right-hand key
    // has the left one's bit shifted by four: KC_LSFT is 0x02 and KC_RSFT 0x20. Plain keys such as
    // KC_ESC put their number in code2 and leave code1 at 0.
    struct Case {
        const char* code;
        Tuple tuple;
    } cases[] = {
        {"KC_ESC", {0x10, 0, 41, 0}},    {"KC_LSFT", {0x10, 0x02, 0, 0}},  {"KC_RSFT", {0x10, 0x20, 0, 0}},
        {"KC_LCTL", {0x10, 0x01, 0, 0}}, {"KC_LGUI", {0x10, 0x08, 0, 0}},  {"KC_LALT", {0x10, 0x04, 0, 0}},
        {"KC_RALT", {0x10, 0x40, 0, 0}}, {"KC_RCTL", {0x10, 0x10, 0, 0}},  {"KC_FN", {0x10, 0, 255, 0}},
        {"KC_APP", {0x10, 0, 101, 0}},   {"L-BUTTON", {0x10, 0x01, 0, 0}}, {"M-BUTTON", {0x10, 0x04, 0, 0}},
        {"KC_MOUSE", {0x10, 0, 0, 0}},   {"KC_PDOT", {0x10, 0, 99, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(tupleOf(row(c.code)), c.tuple) << c.code;
    EXPECT_EQ(row("KC_LALT").at("name"), "RAlt");
    EXPECT_EQ(rows[0].at("code"), "KC_ESC");
    EXPECT_EQ(rows[117].at("code"), "KC_PDOT");
    EXPECT_EQ(rows[141].at("code"), "KC_MOUSE");
}

// Holds the product definition and the generic one to the same members in the same order, since
// both are checked by one loop.
TEST(DataFiles, DefinitionFilesHaveEveryMember) {
    for (const char* name : {"mouse_info_mouseproduct", "mouse_info_mouse"}) {
        SCOPED_TRACE(name);
        const Json doc = parsed(name);
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(memberNames(doc), (Names{"name", "type", "keysLayout", "dpi", "dpiConfig", "light",
                                           "reportRate", "DefaultProfile"}));
        EXPECT_EQ(doc.at("name"), "Mouse");
        EXPECT_EQ(doc.at("type"), "V1");
        for (const Json& l : doc.at("keysLayout")) {
            EXPECT_EQ(memberNames(l), (Names{"keyName", "keyLeft", "keyRight", "keyTop", "line1Left",
                                             "line1Top", "line1Width", "line2Left", "line2Top", "line2Width",
                                             "line2Rotate", "keyDotLeft", "keyDotTop"}));
            // Exactly one of the two sides is set: the check fails when both are null and also
            // when both have a value.
            EXPECT_NE(l.at("keyLeft").is_null(), l.at("keyRight").is_null()) << l.dump();
        }
        // Six entries, matching the six fields dpi1_value to dpi6_value in the default
        // configuration below.
        ASSERT_EQ(doc.at("dpi").size(), 6u);
        for (const Json& p : doc.at("dpi")) {
            EXPECT_EQ(memberNames(p), (Names{"key", "dpiIndex", "dpiValue", "dpiColor", "dpiBgColor"}));
            // The background is the entry's own colour with "1a" appended, so "#112233" would need
            // "#1122331a". Changing one of the pair means changing the other.
            EXPECT_EQ(p.at("dpiBgColor").get<std::string>(), p.at("dpiColor").get<std::string>() + "1a");
        }
        EXPECT_EQ(memberNames(doc.at("dpiConfig")),
                  (Names{"min", "max", "defaultCount", "defaultSelected", "sliderMarks"}));
        for (const Json& m : doc.at("light"))
            EXPECT_EQ(memberNames(m), (Names{"name", "lang", "value", "brightness", "speed", "color"}));
        // Array order counts in this comparison, so the rates must stay ascending as written.
        EXPECT_EQ(doc.at("reportRate"), Json::parse(R"({"USB":[125,500,1000],"2.4G":[125,250,500,1000]})"));
        EXPECT_EQ(memberNames(doc.at("DefaultProfile")), (Names{"mouseKeys", "defaultConfig"}));
        EXPECT_EQ(memberNames(doc.at("DefaultProfile").at("defaultConfig")),
                  (Names{"light_mode", "report_rate", "dpi_index", "dpi_flag", "dpi_count", "dpi1_value",
                         "dpi2_value", "dpi3_value", "dpi4_value", "dpi5_value", "dpi6_value", "scroll_flag",
                         "lod_value", "sensor_flag", "key_respond", "sleep_light", "highspeed_mode",
                         "wakeup_flag"}));
        for (const Json& k : doc.at("DefaultProfile").at("mouseKeys"))
            EXPECT_EQ(memberNames(k),
                      (Names{"index", "keyValue", "keyName", "lang", "type", "code1", "code2", "code3"}));
    }
}

// Checks the known differences between the two definitions first, then copies them over and
// compares everything else at once.
TEST(DataFiles, GenericDefinitionDiffersOnlyWhereListed) {
    Json product = parsed("mouse_info_mouseproduct");
    Json generic = parsed("mouse_info_mouse");
    // Fatal on a mismatch, because positions 6 and 7 are read below.
    ASSERT_EQ(generic.at("keysLayout").size(), 9u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(generic["keysLayout"][i], product["keysLayout"][i]) << i;
    EXPECT_EQ(generic["keysLayout"][6].at("keyName"), "lightButton");
    // These are copies, so erasing the name leaves the document intact for the final comparison.
    // What remains shows that the light button and the entry after it share all their placement
    // numbers.
    auto lightNumbers = generic["keysLayout"][6];
    auto scrollUpNumbers = generic["keysLayout"][7];
    lightNumbers.erase("keyName");
    scrollUpNumbers.erase("keyName");
    EXPECT_EQ(lightNumbers, scrollUpNumbers);

    std::vector<int> genericDpi;
    for (const Json& p : generic.at("dpi"))
        genericDpi.push_back(p.at("dpiValue"));
    EXPECT_EQ(genericDpi, (std::vector<int>{1000, 1400, 2000, 3200, 6400, 10000}));
    EXPECT_EQ(generic.at("dpiConfig").at("max"), 12800);
    // The last slider mark equals the maximum, so the two have to move together.
    EXPECT_EQ(generic.at("dpiConfig").at("sliderMarks").back(), 12800);
    EXPECT_EQ(generic.at("dpiConfig").at("sliderMarks").size(), 14u);
    EXPECT_EQ(product.at("dpiConfig").at("sliderMarks").size(), 13u);

    // With the listed differences carried over, the two documents are the same.
    generic["keysLayout"] = product["keysLayout"];
    // Only the values are carried over here; index, key and colours of each entry still have to
    // agree in the final comparison.
    for (std::size_t i = 0; i < 6; ++i)
        generic["dpi"][i]["dpiValue"] = product["dpi"][i]["dpiValue"];
    generic["dpiConfig"] = product["dpiConfig"];
    // Builds the names dpi1_value to dpi6_value; other fields of the default configuration are
    // left untouched, so they are still compared.
    for (int n = 1; n <= 6; ++n) {
        const std::string f = "dpi" + std::to_string(n) + "_value";
        generic["DefaultProfile"]["defaultConfig"][f] = product["DefaultProfile"]["defaultConfig"][f];
    }
    // A difference that was not copied above fails here, including a member added to just one of
    // the files.
    EXPECT_EQ(generic, product);
}
