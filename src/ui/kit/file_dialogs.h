#pragma once

// The native file choosers a view model may open; the host gives the real ones, tests their own.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvik {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    struct Opened {
        QString path;
        QByteArray content; // at most maxBytes + 1 bytes, so a caller can tell an oversize file
    };
    // Nothing when the user cancelled or the file could not be read.
    virtual std::optional<Opened> openFile(const QString& title, const QString& nameFilter,
                                           qint64 maxBytes) = 0;
    // False when the user cancelled or the file could not be written.
    virtual bool saveFile(const QString& title, const QString& suggestedName, const QByteArray& content) = 0;
};

} // namespace orvik
