/*
 * Turns command-line words into configuration changes, and refusals into thrown bad usage.
 * parseConfigAssignments checks the words one by one and needs no device; applyConfigAssignments
 * then merges the changes into a base configuration and reports what can be judged only on the
 * merged result. Refusals from both steps get their text in refused().
 */
#include "arguments.h"

#include "protocol/frames.h"

namespace orvik::ctl {

std::optional<int> parseInteger(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    // The prefix is cut off before the base 16 conversion: "0x1F" gives 31. Empty text, a bare
    // "0x" and a number too large for int leave ok false and so give nothing.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

CommandError refused(const ConfigRefusal& r) {
    switch (r.reason) {
    case ConfigRefusal::Reason::UnknownField:
        return badUsage(QStringLiteral("unknown configuration field %1; fields: %2")
                            .arg(q(r.field), configFieldRanges()));
    case ConfigRefusal::Reason::OutOfRange:
        return badUsage(
            QStringLiteral("%1 must be %2 to %3, not %4").arg(q(r.field)).arg(r.min).arg(r.max).arg(r.value));
    // Leaves the switch for the return below, which also gives the compiler a return on every
    // path.
    case ConfigRefusal::Reason::LevelNotInUse:
        break;
    }
    // r.max is the last usable index, so a max of 3 reads "4 DPI levels in use (0 to 3)".
    return badUsage(QStringLiteral("dpi_index %1 is not one of the %2 DPI levels in use (0 to %3)")
                        .arg(r.value)
                        .arg(r.max + 1)
                        .arg(r.max));
}

} // namespace

std::vector<ConfigAssignment> parseConfigAssignments(const QStringList& words) {
    if (words.isEmpty())
        throw badUsage(QStringLiteral("config set wants FIELD=VALUE; fields: %1").arg(configFieldRanges()));
    std::vector<ConfigAssignment> out;
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        // Covers a word without '=' (-1) and one with an empty name (0). The split is at the first
        // '=', so "a=b=c" has the value "b=c", which then fails as an integer.
        if (eq <= 0)
            throw badUsage(QStringLiteral("not FIELD=VALUE: %1").arg(word));
        const std::string field = word.left(eq).trimmed().toStdString();
        const QString valueText = word.mid(eq + 1);
        if (!isConfigField(field))
            throw refused(ConfigRefusal{ConfigRefusal::Reason::UnknownField, field});
        // Refused before the value is parsed, so the hint towards dpi_count appears whatever was
        // typed after the '='.
        if (field == "dpi_flag")
            throw badUsage(QStringLiteral(
                "dpi_flag is never written to the mouse (it mirrors dpi_count): set dpi_count"));
        const auto value = parseInteger(valueText);
        if (!value)
            throw badUsage(QStringLiteral("%1 wants an integer, not \"%2\"")
                               .arg(QString::fromStdString(field), valueText));
        // DPI values go through the DPI commit rule once the product's range is known.
        if (isDpiValueField(field)) {
            out.push_back({field, *value});
            continue;
        }
        const CheckedValue checked = checkConfigValue(field, *value);
        if (!checked.ok())
            throw refused(*checked.refusal);
        out.push_back({field, checked.value});
    }
    return out;
}

MouseConfig applyConfigAssignments(const MouseConfig& base,
                                   const std::vector<ConfigAssignment>& assignments) {
    CheckedConfig checked = applyConfigChanges(base, assignments);
    if (!checked.ok())
        throw refused(*checked.refusal);
    // The configuration is a member of a local object, so it would be copied without the explicit
    // move.
    return std::move(checked.config);
}

QString configFieldRanges() {
    QStringList parts;
    for (std::string_view f : MouseConfig::kFields) {
        if (isDpiValueField(f)) {
            parts << QStringLiteral("%1 (the product's range, in steps of 50)").arg(q(f));
            continue;
        }
        // A field without a known range is listed by its name alone.
        const auto r = configFieldRange(f);
        parts << (r ? QStringLiteral("%1 %2-%3").arg(q(f)).arg(r->min).arg(r->max) : q(f));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace orvik::ctl
