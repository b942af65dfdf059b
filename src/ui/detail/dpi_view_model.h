#pragma once

#include "data/device_definition.h"
#include "state/config_rules.h"
#include "state/mouse_writes.h"
#include "ui/kit/view_model.h"

#include <QString>

#include <vector>

namespace orvik {

class DeviceContext;
class LanguageService;

// The DPI tab (object name "dpi"): the level cards, the slider, and the reset to the product's
// levels. The commit, selection and reset rules are state's (config_rules.h), which orvikctl's
// dpi commands apply too. Every change is one write of the DPI control (state/mouse_writes.h): the
// tab shows it pending; once it settled the tab shows what the mouse holds, with an error notice
// when the mouse did not take it. While a write is pending the tab takes no other change.
//
// state: texts {restore, currentDpi, slow, fast, tips, empty, sliderName, pending}, empty (no levels),
//        cards [{key, index, value, color, bgColor, textColor, selected, name}], selected, pending,
//        (textColor: the level's colour, lightened where it would be too faint to read)
//        editValue (text), sliderValue, slider {min, max, step, color, marks [{value, at}]}
// intents: selectLevel(index), edit(text), commitEdit(), slide(value), commitSlider(value),
//          restoreDefaults()
class DpiViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("dpi");
    static constexpr int kMissingLevelValue = 800;
    static constexpr int kStep = 50;
    static inline const QString kNoLevelColor = QStringLiteral("#0066FF");
    static constexpr int kNoticeMs = 3000;

    DpiViewModel(DeviceContext& context, LanguageService& language, QObject* parent = nullptr);

    int selected() const { return m_selected; }
    int count() const { return m_count; }
    const DpiLevels& values() const { return m_values; }
    QString editValue() const { return m_edit; }
    int sliderValue() const { return m_slider; }
    bool pending() const;

    Q_INVOKABLE void selectLevel(int index);
    // Typing in the selected level's field: only the edit value changes.
    Q_INVOKABLE void edit(const QString& text);
    // Enter released in the field, or the field left: the edit value is committed.
    Q_INVOKABLE void commitEdit();
    // The slider moved: its value and the edit value follow, nothing is written.
    Q_INVOKABLE void slide(int value);
    // The slider released (pointer or key) at value.
    Q_INVOKABLE void commitSlider(int value);
    Q_INVOKABLE void restoreDefaults();

protected:
    void update() override;

private:
    void takeDefinition();
    void scheduleSync();
    void syncFromConfiguration();
    // The levels and the selection of the configuration the page state holds.
    void showConfiguration();
    void followMouse();
    void commit(std::optional<double> typed);
    void showLevel(int index);
    int valueAt(int index) const;
    void apply(ConfigurationChange change);

    DeviceContext& m_context;
    LanguageService& m_language;
    std::vector<DpiPreset> m_groups; // colours and keys by position
    DpiLevels m_values{};
    DpiConfig m_range;
    int m_selected = 0;
    int m_count = 6;
    int m_slider = kMissingLevelValue;
    QString m_edit;
    int m_mouseDpi = 0;
    OncePerTurn m_sync{this, [this] { syncFromConfiguration(); }};
};

} // namespace orvik
