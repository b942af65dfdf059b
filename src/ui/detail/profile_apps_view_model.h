#pragma once

#include "ui/kit/view_model.h"

#include <QString>
#include <QTimer>

#include <chrono>

namespace orvik {

class DeviceContext;
class FocusSource;
class LanguageService;

// The sidebar's "Use for applications…" dialog (object name "profileApps"): the applications a
// profile is used for, added from the application in front after a countdown or by name, and
// removed. The rules are state's (app_bindings.h), shared with orvikctl. Without a focus source, or
// with one that cannot know the focused application, the dialog says so and offers no countdown.
//
// state: open, key, title, available, unknownText, countdown (seconds left, 0 when none runs),
//        rows [{app, removeName}], name, canAdd (a name to add is typed), error, texts {...}
// intents: open(key), close(), addInFront(), cancelCountdown(), editName(name), addByName(),
//          remove(app)
class ProfileAppsViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("profileApps");
    static constexpr int kCountdownSeconds = 3;
    static constexpr int kNoticeMs = 2000;

    // focus may be null: the focused application cannot be known in this run.
    ProfileAppsViewModel(DeviceContext& context, LanguageService& language, FocusSource* focus,
                         QObject* parent = nullptr);

    // One second of the countdown; tests make it shorter.
    void setTick(std::chrono::milliseconds tick) { m_tick.setInterval(tick); }
    bool available() const;

    Q_INVOKABLE void open(int key);
    Q_INVOKABLE void close();
    Q_INVOKABLE void addInFront();
    Q_INVOKABLE void cancelCountdown();
    Q_INVOKABLE void editName(const QString& name);
    Q_INVOKABLE void addByName();
    Q_INVOKABLE void remove(const QString& app);

protected:
    void update() override;

private:
    void tick();
    // True when bound; otherwise the refusal shows under the field.
    bool add(const QString& app);

    DeviceContext& m_context;
    LanguageService& m_language;
    FocusSource* m_focus;
    QTimer m_tick;
    bool m_open = false;
    int m_key = -1;
    int m_countdown = 0;
    QString m_name;
    QString m_error;
};

} // namespace orvik
