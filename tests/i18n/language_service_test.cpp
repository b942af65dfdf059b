// LanguageService: resolving, the start and language rules, lookups with fallbacks, the tray command.

#include "i18n/language_service.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvik;

namespace {

// Notes the code before it throws, so a failing call is counted as well.
struct TrayRecorder : TrayLanguageHost {
    QStringList calls;
    bool fail = false;
    void update_tray_language(const QString& lang) override {
        calls << lang;
        if (fail)
            throw std::runtime_error("tray menu unavailable");
    }
};

// Values carried by one signal, in order.
struct SignalLog {
    QStringList values;
    // Records from the moment it is built, so its place before or after start() decides what a
    // test sees. The connected lambda keeps the log's address, so the log must stay where it is
    // for as long as the service may emit.
    template <typename Signal> SignalLog(LanguageService& service, Signal signal) {
        QObject::connect(&service, signal, [this](const QString& value) { values << value; });
    }
};

// GoogleTest builds a new fixture for each test, so the store starts out empty and the recorder
// without calls.
class LanguageServiceTest : public ::testing::Test {
protected:
    MemoryKeyValueStore storage;
    TrayRecorder tray;

    std::optional<QString> stored() const { return storage.getItem("language"); }
};

} // namespace

TEST(ResolveLanguage, MapsOnlyChineseAndVietnameseAwayFromEnglish) {
    // The match is exact: zh and vi are accepted as short forms, but ZH, vi-VN and zh-Hans differ
    // in case, separator or script and give English, like an empty code.
    const std::pair<const char*, const char*> cases[] = {
        {"zh", "zh_CN"},    {"zh_CN", "zh_CN"}, {"vi", "vi_VN"},    {"vi_VN", "vi_VN"}, {"en", "en_US"},
        {"en_US", "en_US"}, {"de_DE", "en_US"}, {"ja_JP", "en_US"}, {"ru_RU", "en_US"}, {"zh-Hans", "en_US"},
        {"zh_TW", "en_US"}, {"ZH", "en_US"},    {"vi-VN", "en_US"}, {"", "en_US"},      {"xx", "en_US"},
    };
    for (const auto& [given, resolved] : cases)
        EXPECT_EQ(LanguageService::resolveLanguage(given), resolved) << given;
}

TEST(DocumentLang, EnglishCodesGiveEnEverythingElseVi) {
    EXPECT_EQ(LanguageService::documentLangFor("en_US"), "en");
    EXPECT_EQ(LanguageService::documentLangFor("en"), "en");
    // Chinese gives vi as well, since the function tells English codes from the rest and does not
    // name the language itself.
    EXPECT_EQ(LanguageService::documentLangFor("zh_CN"), "vi");
    EXPECT_EQ(LanguageService::documentLangFor("vi_VN"), "vi");
    EXPECT_EQ(LanguageService::documentLangFor("de_DE"), "vi");
}

TEST_F(LanguageServiceTest, StartFollowsTheStoredLanguage) {
    struct Case {
        std::optional<QString> stored;
        const char* lang;
        const char* attr;
    };
    const Case cases[] = {
        {std::nullopt, "en_US", "en"}, {"zh", "zh_CN", "vi"}, {"de_DE", "en_US", "en"},
        {"vi_VN", "vi_VN", "vi"},      {"en", "en_US", "en"}, {"", "en_US", "en"},
    };
    for (const Case& c : cases) {
        MemoryKeyValueStore store;
        // Keeps two cases apart: no stored key at all, and a key holding an empty text. Both start
        // in English.
        if (c.stored)
            store.setItem("language", *c.stored);
        TrayRecorder recorder;
        LanguageService service(store, &recorder);
        service.start();
        const std::string label = c.stored ? c.stored->toStdString() : "(nothing)";
        EXPECT_EQ(service.lang(), c.lang) << label;
        // The start writes the resolved code back, so a stored zh becomes zh_CN and de_DE becomes
        // en_US.
        EXPECT_EQ(store.getItem("language"), QString(c.lang)) << label;
        // Worked out from the resolved code: a stored de_DE gives en here, although
        // documentLangFor would give vi for de_DE itself.
        EXPECT_EQ(service.documentLang(), c.attr) << label;
        EXPECT_EQ(recorder.calls, QStringList{c.lang}) << label;
    }
}

