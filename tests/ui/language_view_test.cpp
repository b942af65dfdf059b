/*
 * Checks the language menu's view model against a real language service with storage in memory. A
 * choice goes through the view to the service, and the view's state must then give the labels, the
 * document's language and the checked entry that fit it.
 */
#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "qt_print.h"
#include "ui/kit/language_view.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvik;

TEST(LanguageView, MenuFollowsTheLanguage) {
    MemoryKeyValueStore storage;
    LanguageService language(storage, nullptr);
    language.start();
    LanguageView view(language);

    // A null `choose` checks the state as it stands, before any choice.
    struct Expect {
        const char* choose;
        const char* lang;
        const char* label;
        const char* documentLang;
        bool englishChecked;
        const char* closeText;
    };
    // Vietnamese is chosen twice in a row, so that repeating a choice is seen to change nothing,
    // and then English, to show the way back.
    const Expect steps[] = {
        {nullptr, "en_US", "English", "en", true, "Close"},
        {"vi_VN", "vi_VN", "Tiếng Việt", "vi", false, "Đóng"},
        {"vi_VN", "vi_VN", "Tiếng Việt", "vi", false, "Đóng"},
        {"en_US", "en_US", "English", "en", true, "Close"},
    };
    for (const auto& step : steps) {
        if (step.choose)
            view.changeLanguage(QString::fromUtf8(step.choose));
        const QJsonObject state = view.state();
        EXPECT_EQ(state.value("menuLabel").toString(), QString::fromUtf8(step.label));
        EXPECT_EQ(state.value("documentLang").toString(), QString::fromUtf8(step.documentLang));
        EXPECT_EQ(state.value("lang").toString(), QString::fromUtf8(step.lang));
        EXPECT_EQ(state.value("closeText").toString(), QString::fromUtf8(step.closeText));
        const QJsonArray languages = state.value("languages").toArray();
        ASSERT_EQ(languages.size(), 2);
        EXPECT_EQ(languages[0].toObject().value("code").toString(), "en_US");
        EXPECT_EQ(languages[1].toObject().value("label").toString(), QString::fromUtf8("Tiếng Việt"));
        EXPECT_EQ(languages[0].toObject().value("checked").toBool(), step.englishChecked);
        // With two languages, the second is checked exactly when the first is not.
        EXPECT_EQ(languages[1].toObject().value("checked").toBool(), !step.englishChecked);
    }
    // The last choice is what the storage keeps.
    EXPECT_EQ(storage.getItem("language"), QString("en_US"));
}

TEST(LanguageView, StateChangesAreSignalledOnlyWhenSomethingChanged) {
    MemoryKeyValueStore storage;
    LanguageService language(storage, nullptr);
    language.start();
    LanguageView view(language);
    QSignalSpy spy(&view, &LanguageView::stateChanged);
    // English is already the language, so this must stay silent.
    view.changeLanguage("en_US");
    EXPECT_EQ(spy.count(), 0);
    view.changeLanguage("vi_VN");
    QCoreApplication::processEvents(); // the language and the document language: one snapshot
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the same snapshot that state() returns.
    EXPECT_EQ(spy.last().at(0).toJsonObject(), view.state());
}
