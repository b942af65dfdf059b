#include "arguments.h"

#include "data/action_codes.h"
#include "protocol/frames.h"
#include "protocol/mouse_device.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace orvik::ctl {

std::optional<int> parseInteger(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

namespace {

// Case and spacing do not matter: "ctrl+c" finds "Ctrl + C".
QString folded(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace()) out += c.toLower();
    return out;
}

std::optional<std::array<int, 4>> parseFourBytes(const QString& text) {
    static const QRegularExpression packed(QStringLiteral("^(?:0x)?([0-9a-fA-F]{8})$"));
    static const QRegularExpression split(QStringLiteral("[\\s:,]+"));
    std::array<int, 4> bytes{};
    const QString t = text.trimmed();
    if (const auto m = packed.match(t); m.hasMatch()) {
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = m.captured(1).mid(i * 2, 2).toInt(nullptr, 16);
        return bytes;
    }
    const QStringList parts = t.split(split, Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    static const QRegularExpression byte(QStringLiteral("^(?:0x)?[0-9a-fA-F]{1,2}$"));
    for (int i = 0; i < 4; ++i) {
        if (!byte.match(parts[i]).hasMatch()) return std::nullopt;
        QString p = parts[i];
        if (p.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) p = p.mid(2);
        bytes[static_cast<std::size_t>(i)] = p.toInt(nullptr, 16);
    }
    return bytes;
}

struct Range {
    std::string_view field;
    int min;
    int max;
};
// What each member means on the mouse (one byte, or a nibble of the shared byte 54).
constexpr Range kRanges[] = {
    {"light_mode", 0, 255},     {"report_rate", 0, 3},      {"dpi_count", 1, 6},      {"dpi_flag", 1, 6},
    {"dpi_index", 0, 5},        {"scroll_flag", 0, 1},      {"lod_value", 1, 2},      {"sensor_flag", 0, 255},
    {"key_respond", 0, 20},     {"sleep_light", 0, 255},    {"highspeed_mode", 0, 255}, {"wakeup_flag", 0, 15},
    {"move_light_flag", 0, 15},
};

bool isDpiValue(std::string_view field) {
    return field.size() == 10 && field.substr(0, 3) == "dpi" && field.substr(4) == "_value" && field[3] >= '1' &&
           field[3] <= '6';
}

} // namespace

std::optional<ButtonAction> resolveAction(const QString& text, const Translator& english, const Translator& current,
                                          const MacroList& library) {
    const QString wanted = folded(text);
    if (wanted.isEmpty()) return std::nullopt;
    const KeyCatalogue& catalogue = keyCatalogue();
    struct Section {
        const CatalogueSection* section;
        bool translatedName; // System entries store their name in the language of the moment
    };
    const Section sections[] = {{&catalogue.systemKey, true}, {&catalogue.Keyboard, false}, {&catalogue.Other, false}};
    const auto make = [&](const CatalogueEntry& e, bool translated) {
        return ButtonAction{translated ? current(e.name) : e.name, e.type, e.code1, e.code2, e.code3};
    };
    // Names first, in picker order; the default-name ids ("Middle Click") only when no name fits.
    for (const auto& s : sections)
        for (const auto& g : s.section->list)
            for (const auto& e : g.keycodes)
                if (folded(english(e.name)) == wanted || folded(e.name) == wanted) return make(e, s.translatedName);
    for (const auto& s : sections)
        for (const auto& g : s.section->list)
            for (const auto& e : g.keycodes)
                if (e.lang && !e.lang->isEmpty() && (folded(english(*e.lang)) == wanted || folded(*e.lang) == wanted))
                    return make(e, s.translatedName);

    const auto bytes = parseFourBytes(text);
    if (!bytes) return std::nullopt;
    ButtonAction a;
    a.type = (*bytes)[0];
    a.code1 = (*bytes)[1];
    a.code2 = (*bytes)[2];
    a.code3 = (*bytes)[3];
    if (a.type == toByte(ActionType::MacroKey) && a.code1 < static_cast<int>(library.size()))
        a.keyName = QString::fromStdString(library[static_cast<std::size_t>(a.code1)].name());
    else
        a.keyName = actionName(translatedSystemList(current), a.type, a.code1, a.code2, a.code3, current);
    if (a.keyName.isEmpty())
        a.keyName = QStringLiteral("%1 %2 %3 %4")
                        .arg(a.type, 2, 16, QLatin1Char('0'))
                        .arg(a.code1, 2, 16, QLatin1Char('0'))
                        .arg(a.code2, 2, 16, QLatin1Char('0'))
                        .arg(a.code3, 2, 16, QLatin1Char('0'));
    return a;
}

std::vector<ConfigAssignment> parseConfigAssignments(const QStringList& words) {
    if (words.isEmpty()) throw badUsage(QStringLiteral("config set wants FIELD=VALUE; fields: %1").arg(configFieldRanges()));
    std::vector<ConfigAssignment> out;
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        if (eq <= 0) throw badUsage(QStringLiteral("not FIELD=VALUE: %1").arg(word));
        const std::string field = word.left(eq).trimmed().toStdString();
        const QString valueText = word.mid(eq + 1);
        const bool known = std::any_of(std::begin(MouseConfig::kFields), std::end(MouseConfig::kFields),
                                       [&](std::string_view f) { return f == field; });
        if (!known)
            throw badUsage(QStringLiteral("unknown configuration field %1; fields: %2")
                               .arg(QString::fromStdString(field), configFieldRanges()));
        const auto value = parseInteger(valueText);
        if (!value)
            throw badUsage(QStringLiteral("%1 wants an integer, not \"%2\"").arg(QString::fromStdString(field), valueText));
        int v = *value;
        if (isDpiValue(field)) {
            v = MouseDevice::validateDpiValue(v);
        } else {
            const auto* r = std::find_if(std::begin(kRanges), std::end(kRanges),
                                         [&](const Range& range) { return range.field == field; });
            if (r != std::end(kRanges) && (v < r->min || v > r->max))
                throw badUsage(QStringLiteral("%1 must be %2 to %3, not %4")
                                   .arg(QString::fromStdString(field))
                                   .arg(r->min)
                                   .arg(r->max)
                                   .arg(v));
        }
        out.push_back({field, v});
    }
    return out;
}

