/*
 * Builds the state of a page that shows a mouse's buttons, the actions that can be put on them and
 * a question before resetting them all. Changes in the device context, the language or the write
 * queue request an update, and update() rebuilds the whole state from those sources. Only the
 * current picker tab, the last pick per tab and the open question are kept here. Clicks and drops
 * end in assign(), which starts a write; its result, like that of a reset, comes back through
 * whenSettled() and settled(), which may show a notice.
 */
#include "ui/detail/buttons_view_model.h"

#include "data/key_catalogue.h"
#include "data/product_registry.h"
#include "i18n/language_service.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace orvik {

namespace {

const QString kAssetBase = QStringLiteral("..");

// What a picker entry shows and what it stores as keyName.
enum class EntryText {
    Translated, // shows and stores its name in the language of the moment
    AsIs,       // shows and stores its caption
    WithDesc,   // shows its name and description translated, stores the caption
};

// The key is also the first part of an entry key that pick() splits at hyphens, so it must not
// contain one. label and hint are ids for the language service, not texts.
struct PickerTab {
    const char* key;
    const char* label;
    const char* hint;
    const CatalogueSection* section; // null: the macro library's tab
    EntryText text;
};

// Built on the first call and kept. The tabs point into the catalogue, so the object
// keyCatalogue() returns must stay in place for as long as the tabs are used.
const std::vector<PickerTab>& pickerTabs() {
    const KeyCatalogue& c = keyCatalogue();
    static const std::vector<PickerTab> tabs{
        {"system", "systemKey", "systemAssignTip", &c.systemKey, EntryText::Translated},
        {"keyboard", "keyboardKey", "keyAssignTip", &c.Keyboard, EntryText::AsIs},
        {"order", "order", "orderAssignTip", &c.Other, EntryText::WithDesc},
        {"macro", "recordMacro", "macroAssignTip", nullptr, EntryText::AsIs},
    };
    return tabs;
}

const PickerTab* findPickerTab(const QString& key) {
    const auto& tabs = pickerTabs();
    const auto it = std::find_if(tabs.begin(), tabs.end(),
                                 [&](const PickerTab& t) { return key == QLatin1String(t.key); });
    return it == tabs.end() ? nullptr : &*it;
}

// Group 0, entry 3 of the keyboard tab gives "keyboard-0-3". pick() reads the numbers back as
// positions in the catalogue, so a key holds only while the order there stays the same.
QString entryKey(const char* tab, std::size_t group, std::size_t entry) {
    return QStringLiteral("%1-%2-%3").arg(QLatin1String(tab)).arg(group).arg(entry);
}

QString boxClass(const QString& deviceName) {
    return findProduct(deviceName).picture + QStringLiteral("_mouse_box");
}

// These keep their place in the layout, so the indexes of other buttons do not shift, but they get
// no label.
bool hiddenLayoutEntry(const LayoutEntry& e) {
    return e.keyName == QLatin1String("scrollUpButton") || e.keyName == QLatin1String("scrollDownButton");
}

QJsonValue edge(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

ButtonsViewModel::ButtonsViewModel(DeviceContext& context, LanguageService& language, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language),
      m_pickerTab(QLatin1String(pickerTabs().front().key)) {
    connect(&m_context, &DeviceContext::changed, this, &ButtonsViewModel::requestUpdate);
    connect(&m_language, &LanguageService::langChanged, this, &ButtonsViewModel::requestUpdate);
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &ButtonsViewModel::requestUpdate);
    requestUpdate();
}

ButtonVariant ButtonsViewModel::variant() const {
    return buttonVariant(m_context.deviceName());
}

// A button can be chosen when it has a place in the layout, is not hidden, and the device has a
// key for it. The index serves both as layout position and as KeyAssignment index. The range test
// comes before the cast, which would turn -1 into a huge position.
bool ButtonsViewModel::hasHotspot(int index) const {
    const auto layout = m_context.mouseLayout();
    if (index < 0 || index >= static_cast<int>(layout.size()) ||
        hiddenLayoutEntry(layout[static_cast<std::size_t>(index)]))
        return false;
    // update() still lists these two, with box false, while selecting them or dropping on them is
    // refused.
    if (variant() == ButtonVariant::Ten && (index == 6 || index == 7))
        return false; // lines and dot only
    const KeyList keys = m_context.mouseKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const KeyAssignment& k) { return k.index() == index; });
}

