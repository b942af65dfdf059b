/*
 * Defines the logging category that the transport code writes to.
 */
#include "transport/transport_log.h"

namespace orvik {
Q_LOGGING_CATEGORY(lcTransport, "orvik.transport")
}
