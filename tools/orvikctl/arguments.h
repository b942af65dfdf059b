#pragma once

// What orvikctl makes of its arguments before it touches a device: button actions by name or
// bytes, configuration assignments and their checks. Pure functions, so the rules are testable
// without a mouse.

#include "cli_error.h"

#include "data/key_catalogue.h"
#include "data/records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace orvik::ctl {

// An integer in decimal or 0x-hexadecimal; nothing for anything else.
std::optional<int> parseInteger(const QString& text);

// The payload a button takes: the shown name and the four bytes.
struct ButtonAction {
    QString keyName;
    int type = 0;
    int code1 = 0;
    int code2 = 0;
    int code3 = 0;
};

// A catalogue entry by its English name or caption (any case), or its string id; else four hex
// bytes ("20 04 00 00", "20:04:00:00", "0x20040000"). keyName follows the button tab: a System
// entry's name in the current language, the caption of the others as it is; bytes are named as
// the read-out names a reported slot (a macro by its library name). Nothing when it is neither.
std::optional<ButtonAction> resolveAction(const QString& text, const Translator& english, const Translator& current,
                                          const MacroList& library);

struct ConfigAssignment {
    std::string field;
    int value = 0;
};

// FIELD=VALUE words; an unknown field, a value that is no integer or lies outside the field's range
// is bad usage. DPI values pass the protocol's clamp instead of being refused.
std::vector<ConfigAssignment> parseConfigAssignments(const QStringList& words);

// The configuration with the assignments applied; members not named pass through unchanged.
// A dpi_index outside the resulting level count is bad usage.
MouseConfig applyConfigAssignments(const MouseConfig& base, const std::vector<ConfigAssignment>& assignments);

// "light_mode 0-255, report_rate 0-3, ..." for messages and --help.
QString configFieldRanges();

} // namespace orvik::ctl