TEST_F(LanguageServiceTest, StartRunsOnceAndAnnouncesChanges) {
    storage.setItem("language", "vi_VN");
    LanguageService service(storage, &tray);
    // Both logs are connected before start(), because the start itself announces the stored
    // language when it differs from the one the service was built with.
    SignalLog langs(service, &LanguageService::langChanged);
    SignalLog attrs(service, &LanguageService::documentLangChanged);
    service.start();
    service.start();
    // One entry in each list shows that the second start() neither calls the tray nor emits again.
    EXPECT_EQ(tray.calls, QStringList{"vi_VN"});
    EXPECT_EQ(langs.values, QStringList{"vi_VN"});
    EXPECT_EQ(attrs.values, QStringList{"vi"});
}

TEST_F(LanguageServiceTest, ChoosingAnotherLanguageSendsTheTrayCommandTwiceThenOnce) {
    LanguageService service(storage, &tray);
    service.start();
    SignalLog langs(service, &LanguageService::langChanged);
    // Forgets the call made by start(), so the counts below belong to changeLanguage alone.
    tray.calls.clear();

    service.changeLanguage("vi_VN");
    EXPECT_EQ(service.lang(), "vi_VN");
    EXPECT_EQ(stored(), "vi_VN");
    EXPECT_EQ(service.documentLang(), "vi");
    // The tray is told twice: first with the code as it was given, then again because the current
    // language changed.
    EXPECT_EQ(tray.calls, QStringList({"vi_VN", "vi_VN"}));
    EXPECT_EQ(langs.values, QStringList{"vi_VN"});
    EXPECT_EQ(service.t("addDevice"), "Thêm thiết bị mới");

    service.changeLanguage("vi_VN");
    // Choosing the current language again sends the code as given and stops there, which adds one
    // call and no signal.
    EXPECT_EQ(tray.calls, QStringList({"vi_VN", "vi_VN", "vi_VN"}));
    EXPECT_EQ(langs.values, QStringList{"vi_VN"});

    service.changeLanguage("en_US");
    EXPECT_EQ(service.lang(), "en_US");
    EXPECT_EQ(service.documentLang(), "en");
    // Skips the three Vietnamese calls already checked and looks at the two for English.
    EXPECT_EQ(tray.calls.mid(3), QStringList({"en_US", "en_US"}));
    EXPECT_EQ(langs.values, QStringList({"vi_VN", "en_US"}));
    EXPECT_EQ(service.t("addDevice"), "Add new device");
}

TEST_F(LanguageServiceTest, AnUnresolvedCodeIsStoredAndSentBeforeTheResolvedOne) {
    LanguageService service(storage, &tray);
    service.start();
    tray.calls.clear();

    service.changeLanguage("zh");
    EXPECT_EQ(service.lang(), "zh_CN");
    EXPECT_EQ(tray.calls, QStringList({"zh", "zh_CN"}));
    // zh is stored first and then overwritten by zh_CN, so the short form does not remain in the
    // store.
    EXPECT_EQ(stored(), "zh_CN");
    EXPECT_EQ(service.documentLang(), "vi");

    // A code that resolves to the current language: only the code as given is stored and sent.
    tray.calls.clear();
    // Goes back to English so that de_DE, which resolves to en_US, matches the current language.
    service.changeLanguage("en_US");
    tray.calls.clear();
    service.changeLanguage("de_DE");
    EXPECT_EQ(service.lang(), "en_US");
    EXPECT_EQ(tray.calls, QStringList{"de_DE"});
    // The second step is skipped when the resolved language is already current, so nothing
    // replaces de_DE in the store. The document language follows the given code and becomes vi
    // while lang() stays en_US. A later start() would resolve the stored de_DE to en_US again.
    EXPECT_EQ(stored(), "de_DE");
    EXPECT_EQ(service.documentLang(), "vi");
}

TEST_F(LanguageServiceTest, AFailingTrayCommandIsLoggedAndStopsNothing) {
    // Built before the service, because the tray call made by start() already logs the first of
    // the three warnings.
    test::LogCapture warnings("orvik.i18n");
    tray.fail = true;
    LanguageService service(storage, &tray);
    service.start();
    service.changeLanguage("vi_VN");
    // The second call for vi_VN shows that the exception from the first one did not cut
    // changeLanguage short.
    EXPECT_EQ(tray.calls, QStringList({"en_US", "vi_VN", "vi_VN"}));
    EXPECT_EQ(stored(), "vi_VN");
    EXPECT_EQ(service.lang(), "vi_VN");
    ASSERT_EQ(warnings.warnings().size(), 3);
    EXPECT_TRUE(warnings.warnings()[1].contains("Failed to update tray language:"))
        << warnings.warnings()[1].toStdString();
    EXPECT_TRUE(warnings.warnings()[1].contains("tray menu unavailable"));
}

