/*
 * Keeps the current interface language and looks up texts in it, falling back to English and then
 * to the id itself. start() takes the language from storage and changeLanguage() from its caller;
 * both resolve the code to a supported one, switch to it, then update storage, the document
 * language and the tray. Catalogues are loaded on first use and stay cached, which is why even the
 * const lookup can trigger a load.
 */
#include "i18n/language_service.h"

#include "i18n/i18n_log.h"

#include <exception>

namespace orvik {

namespace {
const QString kEnglish = QStringLiteral("en_US");

std::optional<StringCatalog> loadShipped(const QString& code) {
    QString error;
    auto catalogue = StringCatalog::load(code, &error);
    if (!catalogue)
        qCWarning(lcI18n) << "catalogue unavailable:" << error;
    return catalogue;
}
} // namespace

LanguageService::LanguageService(KeyValueStore& storage, TrayLanguageHost* tray, QObject* parent)
    : LanguageService(storage, tray, &loadShipped, parent) {}

LanguageService::LanguageService(KeyValueStore& storage, TrayLanguageHost* tray, CatalogueLoader loader,
                                 QObject* parent)
    : QObject(parent), m_storage(storage), m_tray(tray), m_loader(std::move(loader)) {
    // English is the fallback of every lookup, so it is there from the first one.
    catalogue(kEnglish);
}

// The match is exact, so "zh_TW" or an empty code resolves to English.
QString LanguageService::resolveLanguage(const QString& code) {
    if (code == QLatin1String("zh") || code == QLatin1String("zh_CN"))
        return QStringLiteral("zh_CN");
    if (code == QLatin1String("vi") || code == QLatin1String("vi_VN"))
        return QStringLiteral("vi_VN");
    return kEnglish;
}

QString LanguageService::documentLangFor(const QString& code) {
    return (code == QLatin1String("en_US") || code == QLatin1String("en")) ? QStringLiteral("en")
                                                                           : QStringLiteral("vi");
}

const StringCatalog* LanguageService::catalogue(const QString& resolvedCode) const {
    auto it = m_catalogues.find(resolvedCode);
    if (it == m_catalogues.end()) {
        // A failed load is cached too, as an empty entry, so a missing catalogue is tried once
        // instead of on each lookup.
        it = m_catalogues.emplace(resolvedCode, m_loader ? m_loader(resolvedCode) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
}

void LanguageService::start() {
    if (m_started)
        return;
    m_started = true;
    const auto stored = m_storage.getItem(kStorageKey);
    useLanguage(resolveLanguage(stored.value_or(kEnglish)));
    applyLanguageRule();
}

void LanguageService::useLanguage(const QString& resolvedCode) {
    // Loaded ahead of langChanged, so slots that call t() at once find the catalogue cached.
    catalogue(resolvedCode);
    if (m_lang == resolvedCode)
        return;
    m_lang = resolvedCode;
    Q_EMIT langChanged(m_lang);
}

void LanguageService::applyLanguageRule() {
    catalogue(m_lang);
    m_storage.setItem(kStorageKey, m_lang);
    setDocumentLang(m_lang);
    sendTrayLanguage(m_lang, "update_tray_language failed:");
}

// Going from en_US to "vi" switches to vi_VN, then stores and sends "vi"; as the language changed,
// applyLanguageRule() then stores and sends "vi_VN". Choosing "vi" while vi_VN is already current
// leaves "vi" in storage, which start() resolves again on the next run.
void LanguageService::changeLanguage(const QString& code) {
    const QString before = m_lang;
    useLanguage(resolveLanguage(code));
    // The code as chosen is stored and announced first; a resolved code that differs follows.
    m_storage.setItem(kStorageKey, code);
    setDocumentLang(code);
    sendTrayLanguage(code, "Failed to update tray language:");
    if (m_lang != before)
        applyLanguageRule();
}

void LanguageService::setDocumentLang(const QString& code) {
    const QString attr = documentLangFor(code);
    if (attr == m_documentLang)
        return;
    m_documentLang = attr;
    Q_EMIT documentLangChanged(m_documentLang);
}

void LanguageService::sendTrayLanguage(const QString& code, const char* failureText) {
    if (!m_tray)
        return;
    // A tray that throws must not break the language change: the error is logged and dropped, so
    // the steps after this call still run.
    try {
        m_tray->update_tray_language(code);
    } catch (const std::exception& e) {
        qCWarning(lcI18n) << failureText << e.what();
    } catch (...) {
        qCWarning(lcI18n) << failureText << "unknown error";
    }
}

QString LanguageService::t(const QString& id, const QVariantMap& values) const {
    std::optional<QString> text;
    if (const StringCatalog* current = catalogue(m_lang))
        text = current->text(id);
    // Reached when the current catalogue is missing or lacks the id; for English itself a second
    // lookup would find nothing new.
    if (!text && m_lang != kEnglish)
        if (const StringCatalog* english = catalogue(kEnglish))
            text = english->text(id);
    return fillPlaceholders(text.value_or(id), values);
}

// Replaces each {{name}} in one pass from left to right. In "Hi {{name}}!" with name = "Bo", open
// is 3 and close is 9, so "Hi " and "Bo" are appended and the scan resumes at 11, giving "Hi Bo!".
// Inserted values are not scanned again, so braces inside them stay as they are. Unknown names
// keep their braces, and an opening pair without a closing one is copied with the tail.
QString fillPlaceholders(const QString& text, const QVariantMap& values) {
    if (values.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0)
            break;
        // The name is taken without trimming, so spaces inside the braces are part of the key.
        const QString name = text.mid(open + 2, close - open - 2);
        out += QStringView(text).mid(from, open - from);
        auto value = values.constFind(name);
        if (value != values.constEnd())
            out += value->toString();
        else
            out += QStringView(text).mid(open, close + 2 - open);
        from = close + 2;
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace orvik
