/*
 * Turns a write the mouse did not take into a title and description for the screen. The button
 * variant finds its key's name and current label, then passes them to the general one.
 */
#include "ui/detail/write_notices.h"

#include "i18n/language_service.h"
#include "state/button_rules.h"

#include <algorithm>

namespace orvik {

NotTakenNotice notTaken(const WriteResult& result, const QString& what, const QString& held,
                        const LanguageService& language) {
    const QVariantMap values{{QStringLiteral("what"), what}, {QStringLiteral("value"), held}};
    return {language.t(QStringLiteral("notTaken")),
            language.t(result.readBack ? QStringLiteral("stillHolds") : QStringLiteral("lastRead"), values)};
}

NotTakenNotice buttonNotTaken(const WriteResult& result, const KeyList& keys, int slot,
                              const LanguageService& language) {
    const Translator t = [&](const QString& id) { return language.t(id); };
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const KeyAssignment& k) { return k.index() == slot; });
    // Without a key at this slot there is no held label to quote, so the description stays empty.
    if (key == keys.end())
        return {language.t(QStringLiteral("notTaken")), {}};
    // A key without a language id is called by its slot, so slot 4 reads "4".
    const QString button =
        key->lang().empty() ? QString::number(slot) : t(QString::fromStdString(key->lang()));
    return notTaken(result, button, buttonLabel(*key, t), language);
}

} // namespace orvik
