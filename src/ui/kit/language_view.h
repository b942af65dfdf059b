#pragma once

#include "ui/kit/view_model.h"

namespace orvik {

class LanguageService;

// Every page's view of the language service (object name "language"):
//   state: lang, documentLang, menuLabel ("English" / "Tiếng Việt"),
//          languages [{code, label, checked}]
//   intent: changeLanguage(code)
class LanguageView : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("language");

    explicit LanguageView(LanguageService& language, QObject* parent = nullptr);

    Q_INVOKABLE void changeLanguage(const QString& code);

private:
    void update() override;

    LanguageService& m_language;
};

} // namespace orvik
