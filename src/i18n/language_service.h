#pragma once

// The interface's current language: catalogue lookups with their fallbacks, the stored choice
// under "language", the document's language attribute, and the tray menu kept in step.

#include "data/key_value_store.h"
#include "i18n/string_catalog.h"
#include "i18n/tray_language_host.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

namespace orvik {

class LanguageService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lang READ lang NOTIFY langChanged)
    Q_PROPERTY(QString documentLang READ documentLang NOTIFY documentLangChanged)

public:
    // Gives the catalogue for a resolved code, or nothing when it cannot be read.
    using CatalogueLoader = std::function<std::optional<StringCatalog>(const QString& code)>;

    static inline const QString kStorageKey = QStringLiteral("language");

    // `tray` may be null (no host, e.g. the command line); it must outlive the service.
    LanguageService(KeyValueStore& storage, TrayLanguageHost* tray, QObject* parent = nullptr);
    LanguageService(KeyValueStore& storage, TrayLanguageHost* tray, CatalogueLoader loader,
                    QObject* parent = nullptr);

    // "zh"/"zh_CN" -> "zh_CN", "vi"/"vi_VN" -> "vi_VN", anything else -> "en_US".
    static QString resolveLanguage(const QString& code);
    // The document language attribute for a code: "en" for "en_US" and "en", "vi" for the rest.
    static QString documentLangFor(const QString& code);

    // Takes the stored language (English when none) and announces it. Runs once; later calls do nothing.
    void start();

    QString lang() const { return m_lang; }
    QString documentLang() const { return m_documentLang; }

    // Text of `id` in the current language, else in English, else `id` itself; then each
    // {{name}} whose name is in `values` is replaced by that value's text.
    Q_INVOKABLE QString t(const QString& id, const QVariantMap& values = {}) const;

    Q_INVOKABLE void changeLanguage(const QString& code);

    // Whether the catalogue of this resolved code has been loaded (tried) already.
    bool isLoaded(const QString& resolvedCode) const { return m_catalogues.count(resolvedCode) != 0; }

Q_SIGNALS:
    void langChanged(const QString& lang);
    void documentLangChanged(const QString& documentLang);

private:
    const StringCatalog* catalogue(const QString& resolvedCode) const;
    void useLanguage(const QString& resolvedCode);
    void applyLanguageRule();
    void setDocumentLang(const QString& code);
    void sendTrayLanguage(const QString& code, const char* failureText);

    KeyValueStore& m_storage;
    TrayLanguageHost* m_tray;
    CatalogueLoader m_loader;
    QString m_lang = QStringLiteral("en_US");
    QString m_documentLang = QStringLiteral("en");
    bool m_started = false;
    // Loaded on first need, also from lookups. A catalogue that failed to load stays recorded
    // as nothing, so it is not retried.
    mutable std::map<QString, std::optional<StringCatalog>> m_catalogues;
};

// Fills {{name}} placeholders; those without a value stay as written.
QString fillPlaceholders(const QString& text, const QVariantMap& values);

} // namespace orvik
