#pragma once

#include "ui/kit/view_model.h"

#include <QString>

namespace orvik {

class DeviceContext;
class FileDialogs;
class LanguageService;

// The detail screen's sidebar (object name "profiles"): the product's profiles, their activation,
// and create, import, rename, export and delete. The rules are state's (profile_manager.h,
// profile_actions.h), so orvikctl refuses what this refuses with the same texts. A profile becomes
// the active one only once the mouse took it; until then its row shows it loading, and a profile
// the mouse did not take leaves an error notice.
//
// state: title (the device's name, as its home card shows it), canAdd, nameLimit, texts {...},
//        loading (a switch is pending), rows [{key, name, active, pending, canRename, canDelete}],
//        create {open, name, count, error}, rename {open, key, name, error, canConfirm},
//        remove {open, key, name}
// intents: activate(key), openCreate(), editCreate(name), confirmCreate(), closeCreate(),
//          importProfile(), openRename(key), editRename(name), confirmRename(), closeRename(),
//          exportProfile(key), requestDelete(key), confirmDelete(), closeDelete()
class ProfilesViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("profiles");
    static constexpr int kLongNoticeMs = 3000;
    static constexpr int kShortNoticeMs = 2000;
    static constexpr int kLoweredNoticeOffset = 60;

    ProfilesViewModel(DeviceContext& context, LanguageService& language, FileDialogs& dialogs,
                      QObject* parent = nullptr);

    bool loading() const;

    Q_INVOKABLE void activate(int key);
    Q_INVOKABLE void openCreate();
    Q_INVOKABLE void editCreate(const QString& name);
    Q_INVOKABLE void confirmCreate();
    Q_INVOKABLE void closeCreate();
    Q_INVOKABLE void importProfile();
    Q_INVOKABLE void openRename(int key);
    Q_INVOKABLE void editRename(const QString& name);
    Q_INVOKABLE void confirmRename();
    Q_INVOKABLE void closeRename();
    Q_INVOKABLE void exportProfile(int key);
    Q_INVOKABLE void requestDelete(int key);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void closeDelete();

protected:
    void update() override;

private:
    struct Dialog {
        bool open = false;
        int key = -1;
        QString name;
        QString error;
    };
    QString displayedName(const std::string& stored) const;
    QString translate(const QString& id) const;
    void notify(const QString& kind, const QString& title, const QString& description, int durationMs,
                bool closable, int offset);

    DeviceContext& m_context;
    LanguageService& m_language;
    FileDialogs& m_dialogs;
    int m_loadingKey = -1; // the row whose profile is being loaded
    Dialog m_create;
    Dialog m_rename;
    Dialog m_remove;
};

} // namespace orvik