void ButtonsViewModel::selectButton(int index) {
    if (!hasHotspot(index)) {
        qCWarning(lcUi) << "buttons: no label for button" << index;
        return;
    }
    m_context.setSelKeyIndex(index);
}

void ButtonsViewModel::selectPickerTab(const QString& key) {
    if (!findPickerTab(key)) {
        qCWarning(lcUi) << "buttons: no picker tab" << key;
        return;
    }
    m_pickerTab = key;
    requestUpdate();
}

// Common end of pick() and drop(). The left button is refused with a notice before a write starts;
// shown is the text for the success notice, and an empty one leaves that notice out.
void ButtonsViewModel::assign(int index, const ButtonAction& action, const QString& shown) {
    if (index == kLeftButtonSlot) {
        showNotice(QStringLiteral("info"), m_language.t(QStringLiteral("leftBtnNoChange")), {}, kNoticeMs);
        return;
    }
    if (assignAction(m_context.mouseKeys(), index, action).outcome != ButtonAssignment::Outcome::Assigned) {
        qCWarning(lcUi) << "buttons: no button" << index;
        return;
    }
    // Runs once the write has settled, possibly after assign() has returned, hence the copies of
    // index and shown.
    const auto done = [this, index, shown](const WriteResult& result) {
        if (result.written() && !shown.isEmpty())
            showNotice(QStringLiteral("info"),
                       m_language.t(QStringLiteral("haveSet")) + QStringLiteral("：") + shown, {}, kNoticeMs);
        settled(result, index);
    };
    whenSettled(this, writeAssignment(m_context, index, action), done, "buttons: assignment");
}

// Reports writes that were not made; other outcomes pass silently. Index -1 comes from the reset
// of all buttons and gives the general text, while a real index gets a text built from the keys as
// they are at that moment.
void ButtonsViewModel::settled(const WriteResult& result, int index) {
    if (result.outcome != WriteResult::Outcome::NotWritten)
        return;
    const NotTakenNotice n = index < 0 ? NotTakenNotice{m_language.t(QStringLiteral("notTaken")),
                                                        m_language.t(QStringLiteral("buttonsKept"))}
                                       : buttonNotTaken(result, m_context.mouseKeys(), index, m_language);
    showNotice(QStringLiteral("error"), n.title, n.description, kNoticeMs);
}

// For "system-0-2" the tab is system, the group 0 and the entry 2. Missing parts come back from
// value() as empty text, whose conversion fails, so a short key is refused like an unknown one.
// The macro tab has no section, so its keys are refused too.
void ButtonsViewModel::pick(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('-'));
    const PickerTab* tab = parts.size() == 3 ? findPickerTab(parts[0]) : nullptr;
    bool groupOk = false, entryOk = false;
    const int group = parts.value(1).toInt(&groupOk);
    const int entry = parts.value(2).toInt(&entryOk);
    if (!tab || !tab->section || !groupOk || !entryOk || group < 0 ||
        group >= static_cast<int>(tab->section->list.size()) || entry < 0 ||
        entry >= static_cast<int>(tab->section->list[static_cast<std::size_t>(group)].keycodes.size())) {
        qCWarning(lcUi) << "buttons: no picker entry" << key;
        return;
    }
    const CatalogueEntry& e =
        tab->section->list[static_cast<std::size_t>(group)].keycodes[static_cast<std::size_t>(entry)];
    // Recorded before the selection is looked at: with no button selected the entry is highlighted
    // and nothing is written.
    m_lastPicked[QLatin1String(tab->key)] = key;
    requestUpdate();
    const int selected = m_context.selKeyIndex();
    if (selected < 0)
        return;
    const QString translated = m_language.t(e.name);
    // The stored name has to follow the same rule as the payload built in update(), so that
    // clicking and dragging an entry store the same action.
    const ButtonAction action{tab->text == EntryText::Translated ? translated : e.name, e.type, e.code1,
                              e.code2, e.code3};
    assign(selected, action, translated);
}

