#pragma once

// What orvikctl makes of its arguments before it touches a device. The rules themselves (ranges,
// the level in use, action names) live in state; this turns the command line into their inputs
// and their refusals into bad usage.

#include "cli_error.h"

#include "state/button_rules.h"
#include "state/config_rules.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvik::ctl {

// An integer in decimal or 0x-hexadecimal; nothing for anything else.
std::optional<int> parseInteger(const QString& text);

using ConfigAssignment = ConfigChange;

// FIELD=VALUE words; an unknown field, a value that is no integer or lies outside the field's range
// is bad usage. DPI values pass the protocol's clamp instead of being refused.
std::vector<ConfigAssignment> parseConfigAssignments(const QStringList& words);

// The configuration with the assignments applied; members not named pass through unchanged.
// A dpi_index outside the resulting level count is bad usage.
MouseConfig applyConfigAssignments(const MouseConfig& base, const std::vector<ConfigAssignment>& assignments);

// "light_mode 0-255, report_rate 0-3, ..." for messages and --help.
QString configFieldRanges();

} // namespace orvik::ctl
