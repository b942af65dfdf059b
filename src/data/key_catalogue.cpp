/*
 * Turns two embedded JSON files into tables of pickable actions, and names an action, given as a
 * type and three codes, from them. Parsing is tolerant: an unreadable file or a row of the wrong
 * kind leaves a table shorter or empty instead of failing. Each table is built on the first call
 * that needs it and then shared read-only. actionName tries exact catalogue matches first, then
 * composed names, and last the list its caller passes in.
 */
#include "data/key_catalogue.h"

#include "data/data_files.h"
#include "data/data_log.h"
#include "data/json_input.h"
#include "data/records.h"

namespace orvik {

namespace {

QString text(const Json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// A fraction such as 2.9 reads as 2, and 3000000000 as 2147483647; absent or non-numeric members
// read as 0.
int integer(const Json& object, const char* member) {
    auto it = object.find(member);
    return it == object.end() ? 0 : saturatingInt(*it).value_or(0);
}

bool flag(const Json& object, const char* member, bool fallback) {
    auto it = object.find(member);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Hands back a reference into the caller's object, or to one static empty array, so loops need no
// null check and copy nothing. The object must outlive the loop.
const Json& arrayMember(const Json& object, const char* member) {
    static const Json empty = Json::array();
    if (!object.is_object())
        return empty;
    auto it = object.find(member);
    return (it != object.end() && it->is_array()) ? *it : empty;
}

Json parseDataFile(const char* baseName) {
    auto bytes = readDataFile(QString::fromLatin1(baseName));
    if (!bytes)
        return Json::object();
    JsonInput doc = parseJsonInput(*bytes);
    if (!doc.ok() || !doc.value->is_object()) {
        qCWarning(lcData).noquote() << "data file" << baseName << "is unreadable:"
                                    << QString::fromStdString(doc.ok() ? "not a JSON object" : doc.error);
        return Json::object();
    }
    // The move is spelled out because *doc.value is not a plain local name; a bare return would
    // copy the whole tree.
    return std::move(*doc.value);
}

CatalogueSection parseSection(const Json& doc, const char* name) {
    CatalogueSection section;
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_object())
        return section;
    section.lang = text(*it, "lang");
    for (const auto& g : arrayMember(*it, "list")) {
        if (!g.is_object())
            continue;
        CatalogueGroup group;
        group.name = text(g, "name");
        group.type = integer(g, "type");
        group.show = flag(g, "show", true);
        group.lang = text(g, "lang");
        for (const auto& e : arrayMember(g, "keycodes")) {
            if (!e.is_object())
                continue;
            CatalogueEntry entry;
            entry.name = text(e, "name");
            entry.desc = text(e, "desc");
            // Set only when the member exists, since text() alone would turn absence into an empty
            // string.
            if (e.contains("lang"))
                entry.lang = text(e, "lang");
            entry.type = integer(e, "type");
            entry.code1 = integer(e, "code1");
            entry.code2 = integer(e, "code2");
            entry.code3 = integer(e, "code3");
            group.keycodes.push_back(std::move(entry));
        }
        section.list.push_back(std::move(group));
    }
    return section;
}

const CatalogueEntry* findIn(const CatalogueSection& section, int t, int c1, int c2, int c3) {
    for (const auto& group : section.list)
        for (const auto& entry : group.keycodes)
            if (entry.matches(t, c1, c2, c3))
                return &entry;
    return nullptr;
}

} // namespace

ActionCode CatalogueEntry::action() const {
    return {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(code1),
            static_cast<std::uint8_t>(code2), static_cast<std::uint8_t>(code3)};
}

const KeyCatalogue& keyCatalogue() {
    // A function-local static is initialised once, even when threads race for the first call. The
    // sections own their strings, so the JSON tree can go when the lambda returns.
    static const KeyCatalogue catalogue = [] {
        const Json doc = parseDataFile("newKeyInfos");
        return KeyCatalogue{parseSection(doc, "systemKey"), parseSection(doc, "Keyboard"),
                            parseSection(doc, "Other")};
    }();
    return catalogue;
}

const SystemKeyList& systemKeyList() {
    static const SystemKeyList list = [] {
        SystemKeyList out;
        const Json doc = parseDataFile("keys");
        auto it = doc.find("system");
        if (it == doc.end() || !it->is_object())
            return out;
        out.lang = text(*it, "lang");
        for (const auto& g : arrayMember(*it, "list")) {
            if (!g.is_object())
                continue;
            SystemKeyGroup group{text(g, "name"), text(g, "lang"), {}};
            for (const auto& e : arrayMember(g, "keycodes")) {
                if (!e.is_object())
                    continue;
                // Filled by position: the strings must stay in SystemKeyEntry's order of name,
                // code, lang, as a swap would still compile.
                group.keycodes.push_back({text(e, "name"), text(e, "code"), text(e, "lang"),
                                          integer(e, "type"), integer(e, "code1"), integer(e, "code2"),
                                          integer(e, "code3")});
            }
            out.list.push_back(std::move(group));
        }
        return out;
    }();
    return list;
}

SystemList translatedSystemList(const Translator& translate) {
    SystemList out;
    for (const auto& group : systemKeyList().list)
        for (SystemKeyEntry entry : group.keycodes) {
            // The loop takes entries by value, so the shared list keeps its own names. With no
            // translator they stay as read from the file.
            if (translate)
                entry.name = translate(entry.lang);
            out.push_back(std::move(entry));
        }
    return out;
}

// Entries with a nonzero code1 are passed over: code1 holds modifiers, and the caption wanted here
// is that of the key alone.
QString keyboardCaptionForUsage(int usage) {
    for (const auto& group : keyCatalogue().Keyboard.list)
        for (const auto& entry : group.keycodes)
            if (entry.type == toByte(ActionType::KeyboardKey) && entry.code1 == 0 && entry.code2 == usage)
                return entry.name;
    return {};
}

QString actionName(const SystemList& systemList, int type, int code1, int code2, int code3,
                   const Translator& translate) {
    // Calling an empty std::function throws, so without a translator the id itself is shown.
    const auto tr = [&](const QString& id) { return translate ? translate(id) : id; };
    const KeyCatalogue& catalogue = keyCatalogue();

    if (auto* e = findIn(catalogue.systemKey, type, code1, code2, code3))
        return tr(e->name);
    if (auto* e = findIn(catalogue.Other, type, code1, code2, code3))
        return tr(e->name);
    if (auto* e = findIn(catalogue.Keyboard, type, code1, code2, code3))
        return e->name;

    // Reached only when the catalogue lacks this exact combination. One modifier in code1 with
    // code2 4 gives that modifier's name, a plus and "A"; a usage without caption leaves just the
    // modifier names.
    if (type == toByte(ActionType::KeyboardKey)) {
        QStringList parts = modifierNames(code1);
        const QString key = keyboardCaptionForUsage(code2);
        if (!key.isEmpty())
            parts << key;
        return parts.join(QLatin1Char('+'));
    }
    if (type == toByte(ActionType::MacroKey))
        return tr(QStringLiteral("530")) + QString::number(code1 + 1);

    // Translates lang afresh, so the result follows the current translator even if the list was
    // built with another; name serves only when lang is empty.
    for (const auto& entry : systemList)
        if (entry.matches(type, code1, code2, code3))
            return entry.lang.isEmpty() ? entry.name : tr(entry.lang);
    return {};
}

} // namespace orvik
