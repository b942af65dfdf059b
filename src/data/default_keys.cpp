/*
 * Reads the default slot table in three ways: one slot's action, the whole built-in list, and an
 * existing record put back to its default.
 */
#include "data/default_keys.h"

namespace orvik {

namespace {
std::string str(std::string_view v) {
    return std::string(v);
}
} // namespace

std::optional<DefaultSlotAction> defaultActionForKeyValue(int keyValue) {
    // Slots 6 to 9 are built-in only, so 7 gives nothing, just like a number outside the table.
    for (const auto& d : defaultSlotActions)
        if (d.slot == keyValue && !d.builtInOnly)
            return d;
    return std::nullopt;
}

KeyList builtInButtonList() {
    KeyList out;
    out.reserve(defaultSlotActions.size());
    for (const auto& d : defaultSlotActions)
        out.push_back(KeyAssignment::make(d.slot, d.slot, str(d.builtInKeyName), str(d.lang), d.action.type,
                                          d.action.code1, d.action.code2, d.action.code3));
    return out;
}

std::optional<KeyAssignment> withDefaultAction(const KeyAssignment& slot, const Translator& translate) {
    auto d = defaultActionForKeyValue(slot.keyValue());
    if (!d)
        return std::nullopt;
    // This name can differ from the built-in list's: slot 5 is "dpi" here and "110_dpi" there.
    const QString id =
        QString::fromUtf8(d->definitionKeyName.data(), static_cast<qsizetype>(d->definitionKeyName.size()));
    KeyAssignment out = slot;
    out.set("keyName", (translate ? translate(id) : id).toStdString());
    out.set("type", d->action.type);
    out.set("code1", d->action.code1);
    out.set("code2", d->action.code2);
    out.set("code3", d->action.code3);
    return out;
}

} // namespace orvik
