#pragma once

// The web engine builds a page's accessibility tree only while an assistive technology runs: the
// tree costs memory and time on every change of the page, and nobody reads it otherwise.
//
// Qt's own bridge to AT-SPI cannot decide it: it also turns on where the desktop merely publishes
// the accessibility bus (the X root window's AT_SPI_BUS), and it never follows the bus's status
// after start. The status is read here, at start and on every change, and Qt's activation, which
// the engine follows, is set from it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace orvik {

// Lets the engine follow Qt's accessibility activation; call before the web engine starts. Without
// it the engine never builds a tree, whatever runs later.
void letEngineFollowAccessibility();

// Whether the accessibility bus's status (org.a11y.Status properties) says an assistive
// technology runs.
bool assistiveTechnologyRunning(const QVariantMap& status);

class EngineAccessibility : public QObject {
    Q_OBJECT
public:
    // After the application object; starts reading the status.
    explicit EngineAccessibility(QObject* parent = nullptr);

    // Call once the web engine has started: from then on the engine follows the status.
    void engineStarted();

    // Whether the engine is asked for the tree now.
    bool on() const { return m_applied.value_or(false); }

private Q_SLOTS:
    void statusChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void busRegistered();
    void busUnregistered();

private:
    void readStatus();
    void apply();

    QVariantMap m_status;
    bool m_alwaysOn = false;
    bool m_engineStarted = false;
    std::optional<bool> m_applied;
};

} // namespace orvik
