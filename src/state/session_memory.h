#pragma once

// What the window keeps from one page to the next for as long as the program runs, and never
// stores: that the last page ended because its mouse went away, and the macro drafts an unplug
// interrupted, by product name, to be offered back when that mouse returns.

#include "data/records.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace orvik {

class SessionMemory {
public:
    struct MacroDraft {
        Macro macro;                // as the editor had it, events and name
        std::optional<Macro> saved; // the library's version it was an edit of; none for a new one
        int position = -1;          // of that version in the library
    };

    void noteDisconnected() { m_disconnected = true; }
    // Once: true when a mouse went away since the last call.
    bool takeDisconnected() { return std::exchange(m_disconnected, false); }

    void keepDraft(const QString& productName, MacroDraft draft);
    std::optional<MacroDraft> draft(const QString& productName) const;
    void dropDraft(const QString& productName);

private:
    bool m_disconnected = false;
    std::map<QString, MacroDraft> m_drafts;
};

} // namespace orvik
