#pragma once

#include "state/focused_app.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QString>

#include <memory>

class QTemporaryFile;
class QDBusPendingCallWatcher;

namespace orvik {

// KWin keeps the active window to itself on Wayland; a small KWin script we load over its
// scripting interface tells us each activation by calling activated() on our bus object.
class KWinFocusSource : public FocusSource, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvik.FocusWatch")
public:
    static constexpr const char* kObjectPath = "/org/orvik/FocusWatch";

    KWinFocusSource(QDBusConnection bus, QObject* parent);
    ~KWinFocusSource() override;

    Support support() const override;
    QString description() const override;
    FocusedApp current() const override { return m_current; }

    // The script's text for a receiver at `service` (exposed for the fake KWin of the tests).
    static QString scriptText(const QString& service);

public Q_SLOTS:
    // From the script: the active window's resource name and class, and its process id, all as
    // strings; empty when nothing is active.
    Q_SCRIPTABLE void activated(const QString& resourceName, const QString& resourceClass,
                                const QString& pid);

private:
    void loaded(QDBusPendingCallWatcher* call);
    void runScript(int id, const QString& path, bool lastTry);
    void fail(const QString& what);

    QDBusConnection m_bus;
    QString m_pluginName;
    QString m_kwinName; // KWin's unique bus name: only it may report
    std::unique_ptr<QTemporaryFile> m_script;
    bool m_loaded = false;
    FocusedApp m_current;
    QString m_problem;
};

} // namespace orvik
