// The shipped catalogues: ids per language, placeholders, and the texts the screens quote.

#include "catalogue_ids.h"
#include "quoted_texts.h"

#include "i18n/string_catalog.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <map>

using namespace orvik;
using namespace orvik::test;

namespace {

// The array length is deduced from the argument, so the id tables need no separate count or end
// marker.
template <size_t N> QStringList toList(const char* const (&ids)[N]) {
    QStringList out;
    for (const char* id : ids)
        out << QString::fromUtf8(id);
    return out;
}

// Loads each catalogue once per test process. The returned reference stays valid while other
// languages are added, because a std::map does not move its elements.
const StringCatalog& shipped(const QString& code) {
    static std::map<QString, StringCatalog> cache;
    auto it = cache.find(code);
    if (it == cache.end()) {
        QString error;
        auto catalogue = StringCatalog::load(code, &error);
        // A failed load is reported here but does not stop the test. An empty catalogue is cached
        // in its place, so the failure shows on the first request and later callers simply find no
        // ids.
        EXPECT_TRUE(catalogue.has_value()) << error.toStdString();
        it = cache.emplace(code, catalogue.value_or(StringCatalog{})).first;
    }
    return it->second;
}

// Works on its own copy and renames in place, so the order and the count of the ids stay the same.
// A rename whose old id is not in the list has no effect.
QStringList replaced(QStringList ids, const std::map<QString, QString>& renames) {
    for (QString& id : ids) {
        auto it = renames.find(id);
        if (it != renames.end())
            id = it->second;
    }
    return ids;
}

// An id in drop that the list does not hold is passed over silently, which is why the tests check
// the size of the result before they use it.
QStringList without(QStringList ids, const QStringList& drop) {
    ids.removeIf([&](const QString& id) { return drop.contains(id); });
    return ids;
}

// For comparisons in which the order of ids in a catalogue does not matter.
QStringList sorted(QStringList ids) {
    ids.sort();
    return ids;
}

// Together with en_US, vi_VN and zh_CN these make up the ten shipped codes.
const QStringList kSevenCodes = {"de_DE", "es_ES", "fr_FR", "ja_JP", "ko_KR", "pl_PL", "ru_RU"};

} // namespace

TEST(Catalogues, TenAreShippedAndParse) {
    EXPECT_EQ(StringCatalog::shippedCodes().size(), 10);
    for (const QString& code : StringCatalog::shippedCodes()) {
        QString error;
        EXPECT_TRUE(StringCatalog::load(code, &error).has_value())
            << code.toStdString() << ": " << error.toStdString();
    }
    // A code that is not shipped gives no catalogue, rather than falling back to English at this
    // level.
    EXPECT_FALSE(StringCatalog::load("pt_BR").has_value());
}

TEST(Catalogues, EnglishHasItsIdsInFileOrder) {
    const QStringList english = toList(kEnglishIds);
    ASSERT_EQ(english.size(), 338);
    // Both sides stay unsorted on purpose: the program's own ids must follow the 338 others, and
    // moving an entry in the file fails the test.
    EXPECT_EQ(shipped("en_US").ids(), english + toList(kProgramIds));
}

// The two renames leave the count alone and dropping 10_name takes one away, so 338 becomes 337.
// The program's own ids are added on top of that.
TEST(Catalogues, VietnameseLacksThreeAndHasTheTwoMisspelledIds) {
    const QStringList expected = without(
        replaced(toList(kEnglishIds), {{"resetting", "resettings"}, {"downMoveLight", "downMoveLigh"}}),
        {"10_name"});
    ASSERT_EQ(expected.size(), 337);
    EXPECT_EQ(sorted(shipped("vi_VN").ids()), sorted(expected + toList(kProgramIds)));
}

TEST(Catalogues, ChineseLacksLoadingAndHasTheTwoDpiSteps) {
    QStringList expected = without(toList(kEnglishIds), {"loading"});
    expected << "111_dpiadd"
             << "111_dpisubtract";
    // 338 less loading is 337, and the two DPI steps bring it to 339. Unlike English and
    // Vietnamese, this list expects none of kProgramIds.
    ASSERT_EQ(expected.size(), 339);
    EXPECT_EQ(sorted(shipped("zh_CN").ids()), sorted(expected));
}

TEST(Catalogues, SevenOthersShareTheEnglishIdsLessSixtyThree) {
    const QStringList dropped = toList(kIdsOnlyInMainLanguages);
    ASSERT_EQ(dropped.size(), 63);
    const QStringList expected = without(toList(kEnglishIds), dropped);
    // 338 - 63 = 275 also proves that every dropped id was in the English list; one unknown id
    // among them would leave 276.
    ASSERT_EQ(expected.size(), 275);
    for (const QString& code : kSevenCodes)
        EXPECT_EQ(sorted(shipped(code).ids()), sorted(expected)) << code.toStdString();
}

