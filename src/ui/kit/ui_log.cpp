/*
 * Defines the logging category under which the interface code reports.
 */
#include "ui/kit/ui_log.h"

namespace orvik {
Q_LOGGING_CATEGORY(lcUi, "orvik.ui")
}
