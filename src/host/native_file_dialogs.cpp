/*
 * Lets the user pick a path in a blocking file dialog, then reads or writes that file; a cancelled
 * dialog and a failed file look alike to the caller, and only the log tells them apart.
 */
#include "host/native_file_dialogs.h"

#include "host/host_log.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

namespace orvik {

std::optional<FileDialogs::Opened> NativeFileDialogs::openFile(const QString& title,
                                                               const QString& nameFilter, qint64 maxBytes) {
    const QString path = QFileDialog::getOpenFileName(m_window, title, QDir::homePath(), nameFilter);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcHost) << "cannot read" << path << ":" << file.errorString();
        return std::nullopt;
    }
    // One byte past the limit is enough to tell an oversize file.
    return Opened{path, file.read(maxBytes + 1)};
}

bool NativeFileDialogs::saveFile(const QString& title, const QString& suggestedName,
                                 const QByteArray& content) {
    const QString path = QFileDialog::getSaveFileName(m_window, title, QDir::home().filePath(suggestedName),
                                                      QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() puts it in place of the target, so a
    // failed or short write leaves an existing file as it was. The order matters: commit() runs
    // only once the full size was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        qCWarning(lcHost) << "cannot write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

} // namespace orvik
