/*
 * Drafts sit in a map with one entry per product name: keeping another replaces the earlier one,
 * and reading hands out a copy that stays stored until dropped.
 */
#include "state/session_memory.h"

namespace orvik {

void SessionMemory::keepDraft(const QString& productName, MacroDraft draft) {
    m_drafts.insert_or_assign(productName, std::move(draft));
}

std::optional<SessionMemory::MacroDraft> SessionMemory::draft(const QString& productName) const {
    const auto it = m_drafts.find(productName);
    if (it == m_drafts.end())
        return std::nullopt;
    return it->second;
}

void SessionMemory::dropDraft(const QString& productName) {
    m_drafts.erase(productName);
}

} // namespace orvik
