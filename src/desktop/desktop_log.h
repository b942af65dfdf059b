/*
 * Declares the logging category that the focus sources and their factory share.
 */
#pragma once

#include <QLoggingCategory>

namespace orvik {
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
} // namespace orvik
