#pragma once

// The shipped data files, embedded in the binary as Qt resources.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvik {

// Registers the embedded files with Qt's resource system; safe to call any number of times.
// Every loader here calls it, so executables need not.
void initDataResources();

// Base names of the file set the definition loader opens: "mouse_info_mouseproduct",
// "mouse_info_mouse", "keys", "newKeyInfos", "keyinfos".
QStringList dataFileNames();

// Resource path of a data file (":/orvik/data/<name>.json").
QString dataFilePath(const QString& baseName);

// Raw bytes of an embedded data file, or nothing when the name is not in the set.
std::optional<QByteArray> readDataFile(const QString& baseName);

} // namespace orvik
