/*
 * Keeps the macros in memory and stores them on change. An edit checks its position, changes a
 * copy of the list, and setMacroList swaps the copy in, stores it and signals. Deleting takes its
 * own path because it must also store an empty list. initMacro sets the product name that forms
 * the storage key, so it belongs before the first change.
 */
#include "state/macro_store.h"

#include "state/state_log.h"
#include "state/stored_list.h"

#include <algorithm>

namespace orvik {

MacroStore::MacroStore(KeyValueStore& storage, QObject* parent) : QObject(parent), m_storage(storage) {}

// Stores before signalling, so a connected slot finds the new list already written, unless it is
// empty.
void MacroStore::setMacroList(MacroList macros) {
    m_macros = std::move(macros);
    save();
    Q_EMIT macroListChanged();
}

MacroList MacroStore::initMacro(const QString& productName) {
    // Set first, because setMacroList below writes back under the key built from this name.
    m_productName = productName;
    auto stored = readStoredList(m_storage, storageKey(productName));
    if (!stored)
        return {};
    setMacroList(fromJsonList<Macro>(*stored));
    return m_macros;
}

void MacroStore::createMacro(const std::string& name) {
    setMacroList([&](MacroList list) {
        list.emplace_back(Json{{"name", name}, {"type", 0}, {"actions", Json::array()}});
        return list;
    });
}

void MacroStore::changeMacroAction(int position, const std::vector<MacroAction>& actions) {
    if (!valid(position, "changeMacroAction"))
        return;
    setMacroList([&](MacroList list) {
        // An empty vector must still give an array, since checkMacroLibrary refuses a macro whose
        // actions are not one.
        Json array = Json::array();
        for (const auto& a : actions)
            array.push_back(a.json());
        list[position].set("actions", std::move(array));
        return list;
    });
}

void MacroStore::changeMacroName(int position, const std::string& name) {
    if (!valid(position, "changeMacroName"))
        return;
    setMacroList([&](MacroList list) {
        list[position].set("name", name);
        return list;
    });
}

MacroList MacroStore::changeMacroType(int position, int type) {
    if (!valid(position, "changeMacroType"))
        return m_macros;
    setMacroList([&](MacroList list) {
        list[position].set("type", type);
        return list;
    });
    return m_macros;
}

MacroList MacroStore::changeMacro(int position, const Macro& macro) {
    if (!valid(position, "changeMacro"))
        return m_macros;
    setMacroList([&](MacroList list) {
        list[position] = macro;
        return list;
    });
    return m_macros;
}

// True means the name is already taken.
bool MacroStore::checkName(const std::string& name) const {
    return std::any_of(m_macros.begin(), m_macros.end(), [&](const Macro& m) { return m.name() == name; });
}

void MacroStore::deleteMacro(int position) {
    if (!valid(position, "deleteMacro"))
        return;
    // Macros behind position move down by one; positions kept elsewhere, as in button bindings,
    // are not adjusted here.
    m_macros.erase(m_macros.begin() + position);
    // Written even when the library is left empty: a deleted last macro must not come back.
    write();
    Q_EMIT macroListChanged();
}

bool MacroStore::valid(int position, const char* operation) const {
    if (position >= 0 && position < static_cast<int>(m_macros.size()))
        return true;
    qCWarning(lcState) << operation << "ignored: no macro at position" << position << "of" << m_macros.size();
    return false;
}

// An empty list leaves the stored one alone; deleteMacro calls write directly to get past this.
void MacroStore::save() {
    if (!m_macros.empty())
        write();
}

void MacroStore::write() {
    m_storage.setItem(storageKey(m_productName), serializeList(toJsonList(m_macros)));
}

} // namespace orvik