void ButtonsViewModel::drop(int index, const QString& data) {
    if (data.isEmpty())
        return; // not an action's drag
    if (!hasHotspot(index)) {
        qCWarning(lcUi) << "buttons: a drop on button" << index << "which has no label";
        return;
    }
    QString why;
    // Unlike pick(), which looks the entry up by its key, a drop carries the whole action as text,
    // so it can fail to parse.
    const auto action = parseActionPayload(data.toStdString(), &why);
    if (!action) {
        qCWarning(lcUi) << "buttons: a drop ignored:" << why;
        return;
    }
    const QString shown =
        action->type == toByte(ActionType::MacroKey) ? action->keyName : m_language.t(action->keyName);
    assign(index, *action, shown);
}

void ButtonsViewModel::restoreButton(int index) {
    const KeyList keys = m_context.mouseKeys();
    const auto it =
        std::find_if(keys.begin(), keys.end(), [&](const KeyAssignment& k) { return k.index() == index; });
    // A button that is missing or already at its default causes no write and keeps the selection.
    if (it == keys.end() || isDefaultButton(variant(), *it))
        return;
    m_context.setSelKeyIndex(-1);
    whenSettled(
        this, m_context.resetSingleKey(index),
        [this, index](const WriteResult& result) { settled(result, index); }, "buttons: resetSingleKey");
}

// Only opens the question; the write starts in confirmResetAll(). With nothing to reset, the
// question does not appear.
void ButtonsViewModel::requestResetAll() {
    if (allDefaultButtons(variant(), m_context.mouseKeys()))
        return;
    m_confirmOpen = true;
    requestUpdate();
}

void ButtonsViewModel::cancelResetAll() {
    m_confirmOpen = false;
    requestUpdate();
}

void ButtonsViewModel::confirmResetAll() {
    // The flag is cleared before the write starts, so a second confirm, or one without an open
    // question, starts nothing.
    if (!m_confirmOpen)
        return;
    m_confirmOpen = false;
    requestUpdate();
    m_context.setSelKeyIndex(-1);
    whenSettled(
        this, m_context.resetAllMouseKeys(), [this](const WriteResult& result) { settled(result, -1); },
        "buttons: resetAllMouseKeys");
}

