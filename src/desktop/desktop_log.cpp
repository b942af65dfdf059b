/*
 * Defines the logging category under which the focus sources write their messages.
 */
#include "desktop/desktop_log.h"

namespace orvik {
Q_LOGGING_CATEGORY(lcDesktop, "orvik.desktop")
} // namespace orvik
