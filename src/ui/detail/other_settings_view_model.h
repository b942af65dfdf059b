#pragma once

#include "ui/kit/view_model.h"

#include <QString>

namespace orvik {

class DeviceContext;
class KeyValueStore;
class LanguageService;

// The Others tab (object name "others"): the product picture and the factory restore behind its
// confirmation, and the switch of the low-battery desktop notices (stored, read by the host's battery
// watch). The restore is the device context's, one write of the factory control
// (state/mouse_writes.h): the dialog closes with a success notice once the mouse took both of its
// frames; otherwise it stays open and says that nothing was changed.
//
// state: image, texts {title, tip, button, confirm, cancel, restore, failed}, dialogOpen,
//        busy (the restore is pending), failed (the last one was not taken),
//        batteryNotices {on, title, tip}
// intents: openRestore(), cancelRestore(), confirmRestore(), toggleBatteryNotices()
class OtherSettingsViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("others");
    static constexpr int kNoticeMs = 3000;

    OtherSettingsViewModel(DeviceContext& context, LanguageService& language, KeyValueStore& storage,
                           QString assetBase, QObject* parent = nullptr);

    bool dialogOpen() const { return m_dialogOpen; }
    bool busy() const;

    Q_INVOKABLE void openRestore();
    Q_INVOKABLE void cancelRestore();
    Q_INVOKABLE void confirmRestore();
    Q_INVOKABLE void toggleBatteryNotices();

Q_SIGNALS:
    // After each confirmed restore, with whether it went through.
    void restoreFinished(bool ok);

protected:
    void update() override;

private:
    DeviceContext& m_context;
    LanguageService& m_language;
    KeyValueStore& m_storage;
    QString m_assetBase;
    bool m_dialogOpen = false;
    bool m_failed = false;
};

} // namespace orvik
