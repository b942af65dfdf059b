#pragma once

#include "i18n/tray_language_host.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace orvik {

// The quit item's text for a language code, compared exactly.
QString quitTextFor(const QString& lang);

// Decodes the embedded tray logo; on failure writes the fixed warning line to stderr.
std::optional<QImage> decodeTrayLogo(const QByteArray& png);

// The tray icon with its one-item menu. Left click shows and focuses the window; "quit" exits 0.
class Tray : public QObject, public TrayLanguageHost {
    Q_OBJECT
public:
    Tray(QWidget& window, const QByteArray& logoPng, QObject* parent = nullptr);
    ~Tray() override;

    void update_tray_language(const QString& lang) override;

    QSystemTrayIcon& icon() { return m_icon; }
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    void quitRequested();

private:
    void setMenuText(const QString& text);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMenuTriggered(QAction* action);

    QWidget& m_window;
    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
};

// Lets the language service hold its tray host before the tray exists; calls before then change nothing.
// The interface sends its language once at start, before the tray exists: the forwarder keeps
// the last one and hands it to the tray when it attaches.
class TrayLanguageForwarder : public TrayLanguageHost {
public:
    void setTarget(TrayLanguageHost* target) {
        m_target = target;
        if (m_target && !m_last.isNull())
            m_target->update_tray_language(m_last);
    }
    void update_tray_language(const QString& lang) override {
        m_last = lang;
        if (m_target)
            m_target->update_tray_language(lang);
    }

private:
    TrayLanguageHost* m_target = nullptr;
    QString m_last;
};

// Brings a window to the front: show, then focus. Never restores a minimised window.
void showAndFocus(QWidget& window);

} // namespace orvik