TEST(Catalogues, PlaceholdersMatchEnglishInEveryLanguage) {
    const StringCatalog& english = shipped("en_US");
    // Collected in the file order of the English catalogue, so the list below fixes the order as
    // well as the ids. A new English text with a placeholder has to be added there.
    QStringList withPlaceholders;
    for (const QString& id : english.ids())
        if (!placeholderNames(*english.text(id)).isEmpty())
            withPlaceholders << id;
    EXPECT_EQ(
        withPlaceholders,
        QStringList({"findDevice",         "lessThan",        "macroDeleteUnbound",  "macroDeleteBoundOne",
                     "macroDeleteBound",   "macroDeleted",    "macroDeletedButtons", "macroHeldAsk",
                     "macroReleasesAdded", "macroStillHeld",  "macroFaultAt",        "macroFaultIn",
                     "macroFaultPause",    "macroFaultDelay", "macroFaultKey",       "macroFaultTooMany",
                     "macroDraftKept",     "mouseInUse",      "stillHolds",          "lastRead",
                     "profileNotTaken",    "profileUnsure",   "batteryLowTitle",     "batteryLowBody",
                     "profileOptions",     "appsDialogTitle", "addAppCountdown",     "removeApp",
                     "appAdded",           "appFocusUnknown", "appIdTooLong",        "appAlreadyBound",
                     "appBoundElsewhere",  "appNotBound",     "appTooMany",          "macroEditNamed",
                     "macroDeleteNamed",   "eventPressed",    "eventReleased",       "recordingStopHint"}));

    for (const QString& code : StringCatalog::shippedCodes()) {
        const StringCatalog& catalogue = shipped(code);
        for (const QString& id : catalogue.ids()) {
            const auto text = catalogue.text(id);
            const auto reference = english.text(id);
            // An id that English lacks, such as 111_dpiadd in Chinese, is expected to have no
            // placeholders.
            const QStringList expected = reference ? placeholderNames(*reference) : QStringList{};
            // Order and repeats count in this comparison, so a translation that swaps two
            // placeholders fails even though it uses the same names.
            EXPECT_EQ(placeholderNames(*text), expected) << code.toStdString() << " " << id.toStdString();
        }
    }
}

TEST(Catalogues, OnlyMoveLightIsEmpty) {
    for (const QString& code : StringCatalog::shippedCodes()) {
        const StringCatalog& catalogue = shipped(code);
        for (const QString& id : catalogue.ids()) {
            // An empty text is a real entry, not a missing one. In these two catalogues moveLight
            // must be empty, and in the others it must have text if it is there.
            const bool mayBeEmpty = id == "moveLight" && (code == "en_US" || code == "vi_VN");
            EXPECT_EQ(catalogue.text(id)->isEmpty(), mayBeEmpty)
                << code.toStdString() << " " << id.toStdString();
        }
    }
}

TEST(Catalogues, TranslationsAreNotEnglishLeftovers) {
    // Ids whose text may rightly read the same as in English (names, numbers, loan words).
    const QSet<QString> sameAllowed = {"10_name",     "110_dpi",
                                       "dpiSetting",  "dpi",
                                       "2.4GConnect", "windows",
                                       "133",         "multimedia",
                                       "126",         "127",
                                       "130",         "stopPlaying",
                                       "530",         "recordMacro",
                                       "143",         "mailbox",
                                       "neonLight",   "system",
                                       "systemKey",   "milliseconds",
                                       "navigation",  "launchXboxGameBar",
                                       "128",         "stopRecording"};
    const StringCatalog& english = shipped("en_US");
    for (const QString& code : StringCatalog::shippedCodes()) {
        if (code == "en_US")
            continue;
        const StringCatalog& catalogue = shipped(code);
        // Counts texts equal to the English ones, leaving out ids that English lacks, empty
        // English texts and the allowed ids above.
        int same = 0;
        for (const QString& id : catalogue.ids()) {
            const auto reference = english.text(id);
            if (reference && !reference->isEmpty() && *reference == *catalogue.text(id) &&
                !sameAllowed.contains(id))
                ++same;
        }
        // Up to eight repeats per language pass; the ninth fails the test.
        EXPECT_LE(same, 8) << code.toStdString() << " repeats English in " << same << " texts";
    }
}

