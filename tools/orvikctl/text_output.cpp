/*
 * Makes text fit for a terminal: it escapes characters that could disturb the output and lines up
 * columns by the cells that text occupies. alignedRows measures with displayWidth and fills with
 * padded; neither escapes anything, so callers apply printable to foreign text first.
 */
#include "text_output.h"

#include <algorithm>

namespace orvik::ctl {

namespace {

bool reordersText(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isWide(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
        {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    // Both ends of a range count as wide: 0x4E00 and 0x9FFF each take two cells.
    return std::any_of(std::begin(kWide), std::end(kWide),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

} // namespace

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (control)
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
        else if (reordersText(c))
            out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += one;
    }
    return out;
}

int displayWidth(const QString& text) {
    int width = 0;
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        // These take no cell of their own: "e" followed by a combining accent has width 1.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format)
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

QString padded(const QString& text, int width) {
    // Text wider than the column is kept whole, not cut.
    return text + QString(std::max(0, width - displayWidth(text)), QLatin1Char(' '));
}

QStringList alignedRows(const std::vector<QStringList>& rows) {
    std::vector<int> widths;
    for (const auto& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Rows may differ in length; a column is added when a row first reaches it.
            if (static_cast<std::size_t>(i) >= widths.size())
                widths.push_back(0);
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], displayWidth(row[i]));
        }
    QStringList lines;
    for (const auto& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                line += QStringLiteral("  ");
            // The last cell stays unpadded, which avoids trailing blanks. Rows {a, bc} and {abc,
            // d} give widths 3 and 2, so "a" gets two blanks of padding plus the two-blank gap.
            line += i + 1 == row.size() ? row[i] : padded(row[i], widths[static_cast<std::size_t>(i)]);
        }
        lines << line;
    }
    return lines;
}

} // namespace orvik::ctl
