/*
 * Turns the forms a button action arrives in (typed text, a JSON payload, the codes a mouse
 * reports) into a name with four bytes, and back into payload text. Typed text is looked up in the
 * key catalogue before it is read as bytes; a payload is checked member by member, since nothing
 * about it is assumed. Assigning and naming build new key lists and leave the ones passed in
 * unchanged. The default check at the end compares codes only, never names, so it does not depend
 * on the language. Nothing here keeps state between calls or writes to a mouse.
 */
#include "state/button_rules.h"

#include "data/action_codes.h"
#include "data/json_input.h"
#include "data/product_registry.h"
#include "protocol/mouse_device.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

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

// Reads four hex bytes, either packed or separated by spaces, colons or commas. "0x20040000"
// matches the packed form and gives 0x20, 0x04, 0, 0; "20:4:0:0" is split and gives the same. Any
// count other than four parts gives nothing.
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
    // Each part is matched before conversion, so toInt, called without a success flag, only sees
    // one or two hex digits and the result stays within 0 to 255.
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
    // The order of the sections matters: when two entries fold to the same name, the first one
    // found wins.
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
    // A separate pass rather than one more condition in the first, so that an entry's default-name
    // id cannot win over another entry's real name further down the catalogue.
    for (const auto& s : sections)
        for (const auto& g : s.section->list)
            for (const auto& e : g.keycodes)
                if (e.lang && !e.lang->isEmpty() &&
                    (folded(english(*e.lang)) == wanted || folded(*e.lang) == wanted))
                    return make(e, s.translatedName);

    // Bytes are parsed from the original text, not the folded one, because folding removes the
    // spaces that separate them.
    const auto bytes = parseFourBytes(text);
    if (!bytes)
        return std::nullopt;
    ButtonAction a;
    a.type = (*bytes)[0];
    a.code1 = (*bytes)[1];
    a.code2 = (*bytes)[2];
    a.code3 = (*bytes)[3];
    // For a macro, code1 is the position in the library. A position past its end goes to
    // actionName like other actions.
    if (a.type == toByte(ActionType::MacroKey) && a.code1 < static_cast<int>(library.size()))
        a.keyName = QString::fromStdString(library[static_cast<std::size_t>(a.code1)].name());
    else
        a.keyName = actionName(translatedSystemList(current), a.type, a.code1, a.code2, a.code3, current);
    // Without a name the action shows its bytes, two hex digits each: type 0x20 with code1 4 reads
    // "20 04 00 00".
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
    // The slot is matched against each record's own index, not its place in the list, so the list
    // may be in any order or have gaps.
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

namespace {

// Longer names than any catalogue caption or macro name are not a picker's payload.
constexpr int kMaxPayloadName = 256;
// A payload is a flat object.
constexpr int kPayloadDepth = 2;

// Works as a list of accepted types, so a type added to the enum is refused in payloads until it
// is listed here. The caller has already limited the value to one byte.
bool isActionType(int type) {
    switch (static_cast<ActionType>(type)) {
    case ActionType::KeyboardKey:
    case ActionType::MouseButton:
    case ActionType::MouseFunction:
    case ActionType::ConsumerKey:
    case ActionType::MacroKey:
    case ActionType::DpiFunction:
        return true;
    default:
        return false;
    }
}

} // namespace

// Stops at the first failed check and writes why only then; on success the caller's string keeps
// what it held.
std::optional<ButtonAction> parseActionPayload(std::string_view text, QString* why) {
    const auto fail = [why](const QString& reason) -> std::optional<ButtonAction> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The depth limit lets the parser turn down deeply nested input before any member is looked
    // at.
    const JsonInput input = parseJsonInput(text, kPayloadDepth);
    if (!input.ok())
        return fail(QStringLiteral("not JSON: %1").arg(QString::fromStdString(input.error)));
    const Json& json = *input.value;
    if (!json.is_object())
        return fail(QStringLiteral("not an object"));
    const auto name = json.find("keyName");
    if (name == json.end() || !name->is_string())
        return fail(QStringLiteral("keyName is not text"));
    ButtonAction action;
    action.keyName = QString::fromStdString(name->get<std::string>());
    if (action.keyName.isEmpty() || action.keyName.size() > kMaxPayloadName)
        return fail(QStringLiteral("keyName is empty or longer than %1").arg(kMaxPayloadName));
    struct Code {
        const char* member;
        int* field;
    };
    // Each member name is paired with the field it fills. A missing member counts the same as one
    // outside 0 to 255, and action is a local, so a half-filled one never reaches the caller.
    for (const Code& c : {Code{"type", &action.type}, Code{"code1", &action.code1},
                          Code{"code2", &action.code2}, Code{"code3", &action.code3}}) {
        const auto it = json.find(c.member);
        const std::optional<int> value = it == json.end() ? std::nullopt : intInRange(*it, 0, 0xFF);
        if (!value)
            return fail(QStringLiteral("%1 is not a byte").arg(QLatin1String(c.member)));
        *c.field = *value;
    }
    if (!isActionType(action.type))
        return fail(QStringLiteral("type %1 is no action").arg(action.type, 2, 16, QLatin1Char('0')));
    return action;
}

