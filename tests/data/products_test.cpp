// Product registry, definition loading and its summary, asset base path.

#include "data/data_files.h"
#include "data/device_definition.h"
#include "data/product_registry.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvik;

TEST(Products, FindProductAlwaysResolvesToTheOrvikRow) {
    const ProductEntry orvik{"Orvik", "Orvik", "mouse_info_mouseproduct"};
    // A second registry row would break this test, which expects every name to end at the same
    // one.
    ASSERT_EQ(productRegistry().size(), 1u);
    EXPECT_EQ(defaultProduct(), orvik);
    // The lookup has no "not found" result: an empty name, an unrelated one or another spelling
    // still gets the registry's row.
    for (const char* name : {"Orvik", "Orvik Pro Wireless", "USB DONGLE", "", "orvik", "ORVIK"})
        EXPECT_EQ(findProduct(QString::fromLatin1(name)), orvik) << name;
}

TEST(Products, EachTraitFollowsItsOwnPartOfTheName) {
    const struct {
        const char* name;
        // "Dace" anywhere in the name means ten buttons. The match is case-sensitive, so "Orvik
        // DACE" stays at six.
        int buttons;
        // Follows "Pro" in the name, again case-sensitive, and independently of the picture.
        bool extended;
        // When several words match there is an order: Cobalt comes before Lumo, and Lumo before
        // Brisa Mk2. With no match it is "brisa". The capital in "Lumo" is part of the value.
        const char* picture;
    } cases[] = {
        {"Orvik", 6, false, "brisa"},
        {"Cobalt Pro", 6, true, "cobalt"},
        {"Brisa Mk2 Pro X", 6, true, "brisa_mk2"},
        {"Brisa Mk2", 6, false, "brisa_mk2"},
        {"Orvik Cobalt Lumo", 6, false, "cobalt"},
        {"Lumo Brisa Mk2", 6, false, "Lumo"},
        {"Brisa Mk2 Dace", 10, false, "brisa_mk2"},
        {"Orvik Dace 2", 10, false, "brisa"},
        {"Orvik DACE", 6, false, "brisa"},
        {"cobalt pro", 6, false, "brisa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProductEntry p = findProduct(QString::fromLatin1(c.name));
        EXPECT_EQ(p.buttons, c.buttons);
        EXPECT_EQ(p.extendedLayout, c.extended);
        EXPECT_EQ(p.picture, QLatin1String(c.picture));
        // The definition is the registry row's, whatever the traits.
        EXPECT_EQ(p.configFile, defaultProduct().configFile);
    }
}

TEST(Products, AssetBasePath) {
    struct Case {
        const char* path;
        // ".." when the path has a whole segment "detail" after a slash, "." otherwise. How deep
        // the path goes does not matter: "/a/detail/b/c" still gives "..", whereas "/details" and
        // a bare "detail" do not match.
        const char* base;
    } cases[] = {
        {"/detail", ".."},
        {"/detail/", ".."},
        {"/detail/index.html", ".."},
        {"/app/detail", ".."},
        {"/a/detail/b/c", ".."},
        {"/", "."},
        {"/index.html", "."},
        {"", "."},
        {"/details", "."},
        {"/detailed/", "."},
        {"detail", "."},
        {"/home/detailx", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assetBasePath(QString::fromLatin1(c.path)), QLatin1String(c.base)) << c.path;
}

TEST(Definition, ListedProductSummary) {
    // Name to registry entry, entry to parsed file, file to summary. Each result is checked with a
    // fatal assertion before it is dereferenced, as a failed one carries only an error.
    auto loaded = loadDefinition(findProduct(QStringLiteral("Orvik")));
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    auto result = summarizeDefinition(*loaded.definition);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const DefinitionSummary& s = *result.summary;

    ASSERT_EQ(s.keysLayout.size(), 5u); // slot 5 (DPI loop) has no label on the picture
    EXPECT_EQ(s.keysLayout[0].keyName, QStringLiteral("leftButton"));
    // A label is placed from one side; the side not given stays empty rather than 0, which would
    // be a real position.
    EXPECT_FALSE(s.keysLayout[0].keyLeft.has_value());
    EXPECT_EQ(s.keysLayout[0].keyRight, 295);
    EXPECT_EQ(s.keysLayout[1].line2Rotate, -26);
    EXPECT_EQ(s.keysLayout[4].keyDotLeft, -3);
    // The picture's labels and the key list are named separately: entry 3 is "forwardButton" here,
    // but the key in slot 3 is "backward".
    EXPECT_EQ(s.keysLayout[3].keyName, QStringLiteral("forwardButton"));

    ASSERT_EQ(s.keys.size(), 6u);
    EXPECT_EQ(s.keys[3].keyName(), "backward");
    EXPECT_EQ(s.keys[5].json(), KeyAssignment::make(5, 5, "dpi", "110_dpi", 0x21, 0x55, 0, 0).json());

    EXPECT_EQ(s.config.json().size(), 18u);
    // get() returns 0 for a member that is absent, so has() is needed to tell that from a stored
    // 0.
    EXPECT_FALSE(s.config.has("move_light_flag"));
    EXPECT_EQ(s.config.get("move_light_flag"), 0);
    EXPECT_EQ(s.config.get("dpi6_value"), 12000);
    EXPECT_EQ(s.config.get("sensor_flag"), 0);
    EXPECT_EQ(s.config.get("key_respond"), 8);

    ASSERT_EQ(s.dpi.size(), 6u);
    EXPECT_EQ(s.dpi[5].dpiValue, 12000);
    EXPECT_EQ(s.dpi[5].dpiBgColor, QStringLiteral("#8000801a"));
    EXPECT_EQ(s.dpi[2].key, QStringLiteral("2"));
    EXPECT_EQ(s.dpiConfig.min, 200);
    EXPECT_EQ(s.dpiConfig.max, 24000);
    EXPECT_EQ(s.dpiConfig.defaultCount, 6);
    EXPECT_EQ(s.dpiConfig.defaultSelected, 2);
    // The first and last marks coincide with the range's min and max.
    EXPECT_EQ(s.dpiConfig.sliderMarks.front(), 200);
    EXPECT_EQ(s.dpiConfig.sliderMarks.back(), 24000);
    // The summary also carries the layout as untouched JSON beside the parsed list.
    EXPECT_EQ(s.keysLayoutJson, loaded.definition->json().at("keysLayout"));
}

TEST(Definition, EmbeddedLoaderParsesOnceAndKnowsTheFileSet) {
    const ProductEntry generic{"x", "Generic", "mouse_info_mouse"};
    auto a = loadDefinition(generic);
    auto b = loadDefinition(generic);
    ASSERT_TRUE(a.ok() && b.ok());
    // The addresses are compared, not the contents: both results must share one parsed document.
    EXPECT_EQ(&a.definition->json(), &b.definition->json());
    EXPECT_EQ(a.definition->json().at("keysLayout").size(), 9u);

    // The key tables belong to the same set.
    EXPECT_TRUE(loadDefinition({"x", "Keys", "keys"}).ok());
    auto missing = loadDefinition({"x", "Nowhere", "mouse_info_nowhere"});
    EXPECT_FALSE(missing.ok());
    // The error names the path that was looked up, built from the entry's file name and not from
    // the product's name.
    EXPECT_TRUE(missing.error.contains(QLatin1String("./mouse_info_nowhere.json")))
        << missing.error.toStdString();
}

TEST(Definition, LoaderFailures) {
    // Counts how often each file is asked for. The reader below captures this map and the file
    // table by reference, so both must outlive the loader.
    std::map<QString, int> reads;
    // "null" and "{}" are valid JSON and still refused, while one member is enough for "fine" to
    // load.
    const std::map<QString, QByteArray> files{
        {"empty", ""},
        {"null", "null"},
        {"blank", "{}"},
        {"broken", "{\"name\":"},
        {"fine", R"({"name":"Mouse"})"},
    };
    DefinitionLoader loader([&](const QString& name) -> std::optional<QByteArray> {
        ++reads[name];
        auto it = files.find(name);
        // No value means that there is no such file, which is different from a file with no
        // content, such as "empty".
        if (it == files.end())
            return std::nullopt;
        return it->second;
    });
    for (const char* name : {"empty", "null", "blank", "broken"}) {
        auto r = loader.load({"id", "Brisa", QString::fromLatin1(name)});
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error, QStringLiteral("Invalid config file format for Brisa")) << name;
    }
    auto notFound = loader.load({"id", "Brisa", "absent"});
    EXPECT_FALSE(notFound.ok());
    // Only the presence of an error is required for an absent file, not its wording.
    EXPECT_FALSE(notFound.error.isEmpty());

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(loader.load({"id", "Brisa", "fine"}).ok());
    // This file already failed in the loop above. Asking again must not read it again.
    loader.load({"id", "Brisa", "empty"});
    EXPECT_EQ(reads["fine"], 1);
    // Failures are remembered as well as successes, so a loader does not notice a file that is
    // repaired later.
    EXPECT_EQ(reads["empty"], 1);
}

TEST(Definition, SummaryNamesTheMissingMember) {
    // A copy, not a reference, because the loaded result is a temporary that ends with this
    // statement.
    const Json full = loadDefinition(defaultProduct()).definition->json();
    struct Case {
        const char* remove;
        // The member to remove from, or null for the top level of the document.
        const char* within;
        const char* expected;
    } cases[] = {
        {"keysLayout", nullptr, "keysLayout"},
        {"DefaultProfile", nullptr, "DefaultProfile"},
        {"mouseKeys", "DefaultProfile", "DefaultProfile.mouseKeys"},
        {"defaultConfig", "DefaultProfile", "DefaultProfile.defaultConfig"},
        {"dpi", nullptr, "dpi"},
        {"dpiConfig", nullptr, "dpiConfig"},
    };
    for (const auto& c : cases) {
        // Each case starts from the complete document, so exactly one member is missing at a time.
        Json doc = full;
        (c.within ? doc[c.within] : doc).erase(c.remove);
        auto r = summarizeDefinition(DeviceDefinition(std::make_shared<const Json>(doc)));
        EXPECT_FALSE(r.ok()) << c.remove;
        // The error ends with the full path, so a nested member is reported together with its
        // parent, as in "DefaultProfile.mouseKeys".
        EXPECT_TRUE(r.error.endsWith(QLatin1String(c.expected))) << r.error.toStdString();
    }
    Json wrongKind = full;
    // The member is present but is an object instead of a list, which must fail just as a missing
    // one does.
    wrongKind["dpi"] = Json::object();
    EXPECT_FALSE(summarizeDefinition(DeviceDefinition(std::make_shared<const Json>(wrongKind))).ok());
    // A default-made definition has no document behind it and must give an error, not a crash.
    EXPECT_FALSE(summarizeDefinition(DeviceDefinition()).ok());
}

TEST(Definition, InitialDpiRange) {
    const DpiConfig c = initialDpiConfig();
    EXPECT_EQ(c.min, 200);
    // Half the maximum of the listed product's own definition, which is 24000, so the range
    // changes once that definition is used.
    EXPECT_EQ(c.max, 12000);
    // The marks are not evenly spaced: the last step goes from 1000 straight to the maximum.
    EXPECT_EQ(c.sliderMarks, (std::vector<int>{200, 400, 600, 800, 1000, 12000}));
}
