#pragma once

// Text that goes to a terminal: names from devices and stores may hold control characters, and
// CJK names take two columns a character.

#include <QString>
#include <QStringList>

#include <vector>

namespace orvik::ctl {

// Control characters (and the marks that reorder text) as visible escapes: "\x1b", "\u{202e}".
QString printable(const QString& text);

// Terminal columns: two for East Asian wide and full-width characters, none for combining marks.
int displayWidth(const QString& text);

// The text followed by spaces up to `width` columns.
QString padded(const QString& text, int width);

// Rows of cells as lines, each column as wide as its widest cell, two spaces apart; the last
// column is not padded.
QStringList alignedRows(const std::vector<QStringList>& rows);

} // namespace orvik::ctl
