/*
 * Publishes the language choice and the texts of shared controls to the page. A choice made there
 * goes to the language service, whose change signals queue a rebuild, so the view keeps no
 * language of its own.
 */
#include "ui/kit/language_view.h"

#include "i18n/language_service.h"

#include <QJsonArray>

namespace orvik {

namespace {
struct MenuLanguage {
    const char* code;
    const char* label;
};
// Each code is compared exactly with the service's language to tick its entry; labels are UTF-8
// and shown untranslated.
constexpr MenuLanguage kMenuLanguages[] = {{"en_US", "English"}, {"vi_VN", "Tiếng Việt"}};
} // namespace

LanguageView::LanguageView(LanguageService& language, QObject* parent)
    : ViewModel(parent), m_language(language) {
    connect(&m_language, &LanguageService::langChanged, this, &LanguageView::requestUpdate);
    connect(&m_language, &LanguageService::documentLangChanged, this, &LanguageView::requestUpdate);
    update();
}

void LanguageView::changeLanguage(const QString& code) {
    m_language.changeLanguage(code);
}

void LanguageView::update() {
    const QString lang = m_language.lang();
    QJsonArray languages;
    for (const auto& item : kMenuLanguages) {
        languages.append(QJsonObject{{"code", QString::fromUtf8(item.code)},
                                     {"label", QString::fromUtf8(item.label)},
                                     {"checked", lang == QLatin1String(item.code)}});
    }
    // The menu label has two outcomes: a language other than en_US shows "Tiếng Việt", even if no
    // entry is ticked.
    setState({
        {"lang", lang},
        {"documentLang", m_language.documentLang()},
        {"menuLabel",
         lang == QLatin1String("en_US") ? QStringLiteral("English") : QStringLiteral("Tiếng Việt")},
        {"languages", languages},
        // Names of the kit's own controls (dialog and notice close buttons).
        {"closeText", m_language.t(QStringLiteral("close"))},
    });
}

} // namespace orvik