// Nothing is checked here: an action with an empty keyName still gives text, which
// parseActionPayload then refuses.
QString actionPayloadText(const ButtonAction& action) {
    const Json json{{"type", action.type},
                    {"keyName", action.keyName.toStdString()},
                    {"code1", action.code1},
                    {"code2", action.code2},
                    {"code3", action.code3}};
    return QString::fromStdString(json.dump());
}

// Defaults and reported slots are paired by position, and the result always has as many records as
// defaults. Reported slots beyond that are ignored.
KeyList namedButtons(const KeyList& defaults, const KeyList& reported, const MacroList& library,
                     const Translator& translate) {
    const SystemList systemList = translatedSystemList(translate);
    KeyList keys;
    keys.reserve(defaults.size());
    for (std::size_t n = 0; n < defaults.size(); ++n) {
        // Starting from a copy of the default keeps its remaining members, such as the index, and
        // only the codes and name are replaced.
        KeyAssignment d = defaults[n];
        if (n >= reported.size() || isUnassignedType(reported[n].type())) {
            keys.push_back(std::move(d));
            continue;
        }
        const KeyAssignment& m = reported[n];
        d.set("type", m.type());
        d.set("code1", m.code1());
        d.set("code2", m.code2());
        d.set("code3", m.code3());
        QString keyName = actionName(systemList, m.type(), m.code1(), m.code2(), m.code3(), translate);
        // The library name replaces what actionName gave only when code1 is a valid position;
        // otherwise that name stays.
        if (m.type() == toByte(ActionType::MacroKey) && !library.empty() && m.code1() >= 0 &&
            m.code1() < static_cast<int>(library.size()))
            keyName = QString::fromStdString(library[static_cast<std::size_t>(m.code1())].name());
        d.set("keyName", keyName.toStdString());
        keys.push_back(std::move(d));
    }
    return keys;
}

// A macro's name is the user's own text and could happen to equal a translation key, so it skips
// the translator.
QString buttonLabel(const KeyAssignment& key, const Translator& translate) {
    const QString name = QString::fromStdString(key.keyName());
    return key.type() == toByte(ActionType::MacroKey) ? name : translate(name);
}

// Any button count other than ten is treated as six.
ButtonVariant buttonVariant(const QString& deviceName) {
    return findProduct(deviceName).buttons == 10 ? ButtonVariant::Ten : ButtonVariant::Six;
}

// Indexes 0 to 4 share their defaults; from 5 on the variant's own table applies, so index 6 on a
// ten-button mouse is row 1 of ten. A row without code2 accepts any code2. Rows with one need it
// to tell buttons apart: indexes 6 and 7 differ in nothing else.
bool isDefaultButton(ButtonVariant variant, const KeyAssignment& key) {
    struct Row {
        int type, code1;
        std::optional<int> code2;
    };
    static constexpr int kShared = 5;
    static const Row shared[kShared] = {
        {0x20, 0x01, {}}, {0x20, 0x02, {}}, {0x20, 0x04, {}}, {0x20, 0x08, {}}, {0x20, 0x10, {}}};
    static const Row six[] = {{0x21, 0x55, {}}};
    static const Row ten[] = {
        {0xF0, 0x01, 0x01}, {0x21, 0x38, 0x01}, {0x21, 0x38, 0xFF}, {0xF0, 0x01, 0x02}, {0x21, 0x61, {}}};
    const int index = key.index();
    const Row* row = nullptr;
    // Below index 5 this wraps to a huge unsigned number, so it may only be used after the index
    // >= kShared test, as the branches do.
    const auto beyond = static_cast<std::size_t>(index - kShared);
    if (index >= 0 && index < kShared)
        row = &shared[index];
    else if (index >= kShared && variant == ButtonVariant::Six && beyond < std::size(six))
        row = &six[beyond];
    else if (index >= kShared && variant == ButtonVariant::Ten && beyond < std::size(ten))
        row = &ten[beyond];
    if (!row)
        return false;
    return key.type() == row->type && key.code1() == row->code1 &&
           (!row->code2 || key.code2() == *row->code2);
}

// An empty list counts as all default, and a single record whose index has no default makes the
// answer false.
bool allDefaultButtons(ButtonVariant variant, const KeyList& keys) {
    return std::all_of(keys.begin(), keys.end(),
                       [&](const KeyAssignment& k) { return isDefaultButton(variant, k); });
}

} // namespace orvik
