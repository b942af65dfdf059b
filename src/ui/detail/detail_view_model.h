#pragma once

#include "ui/kit/view_model.h"

#include <QString>

#include <utility>
#include <vector>

namespace orvik {

class DeviceContext;
class DeviceLockKeeper;
class HidMonitor;
class LanguageService;

// The detail screen's frame (object name "detail"): connecting the page's device context to the
// product the page was opened for, the header, the tab bar, battery and connection mode, and
// hot-plug (any removal goes back to the home screen).
//
// state: visible (deviceStatus), ready (a read-out completed), assetBase, title, backAlt, logo,
//        readOut "waiting"|"reading"|"read"|"noAnswer" (waiting: another program holds the mouse),
//        readOutText {waiting, reading, noAnswer, noAnswerHint, retry, notRead}, tabs [{key, label, selected,
//        read}] (read: the values the tab edits were read), tabsLabel, battery {icon, text, alt, read},
//        mode {icon, text, alt}
// intents: selectTab(key), goBack(), retry(), reportFrameDrawn()
// signals: navigateBack() the page goes one step back in its history; unplugged() before it when
//          the mouse went away; frameDrawn() for timing
class DetailViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("detail");
    static inline const QString kAssetBase = QStringLiteral("..");
    // In tab-bar order.
    static const std::vector<std::pair<QString, QString>>& tabs(); // key, label id

    // Starts connecting at once (an empty product name connects once, to the first device).
    DetailViewModel(DeviceContext& context, HidMonitor& monitor, LanguageService& language,
                    QString productName, QObject* parent = nullptr);
    ~DetailViewModel() override;

    bool connecting() const { return m_connecting; }
    // Shows who holds the mouse while the read-out waits for its lock, and reads the mouse again
    // when another program changed it.
    void followLock(DeviceLockKeeper& keeper);

    Q_INVOKABLE void selectTab(const QString& key);
    Q_INVOKABLE void goBack();
    // Reads the mouse again after it did not answer.
    Q_INVOKABLE void retry();
    // The page drew the frame with the read-out's values (state `ready`), once per page.
    Q_INVOKABLE void reportFrameDrawn();

Q_SIGNALS:
    void navigateBack();
    // The mouse went away; emitted before the way back.
    void unplugged();
    void frameDrawn();

protected:
    void update() override;

private:
    void tryConnect();
    void pluggedIn();
    // Connects to the page's product (the first listed mouse for a page without one), unless
    // connected or connecting.
    void connectNow();

    DeviceContext& m_context;
    HidMonitor& m_monitor;
    LanguageService& m_language;
    QString m_productName;
    bool m_connecting = false;
    bool m_connectedOnce = false;
    bool m_pluggedWhileConnecting = false;
    bool m_ready = false; // a read-out completed
    bool m_frameReported = false;
    QString m_selectedTab;
    QString m_lockHolder;
    std::vector<std::pair<QString, int>> m_monitorListeners;
};

} // namespace orvik
