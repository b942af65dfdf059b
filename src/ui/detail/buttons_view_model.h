#pragma once

#include "state/button_rules.h"
#include "state/mouse_writes.h"
#include "ui/kit/view_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <optional>

namespace orvik {

class DeviceContext;
class LanguageService;

// The button assignment tab (object name "buttons"): the mouse picture with a label per button, the
// action picker, assignment by click and by drop, the single-button restore and the reset of all.
//
// state: visible (mouseKeys not empty), selected (the selected button's index, or null),
//        box (the picture box's class), picture, pictureAlt,
//        hotspots [{index, label, name, box (a label box is drawn), keyLeft, keyRight, keyTop,
//                   line1 {left, top, width}, line2 {left, top, width, rotate}, dot {left, top},
//                   selected, atDefault, pending (a write of it has not settled)}],
//        resetAll {text, enabled, pending}, restoreText, pendingText,
//        confirm {open, title, text, reset, cancel, icon},
//        picker {label, tabsLabel, tabs [{key, label, hint, selected, groups [{key, name, entries [{key,
//                 text, desc, payload, highlighted}]}]}]}   (payload: the drag data, JSON text)
// intents: selectButton(index), selectPickerTab(key), pick(entryKey), drop(index, data),
//          restoreButton(index), requestResetAll(), confirmResetAll(), cancelResetAll()
// Writes go through state/mouse_writes.h: a label shows its action once the mouse took it, and
// an error notice says what the button still does when it did not.
class ButtonsViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("buttons");
    // The drag data format of an action payload.
    static inline const QString kDragFormat = QStringLiteral("keyCode");
    static constexpr int kNoticeMs = 3000;

    ButtonsViewModel(DeviceContext& context, LanguageService& language, QObject* parent = nullptr);

    // A label click: selects a button that has a label.
    Q_INVOKABLE void selectButton(int index);
    // Shows a tab of the action picker ("system", "keyboard", "order", "macro").
    Q_INVOKABLE void selectPickerTab(const QString& key);
    // A click on a picker entry ("<tab>-<group>-<entry>"), for the selected button.
    Q_INVOKABLE void pick(const QString& entryKey);
    // A drop on the label of button `index`; data is what the drag carried under kDragFormat.
    Q_INVOKABLE void drop(int index, const QString& data);
    // The hover menu's "Restore defaults".
    Q_INVOKABLE void restoreButton(int index);
    Q_INVOKABLE void requestResetAll();
    Q_INVOKABLE void confirmResetAll();
    Q_INVOKABLE void cancelResetAll();

protected:
    void update() override;

private:
    // The assign step; `shown` is the success notice's action label (none when empty).
    void assign(int index, const ButtonAction& action, const QString& shown);
    // The error notice of a write the mouse did not take; index -1 for all buttons.
    void settled(const WriteResult& result, int index);
    ButtonVariant variant() const;
    bool hasHotspot(int index) const;

    DeviceContext& m_context;
    LanguageService& m_language;
    bool m_confirmOpen = false;
    QString m_pickerTab;
    std::map<QString, QString> m_lastPicked; // tab key -> entry key
};

} // namespace orvik
