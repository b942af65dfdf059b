#pragma once

// The system's file choosers for the view models, modal to the main window.

#include "ui/kit/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace orvik {

class NativeFileDialogs : public FileDialogs {
public:
    void setWindow(QWidget* window) { m_window = window; }
    std::optional<Opened> openFile(const QString& title, const QString& nameFilter, qint64 maxBytes) override;
    bool saveFile(const QString& title, const QString& suggestedName, const QByteArray& content) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace orvik
