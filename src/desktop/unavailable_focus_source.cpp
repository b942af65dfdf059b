/*
 * Stores the reason that description() later gives for the missing support.
 */
#include "desktop/unavailable_focus_source.h"

namespace orvik {

UnavailableFocusSource::UnavailableFocusSource(QString reason, QObject* parent)
    : FocusSource(parent), m_reason(std::move(reason)) {}

} // namespace orvik
