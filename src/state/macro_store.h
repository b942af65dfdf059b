#pragma once

// The macro library of one product, kept in memory and written to the settings store under
// "macro_" + product name after every change of a non-empty library. A macro's position is its
// identity on the mouse. The library is replaced as a whole on every change.

#include "data/key_value_store.h"
#include "data/records.h"

#include <QObject>
#include <QString>

#include <concepts>
#include <utility>

namespace orvik {

class MacroStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKeyPrefix = "macro_";
    static QString storageKey(const QString& productName) { return QLatin1String(kKeyPrefix) + productName; }

    explicit MacroStore(KeyValueStore& storage, QObject* parent = nullptr);

    MacroList macroList() const { return m_macros; }
    QString productName() const { return m_productName; }

    void setMacroList(MacroList macros);
    template <class F>
    requires std::invocable<F, MacroList>
    void setMacroList(F&& update) {
        setMacroList(static_cast<MacroList>(std::forward<F>(update)(macroList())));
    }

    // A stored library replaces the current one and is the result; with nothing usable stored
    // the current library stays and the result is empty.
    MacroList initMacro(const QString& productName);
    void createMacro(const std::string& name);
    void changeMacroAction(int position, const std::vector<MacroAction>& actions);
    void changeMacroName(int position, const std::string& name);
    MacroList changeMacroType(int position, int type);
    MacroList changeMacro(int position, const Macro& macro);
    // Exact comparison: "Macro" and "macro" are different names.
    bool checkName(const std::string& name) const;
    void deleteMacro(int position);

Q_SIGNALS:
    void macroListChanged();

private:
    bool valid(int position, const char* operation) const;
    void save();
    void write();

    KeyValueStore& m_storage;
    MacroList m_macros;
    QString m_productName;
};

} // namespace orvik