TEST_F(LanguageServiceTest, WorksWithoutAHost) {
    // A null host means there is no tray to tell; storing and switching the language work the
    // same.
    LanguageService service(storage, nullptr);
    service.start();
    service.changeLanguage("vi_VN");
    EXPECT_EQ(service.lang(), "vi_VN");
    EXPECT_EQ(stored(), "vi_VN");
}

TEST_F(LanguageServiceTest, LookupsFallBackToEnglishThenToTheId) {
    struct Case {
        const char* lang;
        const char* id;
        const char* text;
    };
    // A lookup tries the current language, then English, then gives back the id. Vietnamese has
    // resetting under another spelling, so it shows the English Reset. 111_dpisubtract is in the
    // Chinese catalogue but not in English, so English shows the id. An empty text counts as
    // found: moveLight gives nothing rather than its id. Dots and colons in an id have no special
    // meaning.
    const Case cases[] = {
        {"vi_VN", "resetting", "Reset"},
        {"vi_VN", "downMoveLight", "Moving without turning off backlight"},
        {"vi_VN", "moveLight", ""},
        {"vi_VN", "10_name", "Velkor Brisa A"},
        {"zh_CN", "loading", "Loading..."},
        {"zh_CN", "111_dpisubtract", "DPI -"},
        {"zh_CN", "530", "宏"},
        {"en_US", "111_dpisubtract", "111_dpisubtract"},
        {"en_US", "2.4GConnect", "2.4G"},
        {"zh_CN", "2.4GConnect", "2.4G"},
        {"en_US", "Ctrl + C", "Ctrl + C"},
        {"vi_VN", "Ctrl + C", "Ctrl + C"},
        {"zh_CN", "Ctrl + C", "Ctrl + C"},
        {"en_US", "Game: night.1", "Game: night.1"},
        {"en_US", "", ""},
        {"en_US", "onboardConfig", "Onboard configuration"},
        {"zh_CN", "onboardConfig", "板载配置"},
    };
    for (const Case& c : cases) {
        MemoryKeyValueStore store;
        store.setItem("language", c.lang);
        LanguageService service(store, nullptr);
        service.start();
        EXPECT_EQ(service.t(c.id).toStdString(), std::string(c.text)) << c.lang << " " << c.id;
    }
}

TEST_F(LanguageServiceTest, PlaceholdersAreFilledFromTheGivenValues) {
    LanguageService service(storage, nullptr);
    service.start();
    EXPECT_EQ(service.t("findDevice", {{"count", 1}}), "Found 1 devices");
    // A placeholder without a value stays in the text as written, and a value whose name the text
    // does not use is ignored.
    EXPECT_EQ(service.t("findDevice"), "Found {{count}} devices");
    EXPECT_EQ(service.t("findDevice", {{"val", 3}}), "Found {{count}} devices");
    EXPECT_EQ(service.t("lessThan", {{"val", "25%"}}), "Less than 25%");
    // A value that itself looks like a placeholder is not expanded again.
    EXPECT_EQ(service.t("lessThan", {{"val", "{{val}}"}}), "Less than {{val}}");
    // Ids that are not catalogue ids get their placeholders filled too.
    EXPECT_EQ(service.t("{{a}}-{{b}}-{{a}}", {{"a", "x"}}), "x-{{b}}-x");

    service.changeLanguage("zh");
    EXPECT_EQ(service.t("findDevice", {{"count", 1}}), "已找到 1 个设备");
}

TEST_F(LanguageServiceTest, UnreadableCataloguesFallBackAndAreNotRetried) {
    QStringList requested;
    // Stands in for the shipped catalogues and notes each request. It supplies English and fails
    // for every other code.
    auto loader = [&requested](const QString& code) -> std::optional<StringCatalog> {
        requested << code;
        if (code == "en_US")
            return StringCatalog::fromJson(R"({"save":"Save","only":"English only"})");
        return std::nullopt;
    };
    storage.setItem("language", "vi");
    LanguageService service(storage, &tray, loader);
    service.start();
    EXPECT_EQ(service.lang(), "vi_VN");
    EXPECT_EQ(service.t("save"), "Save");
    EXPECT_EQ(service.t("missing"), "missing");
    EXPECT_EQ(service.t("only"), "English only");
    // English is requested first, then the current language, once each. The three lookups above
    // did not ask again for the catalogue that failed.
    EXPECT_EQ(requested, QStringList({"en_US", "vi_VN"}));
    // True although the loader returned nothing: it says that loading was tried, not that there
    // are texts. zh_CN was not requested, so it stays false.
    EXPECT_TRUE(service.isLoaded("vi_VN"));
    EXPECT_FALSE(service.isLoaded("zh_CN"));
}
