/*
 * Shows a system tray icon with a one-item quit menu and turns clicks into window focus or a quit
 * signal. The constructor builds the menu with the default text before showing the icon; a later
 * language change looks up the new text and replaces the whole menu. Quitting itself is left to
 * whoever receives quitRequested(). The window is held by reference, so it must outlive the tray's
 * use of it.
 */
#include "host/tray.h"

#include "host/app_config.h"
#include "host/host_log.h"

#include <QHash>
#include <QMenu>
#include <QWidget>

#include <cstdio>

namespace orvik {

namespace {
const QString defaultQuitText = QStringLiteral("退出");
const QString quitId = QStringLiteral("quit");
} // namespace

// The table is built on the first call and reused. Regional codes do not fall back to their base
// language: "fr_CA" is listed and gives "Quitter", but "fr_CH" is not and gets the default text,
// as does an empty code.
QString quitTextFor(const QString& lang) {
    struct Row {
        std::initializer_list<const char*> codes;
        const char* text;
    };
    static const QHash<QString, QString> table = [] {
        const Row rows[] = {
            {{"en", "en_US"}, "Quit"},
            {{"fr", "fr_FR", "fr_CA", "fr_BE"}, "Quitter"},
            {{"de", "de_DE"}, "Beenden"},
            {{"es", "es_ES", "es_MX"}, "Salir"},
            {{"pt", "pt_PT", "pt_BR"}, "Sair"},
            {{"it", "it_IT"}, "Esci"},
            {{"nl", "nl_NL"}, "Afsluiten"},
            {{"sv", "sv_SE"}, "Avsluta"},
            {{"da", "da_DK"}, "Afslut"},
            {{"no", "nb_NO", "nn_NO"}, "Avslutt"},
            {{"fi", "fi_FI"}, "Lopeta"},
            {{"pl", "pl_PL"}, "Zakończ"},
            {{"cs", "cs_CZ"}, "Ukončit"},
            {{"el", "el_GR"}, "Έξοδος"},
            {{"ru", "ru_RU"}, "Выйти"},
            {{"ja", "ja_JP"}, "終了"},
            {{"ko", "ko_KR"}, "종료"},
            {{"vi", "vi_VN"}, "Thoát"},
            {{"zh", "zh_CN", "zh-Hans"}, "退出"},
            {{"zh_TW", "zh_HK", "zh-Hant"}, "離開"},
        };
        QHash<QString, QString> t;
        for (const auto& row : rows) {
            for (const char* code : row.codes)
                t.insert(QString::fromUtf8(code), QString::fromUtf8(row.text));
        }
        return t;
    }();
    return table.value(lang, defaultQuitText);
}

std::optional<QImage> decodeTrayLogo(const QByteArray& png) {
    QImage image;
    if (!png.isEmpty() && image.loadFromData(png, "PNG") && !image.isNull())
        return image;
    std::fputs("⚠️ 无法加载图标 icons/favicon.png\n", stderr);
    std::fflush(stderr);
    return std::nullopt;
}

void showAndFocus(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

Tray::Tray(QWidget& window, const QByteArray& logoPng, QObject* parent) : QObject(parent), m_window(window) {
    setMenuText(defaultQuitText);
    m_icon.setToolTip(config::productName);
    // A logo that cannot be decoded is not fatal: the tray is still set up, only without an image.
    if (auto logo = decodeTrayLogo(logoPng))
        m_icon.setIcon(QIcon(QPixmap::fromImage(*logo)));
    connect(&m_icon, &QSystemTrayIcon::activated, this, &Tray::onActivated);
    m_icon.show();
}

Tray::~Tray() = default;

void Tray::update_tray_language(const QString& lang) {
    setMenuText(quitTextFor(lang));
}

void Tray::setMenuText(const QString& text) {
    // Replaced whole, like the first one; the item is recognised by its id, not by the menu.
    auto menu = std::make_unique<QMenu>();
    QAction* quit = menu->addAction(text);
    quit->setObjectName(quitId);
    connect(menu.get(), &QMenu::triggered, this, &Tray::onMenuTriggered);
    // setContextMenu() does not take ownership, so m_menu keeps the menu alive. The icon is
    // pointed at the new menu before the assignment below destroys the old one; the other way
    // round it would briefly refer to a deleted menu.
    m_icon.setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void Tray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a plain click; double clicks, middle clicks and context menu requests are ignored
    // here.
    if (reason == QSystemTrayIcon::Trigger)
        showAndFocus(m_window);
}

void Tray::onMenuTriggered(QAction* action) {
    if (action && action->objectName() == quitId)
        Q_EMIT quitRequested();
}

} // namespace orvik
