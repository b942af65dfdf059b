#include "state/state_log.h"

namespace orvik {
Q_LOGGING_CATEGORY(lcState, "orvik.state")
} // namespace orvik