TEST(Catalogues, EnglishTextsTheScreensQuoteAreVerbatim) {
    const StringCatalog& english = shipped("en_US");
    for (const auto& [id, text] : kQuotedEnglish) {
        const auto actual = english.text(QString::fromUtf8(id));
        // Stops the test before the empty optional would be read on the next line.
        ASSERT_TRUE(actual.has_value()) << id;
        // Turned into std::string so that the characters are compared and not the pointers, and a
        // failure prints both texts.
        EXPECT_EQ(actual->toStdString(), std::string(text)) << id;
    }
}

TEST(Catalogues, EveryIdTheProgramAsksForIsInEnglish) {
    QStringList used = toList(kUsedIds);
    for (const auto& quoted : kQuotedEnglish)
        used << QString::fromUtf8(quoted.id);
    // Comparing with an empty list makes a failure print the very ids that are missing. English is
    // the last catalogue a lookup tries, so an id absent there would appear on screen as itself.
    EXPECT_EQ(shipped("en_US").missing(used), QStringList{});
}

TEST(Catalogues, FixedTextsOfOtherLanguages) {
    struct Case {
        const char* code;
        const char* id;
        const char* text;
    };
    // Texts other parts of the program compare against or show as given.
    const Case cases[] = {
        {"zh_CN", "530", "宏"},
        {"zh_CN", "111_dpiadd", "DPI +"},
        {"zh_CN", "111_dpisubtract", "DPI -"},
        {"vi_VN", "addDevice", "Thêm thiết bị mới"},
        {"zh_CN", "onboardConfig", "板载配置"},
        {"ru_RU", "onboardConfig", "Встроеная конфигурация"},
        {"pl_PL", "onboardConfig", "Konfiguracja pokładowa."},
        {"ko_KR", "onboardConfig", "온보드 구성"},
        {"ja_JP", "onboardConfig", "オンボード設定"},
        {"fr_FR", "onboardConfig", "Configuration intégrée"},
        {"es_ES", "onboardConfig", "Configuración integrada"},
        {"de_DE", "onboardConfig", "Onboard-Konfiguration"},
    };
    for (const Case& c : cases) {
        const auto text = shipped(c.code).text(c.id);
        ASSERT_TRUE(text.has_value()) << c.code << " " << c.id;
        EXPECT_EQ(text->toStdString(), std::string(c.text)) << c.code << " " << c.id;
    }
}

TEST(StringCatalogParsing, RefusesWhatIsNotAFlatTextObject) {
    struct Case {
        const char* json;
        bool ok;
    };
    // Dots in a key, empty texts and an empty object are accepted. An array, a nested object, a
    // number as value, cut-off JSON and empty input are refused as a whole, with no partial
    // catalogue.
    const Case cases[] = {
        {R"({"a":"x","b.c":"","2.4G":"y"})", true},
        {R"({})", true},
        {R"(["a"])", false},
        {R"({"a":{"b":"c"}})", false},
        {R"({"a":1})", false},
        {R"({"a":"x",)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        QString error;
        const auto catalogue = StringCatalog::fromJson(QByteArray(c.json), &error);
        EXPECT_EQ(catalogue.has_value(), c.ok) << c.json;
        // A refusal must come with a message, which is what the loading tests print.
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.json;
        }
    }
    // The keys are deliberately not in alphabetical order: z, a, m must come back as written. A
    // plain QJsonObject would hand them back sorted, and the file-order check on English relies on
    // this.
    const auto ordered = StringCatalog::fromJson(R"({"z":"1","a":"2","m":""})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->ids(), QStringList({"z", "a", "m"}));
    // An id with an empty text gives an empty string, while an unknown id gives no value at all.
    // Lookups need the difference to decide whether to fall back.
    EXPECT_EQ(ordered->text("m"), QString());
    EXPECT_EQ(ordered->text("q"), std::nullopt);
    // The missing ids come back in the order they were asked for, here q before r.
    EXPECT_EQ(ordered->missing({"a", "q", "z", "r"}), QStringList({"q", "r"}));
}

TEST(StringCatalogParsing, PlaceholderNames) {
    EXPECT_EQ(placeholderNames("Found {{count}} devices"), QStringList{"count"});
    // A name used twice is listed twice, so a translation that drops one of the repeats can be
    // told from its English original.
    EXPECT_EQ(placeholderNames("{{a}} and {{b}} and {{a}}"), QStringList({"a", "b", "a"}));
    // Single braces are plain text, and so is a double brace that is not closed.
    EXPECT_EQ(placeholderNames("no {placeholder} here {{unclosed"), QStringList{});
}
