#include "state/button_rules.h"

#include "data/action_codes.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace orvik {

namespace {

// Case and spacing do not matter: "ctrl+c" finds "Ctrl + C".
QString folded(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace())
            out += c.toLower();
    return out;
}

std::optional<std::array<int, 4>> parseFourBytes(const QString& text) {
    static const QRegularExpression packed(QStringLiteral("^(?:0x)?([0-9a-fA-F]{8})$"));
    static const QRegularExpression split(QStringLiteral("[\\s:,]+"));
    std::array<int, 4> bytes{};
    const QString t = text.trimmed();
    if (const auto m = packed.match(t); m.hasMatch()) {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = m.captured(1).mid(i * 2, 2).toInt(nullptr, 16);
        return bytes;
    }
    const QStringList parts = t.split(split, Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    static const QRegularExpression byte(QStringLiteral("^(?:0x)?[0-9a-fA-F]{1,2}$"));
    for (int i = 0; i < 4; ++i) {
        if (!byte.match(parts[i]).hasMatch())
            return std::nullopt;
        QString p = parts[i];
        if (p.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            p = p.mid(2);
        bytes[static_cast<std::size_t>(i)] = p.toInt(nullptr, 16);
    }
    return bytes;
}

} // namespace

std::optional<ButtonAction> resolveAction(const QString& text, const Translator& english,
                                          const Translator& current, const MacroList& library) {
    const QString wanted = folded(text);
    if (wanted.isEmpty())
        return std::nullopt;
    const KeyCatalogue& catalogue = keyCatalogue();
    struct Section {
        const CatalogueSection* section;
        bool translatedName; // System entries store their name in the language of the moment
    };
    const Section sections[] = {
        {&catalogue.systemKey, true}, {&catalogue.Keyboard, false}, {&catalogue.Other, false}};
    const auto make = [&](const CatalogueEntry& e, bool translated) {
        return ButtonAction{translated ? current(e.name) : e.name, e.type, e.code1, e.code2, e.code3};
    };
    // Names first, in picker order; the default-name ids ("Middle Click") only when no name fits.
    for (const auto& s : sections)
        for (const auto& g : s.section->list)
            for (const auto& e : g.keycodes)
                if (folded(english(e.name)) == wanted || folded(e.name) == wanted)
                    return make(e, s.translatedName);
    for (const auto& s : sections)
        for (const auto& g : s.section->list)
            for (const auto& e : g.keycodes)
                if (e.lang && !e.lang->isEmpty() &&
                    (folded(english(*e.lang)) == wanted || folded(*e.lang) == wanted))
                    return make(e, s.translatedName);

    const auto bytes = parseFourBytes(text);
    if (!bytes)
        return std::nullopt;
    ButtonAction a;
    a.type = (*bytes)[0];
    a.code1 = (*bytes)[1];
    a.code2 = (*bytes)[2];
    a.code3 = (*bytes)[3];
    if (a.type == toByte(ActionType::MacroKey) && a.code1 < static_cast<int>(library.size()))
        a.keyName = QString::fromStdString(library[static_cast<std::size_t>(a.code1)].name());
    else
        a.keyName = actionName(translatedSystemList(current), a.type, a.code1, a.code2, a.code3, current);
    if (a.keyName.isEmpty())
        a.keyName = QStringLiteral("%1 %2 %3 %4")
                        .arg(a.type, 2, 16, QLatin1Char('0'))
                        .arg(a.code1, 2, 16, QLatin1Char('0'))
                        .arg(a.code2, 2, 16, QLatin1Char('0'))
                        .arg(a.code3, 2, 16, QLatin1Char('0'));
    return a;
}

ButtonAssignment assignAction(const KeyList& keys, int slot, const ButtonAction& action) {
    if (slot == kLeftButtonSlot)
        return {ButtonAssignment::Outcome::LeftButtonFixed, {}};
    KeyList out = keys;
    auto it = std::find_if(out.begin(), out.end(), [&](const KeyAssignment& k) { return k.index() == slot; });
    if (it == out.end())
        return {ButtonAssignment::Outcome::NoSuchSlot, {}};
    it->set("keyName", action.keyName.toStdString());
    it->set("type", action.type);
    it->set("code1", action.code1);
    it->set("code2", action.code2);
    it->set("code3", action.code3);
    return {ButtonAssignment::Outcome::Assigned, std::move(out)};
}

QCoro::Task<bool> applyButtons(DeviceContext& context, KeyList keys, MouseDevicePtr mouse) {
    context.setMouseKeys(keys);
    context.profile().updateMouseKeys(context.profileIndex(), keys);
    // The context is not used once the write has started: it may end with its page.
    if (mouse)
        co_return co_await mouse->setMouseKeys(std::move(keys));
    co_return false;
}

} // namespace orvik