MouseConfig applyConfigAssignments(const MouseConfig& base, const std::vector<ConfigAssignment>& assignments) {
    MouseConfig config = base;
    for (const auto& a : assignments) config.set(a.field, a.value);
    const bool indexNamed = std::any_of(assignments.begin(), assignments.end(),
                                        [](const ConfigAssignment& a) { return a.field == "dpi_index"; });
    const bool countNamed = std::any_of(assignments.begin(), assignments.end(),
                                        [](const ConfigAssignment& a) { return a.field == "dpi_count"; });
    if ((indexNamed || countNamed) && config.has("dpi_count")) {
        const int count = config.get("dpi_count");
        const int index = config.get("dpi_index");
        if (index >= count)
            throw badUsage(QStringLiteral("dpi_index %1 is not one of the %2 DPI levels in use (0 to %3)")
                               .arg(index)
                               .arg(count)
                               .arg(count - 1));
    }
    return config;
}

QString configFieldRanges() {
    QStringList parts;
    for (std::string_view f : MouseConfig::kFields) {
        const QString name = QString::fromUtf8(f.data(), static_cast<qsizetype>(f.size()));
        if (isDpiValue(f)) {
            parts << QStringLiteral("%1 (clamped to %2-%3)").arg(name).arg(frame::kDpiMin).arg(frame::kDpiMax);
            continue;
        }
        const auto* r = std::find_if(std::begin(kRanges), std::end(kRanges), [&](const Range& x) { return x.field == f; });
        parts << (r == std::end(kRanges) ? name : QStringLiteral("%1 %2-%3").arg(name).arg(r->min).arg(r->max));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace orvik::ctl