void ButtonsViewModel::update() {
    const auto t = [this](const QString& id) { return m_language.t(id); };
    const auto tl = [this](const char* id) { return m_language.t(QString::fromLatin1(id)); };
    const KeyList keys = m_context.mouseKeys();
    const ButtonVariant v = variant();
    const int selected = m_context.selKeyIndex();

    const WriteQueue& writes = m_context.writes();
    // A pending write to all buttons marks each hotspot as pending and also blocks a further reset
    // below.
    const bool allPending = writes.isPending(write_control::kAllButtons);
    QJsonArray hotspots;
    const auto layout = m_context.mouseLayout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const LayoutEntry& e = layout[i];
        // Skipped entries leave gaps, so the state carries the layout position itself; the place
        // in the array need not match it.
        const int index = static_cast<int>(i);
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const KeyAssignment& k) { return k.index() == index; });
        if (hiddenLayoutEntry(e) || key == keys.end())
            continue;
        const QString label = buttonLabel(*key, t);
        // With button text "Side" and label "Copy" the name is "Side: Copy"; without a button text
        // it is the label alone.
        const QString button = key->lang().empty() ? QString() : t(QString::fromStdString(key->lang()));
        hotspots.append(QJsonObject{
            {"index", index},
            {"label", label},
            {"name", button.isEmpty() ? label : button + QStringLiteral(": ") + label},
            {"box", hasHotspot(index)},
            {"keyLeft", edge(e.keyLeft)},
            {"keyRight", edge(e.keyRight)},
            {"keyTop", e.keyTop},
            {"line1", QJsonObject{{"left", e.line1Left}, {"top", e.line1Top}, {"width", e.line1Width}}},
            {"line2", QJsonObject{{"left", e.line2Left},
                                  {"top", e.line2Top},
                                  {"width", e.line2Width},
                                  {"rotate", e.line2Rotate}}},
            {"dot", QJsonObject{{"left", e.keyDotLeft}, {"top", e.keyDotTop}}},
            {"selected", index == selected},
            {"atDefault", isDefaultButton(v, *key)},
            {"pending", writes.isPending(write_control::button(index)) || allPending},
        });
    }

    QJsonArray tabs;
    for (const PickerTab& tab : pickerTabs()) {
        QJsonArray groups;
        const QString tabKey = QLatin1String(tab.key);
        // One picked key is remembered per tab, so switching tabs does not lose the highlight.
        const auto picked = m_lastPicked.find(tabKey);
        if (tab.section) {
            for (std::size_t g = 0; g < tab.section->list.size(); ++g) {
                const CatalogueGroup& group = tab.section->list[g];
                QJsonArray entries;
                for (std::size_t n = 0; n < group.keycodes.size(); ++n) {
                    const CatalogueEntry& e = group.keycodes[n];
                    const QString key = entryKey(tab.key, g, n);
                    const QString shown = tab.text == EntryText::AsIs ? e.name : t(e.name);
                    const ButtonAction payload{tab.text == EntryText::Translated ? shown : e.name, e.type,
                                               e.code1, e.code2, e.code3};
                    entries.append(QJsonObject{
                        {"key", key},
                        {"text", shown},
                        {"desc",
                         tab.text == EntryText::WithDesc && !e.desc.isEmpty() ? t(e.desc) : QString()},
                        {"payload", actionPayloadText(payload)},
                        {"highlighted", picked != m_lastPicked.end() && picked->second == key},
                    });
                }
                groups.append(QJsonObject{{"key", QStringLiteral("%1-%2").arg(tabKey).arg(g)},
                                          {"name", t(group.name)},
                                          {"entries", entries}});
            }
        }
        // Tabs are sent with their entries whether selected or not, so a tab switch changes just
        // the selected flag. The macro tab goes out with an empty group list.
        tabs.append(QJsonObject{
            {"key", tabKey},
            {"label", tl(tab.label)},
            {"hint", tl(tab.hint)},
            {"selected", tabKey == m_pickerTab},
            {"groups", groups},
        });
    }

    // A device without keys makes visible false. No selection is sent as null rather than -1. The
    // reset is enabled when the buttons are not all at their defaults and no reset of all buttons
    // is under way.
    setState(QJsonObject{
        {"visible", !keys.empty()},
        {"selected", selected >= 0 ? QJsonValue(selected) : QJsonValue(QJsonValue::Null)},
        {"box", boxClass(m_context.deviceName())},
        {"picture", kAssetBase + QStringLiteral("/products/mouse_075.png")},
        {"pictureAlt", m_context.deviceName()},
        {"hotspots", hotspots},
        {"resetAll", QJsonObject{{"text", tl("restAllDefault")},
                                 {"enabled", !allDefaultButtons(v, keys) && !allPending},
                                 {"pending", allPending}}},
        {"restoreText", tl("restoreDefault")},
        {"pendingText", tl("pendingWrite")},
        {"confirm", QJsonObject{{"open", m_confirmOpen},
                                {"title", tl("tips")},
                                {"text", tl("restAllDefaultComfirm")},
                                {"reset", tl("reset")},
                                {"cancel", tl("cancel")},
                                {"icon", kAssetBase + QStringLiteral("/svgs/icon_error.svg")}}},
        {"picker",
         QJsonObject{{"label", tl("keySetting")}, {"tabsLabel", tl("actionKinds")}, {"tabs", tabs}}},
    });
}

} // namespace orvik
