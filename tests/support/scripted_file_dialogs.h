#pragma once

// Stands in for the system's file choosers: the next file "chosen", and the last one "saved".

#include "ui/kit/file_dialogs.h"

#include <optional>
#include <utility>

namespace orvik::test {

struct ScriptedFileDialogs : FileDialogs {
    std::optional<QByteArray> nextOpen;
    QString savedName;
    QByteArray saved;

    std::optional<Opened> openFile(const QString&, const QString&, qint64) override {
        if (!nextOpen)
            return std::nullopt;
        return Opened{QStringLiteral("chosen.json"), *std::exchange(nextOpen, std::nullopt)};
    }
    bool saveFile(const QString&, const QString& suggestedName, const QByteArray& content) override {
        savedName = suggestedName;
        saved = content;
        return true;
    }
};

} // namespace orvik::test
