#pragma once

// Desktop notifications through the freedesktop notification interface on the session bus.

#include <QObject>
#include <QString>

namespace orvik {

struct DesktopNotice {
    QString title;
    QString body;
    bool critical = false; // the desktop keeps it on screen until dismissed
    bool operator==(const DesktopNotice&) const = default;
};

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopNotifier() override = default;
    // Never waits for the desktop; a failure is logged and reported through answered().
    virtual void notify(const DesktopNotice& notice) = 0;

Q_SIGNALS:
    // The desktop's answer to a notice: the id it gave it, or 0 when it refused or no server runs.
    void answered(quint32 id);
};

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifier : public DesktopNotifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");

    using DesktopNotifier::DesktopNotifier;
    void notify(const DesktopNotice& notice) override;
};

} // namespace orvik
