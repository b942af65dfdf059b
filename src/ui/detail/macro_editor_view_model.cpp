/*
 * Drives the macro page: the library list with its dialogs, and an overlay in which one macro is
 * named, typed, recorded and edited as a working copy. Intents check their preconditions and
 * return quietly when these fail; otherwise they change the overlay or start a write, then ask for
 * an update, and update() rebuilds the whole page state. Changes to events go through
 * setActions(), so the library stays as it is while the user edits. A save runs through
 * requestSave(), finishSave() and saveNow(), stopping at the held dialog when keys are left
 * pressed, and its result arrives later in a callback.
 */
#include "ui/detail/macro_editor_view_model.h"

#include "common/async.h"
#include "data/action_codes.h"
#include "data/key_codes.h"
#include "i18n/language_service.h"
#include "protocol/macro_image.h"
#include "state/device_context.h"
#include "state/macro_library.h"
#include "state/mouse_writes.h"
#include "state/session_memory.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>
#include <QLocale>

namespace orvik {

namespace {

const QString kInfo = QStringLiteral("info");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");

// The order the type step offers the types in, and the page's picture for each.
struct TypeCard {
    MacroType type;
    const char* icon;
};
// Also the list chooseType() accepts from: a type without a card here can be neither offered nor
// chosen.
constexpr TypeCard kTypeCards[] = {{MacroType::cycleWhileHolding, "held"},
                                   {MacroType::loopSameKeysPressed, "untilSameKey"},
                                   {MacroType::loopOtherKeysPressed, "untilOtherKey"},
                                   {MacroType::cyclicRepetition, "repeated"}};

// Counts code points, not UTF-16 units: "ab" followed by an emoji outside the basic plane counts
// as 3, where QString::size() would say 4.
QString countText(const QString& name) {
    return QStringLiteral("%1/%2").arg(name.toUcs4().size()).arg(macros::kMaxNameLength);
}

// The list is returned by value: callers change their own copy and put it back with setActions().
macros::Actions actionsOf(const Macro& m) {
    return m.actions();
}

// Replaces the whole "actions" array and leaves the macro's other fields alone. An empty list is
// stored as an empty array, so the field stays present.
Macro withActions(Macro m, const macros::Actions& actions) {
    Json array = Json::array();
    for (const auto& a : actions)
        array.push_back(a.json());
    m.set("actions", std::move(array));
    return m;
}

// Builds one chip of the event list. The id is what the page hands back to removeAction(),
// setKey() and the other event intents. Only keys and mouse buttons get a "down" field, and
// update() relies on that to tell them from delays.
QJsonObject eventJson(const MacroAction& a) {
    QJsonObject e;
    e.insert(QStringLiteral("id"), QString::fromStdString(a.id()));
    switch (a.type()) {
    case macro::kActionKey: {
        const QString code = QString::fromStdString(a.webCode());
        e.insert(QStringLiteral("kind"), QStringLiteral("key"));
        e.insert(QStringLiteral("code"), code);
        e.insert(QStringLiteral("label"), labelForWebCode(code));
        // Anything other than "keydown" reads as a release.
        e.insert(QStringLiteral("down"), a.action() == "keydown");
        break;
    }
    case macro::kActionMouse: {
        // Recorded as text, picked as a number: both name the button.
        e.insert(QStringLiteral("kind"), QStringLiteral("mouse"));
        e.insert(QStringLiteral("button"), macros::mouseButtonOf(a));
        e.insert(QStringLiteral("down"), a.action() == "mousedown");
        break;
    }
    // Any type that is neither key nor mouse is shown as a delay.
    default:
        e.insert(QStringLiteral("kind"), QStringLiteral("delay"));
        e.insert(QStringLiteral("delay"), a.delay());
        break;
    }
    return e;
}

} // namespace

// The signals need no handling of their own, because update() reads everything afresh. Drafts stay
// off until keepDraftsIn() supplies a memory; the code that uses m_drafts tests it first.
MacroEditorViewModel::MacroEditorViewModel(DeviceContext& context, LanguageService& language, QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language) {
    connect(&m_context.macro(), &MacroStore::macroListChanged, this, &MacroEditorViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::deviceInfoChanged, this, &MacroEditorViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::selKeyIndexChanged, this, &MacroEditorViewModel::requestUpdate);
    connect(&m_language, &LanguageService::langChanged, this, &MacroEditorViewModel::requestUpdate);
    // The overlay's "saving" flag comes from the queue, so it has to be refreshed even when no
    // macro changed.
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &MacroEditorViewModel::requestUpdate);
    requestUpdate();
}

// Keeps the address of memory, which therefore must outlive this object. Call it once: a second
// call would add a second connection to the status signal.
void MacroEditorViewModel::keepDraftsIn(SessionMemory& memory) {
    m_drafts = &memory;
    connect(&m_context, &DeviceContext::deviceStatusChanged, this, [this](bool connected) {
        // Losing the mouse stores the unsaved work. A mouse coming back only triggers the update,
        // which offers the draft; nothing is restored until the user asks for it.
        if (!connected)
            keepDraft();
        requestUpdate();
    });
    requestUpdate();
}

// Stores the working copy under the device's name, so without a name there is nowhere to keep it.
// A new macro still at its name or type step is not kept. The overlay itself stays open.
void MacroEditorViewModel::keepDraft() {
    if (!m_drafts || !m_overlay || step() != Step::Edit || m_context.deviceName().isEmpty())
        return;
    const Overlay& o = *m_overlay;
    // A macro opened from the library counts as unsaved when it differs in any way from its saved
    // copy. A new one counts only once it has events: a name and a type alone are not kept.
    const bool unsaved = o.savedMacro ? o.macro != *o.savedMacro : !actionsOf(o.macro).empty();
    if (!unsaved)
        return;
    m_drafts->keepDraft(m_context.deviceName(), {o.macro, o.savedMacro, o.position});
    qCInfo(lcUi) << "macro draft kept for" << m_context.deviceName();
}

// Reopens a kept draft, but only with the mouse connected and no overlay open, since it would
// replace the macro being edited.
void MacroEditorViewModel::restoreDraft() {
    if (!m_drafts || m_overlay || !m_context.deviceStatus())
        return;
    const auto draft = m_drafts->draft(m_context.deviceName());
    if (!draft)
        return;
    // The offer can be taken once. The local draft is a copy, so it is still valid after the
    // stored one is dropped.
    m_drafts->dropDraft(m_context.deviceName());
    Overlay o;
    o.macro = draft->macro;
    // An edit goes back over its macro only while the library still holds it where it was.
    const MacroList library = m_context.macro().macroList();
    if (draft->saved && draft->position >= 0 && draft->position < static_cast<int>(library.size()) &&
        library[static_cast<std::size_t>(draft->position)] == *draft->saved) {
        o.mode = Mode::Edit;
        o.savedMacro = draft->saved;
        o.position = draft->position;
    } else {
        // Left without a position, the draft is appended on saving. If it came from position 2 and
        // another macro sits there now, that macro is not overwritten.
        o.mode = Mode::New;
    }
    m_overlay = std::move(o);
    // Must follow the assignment to m_overlay, which showPanel() reads. It also gives a fresh
    // recorder, so a recording cut off by the disconnect does not go on.
    showPanel();
    requestUpdate();
}

void MacroEditorViewModel::discardDraft() {
    if (m_drafts)
        m_drafts->dropDraft(m_context.deviceName());
    requestUpdate();
}

QString MacroEditorViewModel::text(const char* id) const {
    return m_language.t(QString::fromLatin1(id));
}

QString MacroEditorViewModel::text(const char* id, const QVariantMap& values) const {
    return m_language.t(QString::fromLatin1(id), values);
}

// title is a text id that is looked up here, while description must already be translated. Whether
// there is a description decides which of the two durations applies.
void MacroEditorViewModel::notify(const QString& kind, const char* title, const QString& description) {
    showNotice(kind, text(title), description, description.isEmpty() ? kNoticeMs : kReasonNoticeMs, true, 0);
}

// The step is derived from the macro and never stored. A new macro is at Name while its name is
// empty, at Type while it has no type, and at Edit after that; a macro from the library is at Edit
// from the start. Without an overlay the answer is Edit too, so callers that need one must test
// m_overlay themselves.
MacroEditorViewModel::Step MacroEditorViewModel::step() const {
    if (!m_overlay || m_overlay->mode == Mode::Edit)
        return Step::Edit;
    if (m_overlay->macro.name().empty())
        return Step::Name;
    if (m_overlay->macro.type() == macros::kNoType)
        return Step::Type;
    return Step::Edit;
}

// Called whenever a macro may just have reached the edit step, and does nothing if it has not. The
// new recorder drops the delay settings of the previous panel, so calling this in the middle of
// editing would lose them.
void MacroEditorViewModel::showPanel() {
    if (!m_overlay || step() != Step::Edit)
        return;
    m_overlay->recorder = macros::Recorder{};
    m_suppressContextMenu = true;
}

// ---- library list

void MacroEditorViewModel::openCreate() {
    // The limit is the one update() uses for "canCreate": with kMaxMacros macros in the library
    // nothing opens.
    if (m_overlay || static_cast<int>(m_context.macro().macroList().size()) >= macros::kMaxMacros)
        return;
    Overlay o;
    o.mode = Mode::New;
    // The empty name and kNoType are what make step() start at the name step.
    o.macro = Macro(Json{{"name", ""}, {"type", macros::kNoType}, {"actions", Json::array()}});
    m_overlay = std::move(o);
    requestUpdate();
}

// Copies the macro at this position into the overlay twice: one copy to work on, and one in
// savedMacro that keepDraft() compares with. Having a position makes saveNow() write over that
// macro instead of adding one.
void MacroEditorViewModel::openEdit(int position) {
    const MacroList library = m_context.macro().macroList();
    if (m_overlay || position < 0 || position >= static_cast<int>(library.size()))
        return;
    Overlay o;
    o.mode = Mode::Edit;
    o.macro = library[static_cast<std::size_t>(position)];
    o.savedMacro = o.macro;
    o.position = position;
    m_overlay = std::move(o);
    showPanel();
    requestUpdate();
}

// Only plans the deletion and opens the dialog, which tells how many buttons would be reset.
// Nothing is written before confirmDelete().
void MacroEditorViewModel::deleteMacro(int position) {
    if (m_overlay || m_deleteDialog)
        return;
    const auto deletion = macros::plannedDeletion(m_context, position);
    if (!deletion)
        return;
    m_deleteDialog = DeleteDialog{position, *deletion};
    requestUpdate();
}

void MacroEditorViewModel::confirmDelete() {
    if (!m_deleteDialog)
        return;
    // Read before the reset, which destroys the dialog holding it.
    const int position = m_deleteDialog->position;
    m_deleteDialog.reset();
    requestUpdate();
    macros::Change done = macros::deleteMacro(m_context, position);
    // A refusal is known at once and shows the first fault, if there is one. The result of a
    // started write comes later, in the callback below.
    if (done.refusal) {
        notify(kError, "macroNotDeleted", done.faults.empty() ? QString() : faultText(done.faults.front()));
        return;
    }
    if (!done.written)
        return;
    // Told once the mouse has it: until then the macro and its buttons stay as they were.
    const macros::Deletion d = done.deletion;
    // Captures the deletion by value, because the callback can run after this method has returned
    // and its local variables are gone.
    const auto settled = [this, d](const WriteResult& result) {
        if (!result.written()) {
            notify(kError, "macroNotDeleted", text("macroDeleteNotTaken"));
            return;
        }
        // Renumbered buttons count as touched as well: with 0 reset and 2 renumbered the sum is 2,
        // and the notice gives the numbers. Only 0 and 0 gives the text without buttons.
        const QString what =
            d.reset + d.renumbered == 0
                ? text("macroDeletedNoButtons")
                : text("macroDeletedButtons",
                       {{"reset", d.reset}, {"renumbered", d.renumbered}, {"profiles", d.profiles}});
        showNotice(kSuccess, text("macroDeleted", {{"name", QString::fromStdString(d.name)}}), what,
                   kReasonNoticeMs, true, 0);
    };
    whenSettled(this, std::move(*done.written), settled, "macro deletion");
}

void MacroEditorViewModel::cancelDelete() {
    m_deleteDialog.reset();
    requestUpdate();
}

// Puts the macro at a library position on a button. It is refused while the overlay is open. A
// left button that may not change is reported at once, and a failed write when it settles.
void MacroEditorViewModel::bindMacro(int slot, int position) {
    if (m_overlay)
        return;
    macros::Bound b = macros::bindMacro(m_context, slot, position);
    if (b.outcome == ButtonAssignment::Outcome::LeftButtonFixed) {
        showNotice(kInfo, text("leftBtnNoChange"), {}, kLeftButtonNoticeMs, true, 0);
        return;
    }
    if (b.written)
        whenSettled(
            this, std::move(*b.written),
            [this, slot](const WriteResult& result) {
                // Only a write that did not reach the mouse is told; other outcomes raise no
                // notice here.
                if (result.outcome != WriteResult::Outcome::NotWritten)
                    return;
                const NotTakenNotice n = buttonNotTaken(result, m_context.mouseKeys(), slot, m_language);
                showNotice(kError, n.title, n.description, kNoticeMs, true, 0);
            },
            "macro binding");
}

// ---- new macro's steps

void MacroEditorViewModel::confirmNewName(const QString& text) {
    // The parameter hides the text() method inside this function. A name that limitedName() leaves
    // empty keeps the user at the name step.
    if (!m_overlay || step() != Step::Name)
        return;
    const QString name = macros::limitedName(text);
    if (name.isEmpty())
        return;
    m_overlay->macro.set("name", name.toStdString());
    m_overlay->nameDraft.clear();
    // The name has to be set first, because step() reads it from the macro. The panel opens here
    // only if a type was already chosen; otherwise the type step comes next.
    showPanel();
    requestUpdate();
}

// Serves both the type step of a new macro and a later change of type in the open panel.
void MacroEditorViewModel::chooseType(int type) {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    // Accepts just the types update() offers: those with a card, less the ones that need firmware
    // 2 when the mouse lacks it.
    const bool known = std::any_of(std::begin(kTypeCards), std::end(kTypeCards), [&](const TypeCard& card) {
        const MacroTypeInfo& c = macroTypeInfo(card.type);
        return static_cast<int>(c.type) == type && (!c.needsFirmware2 || m_context.hasMacroType4());
    });
    if (!known)
        return;
    // Read before the type is set, since setting it moves step() on. The panel opens only when
    // leaving the type step; for a macro already being edited, showPanel() would replace the
    // recorder and lose its delay settings.
    const Step before = step();
    m_overlay->macro.set("type", type);
    if (before == Step::Type)
        showPanel();
    requestUpdate();
}

// ---- header name

void MacroEditorViewModel::startNameEdit() {
    // Opens the header's name field, filled with the current name. The macro keeps that name until
    // confirmName(), so cancelName() only has to forget the draft.
    if (!m_overlay || m_overlay->recorder.recording || step() != Step::Edit)
        return;
    m_overlay->nameEditing = true;
    m_overlay->nameDraft = QString::fromStdString(m_overlay->macro.name());
    requestUpdate();
}

// Also the new macro's name field, whose counter follows what is typed.
void MacroEditorViewModel::editName(const QString& text) {
    if (!m_overlay || (!m_overlay->nameEditing && step() != Step::Name))
        return;
    // Cut by the same function that confirmNewName() applies, so the counter and the stored name
    // follow the same limit.
    m_overlay->nameDraft = macros::limitedName(text);
    requestUpdate();
}

void MacroEditorViewModel::confirmName(const QString& text) {
    if (!m_overlay || !m_overlay->nameEditing)
        return;
    // Takes the text the page hands over, not nameDraft, so the result does not depend on a last
    // editName() having arrived.
    m_overlay->macro.set("name", macros::confirmedName(text));
    m_overlay->nameEditing = false;
    m_overlay->nameDraft.clear();
    requestUpdate();
}

void MacroEditorViewModel::cancelName() {
    if (!m_overlay)
        return;
    m_overlay->nameEditing = false;
    m_overlay->nameDraft.clear();
    requestUpdate();
}

// ---- panel and recorder

void MacroEditorViewModel::setStandardDelay(bool on) {
    // Refused during a recording, so the recorder keeps the delay settings it was started with.
    // The same goes for setStandardDelayMs().
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    m_overlay->recorder.standardDelay = on;
    requestUpdate();
}

// Wraps the parser of the same name and tells the user about a refused text, so callers simply
// return when there is no value. The explicit this-> is needed because the parameter hides the
// text() method.
std::optional<int> MacroEditorViewModel::typedDelay(const QString& text) {
    const auto ms = macros::typedDelay(text);
    if (!ms)
        notify(kError, "macroDelayRefused", this->text("macroDelayRange"));
    return ms;
}

void MacroEditorViewModel::setStandardDelayMs(const QString& text) {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    const auto ms = typedDelay(text);
    if (!ms)
        return;
    m_overlay->recorder.standardDelayMs = *ms;
    requestUpdate();
}

void MacroEditorViewModel::startRecording(double timeStamp) {
    if (!m_overlay || step() != Step::Edit || m_overlay->recorder.recording)
        return;
    // An open name field is abandoned: the macro keeps its last confirmed name, and
    // startNameEdit() fills the draft again next time.
    m_overlay->nameEditing = false;
    macros::startRecording(m_overlay->recorder, timeStamp);
    requestUpdate();
}

// Reached from the page's button and from recordInput(), when an input itself ends the recording.
void MacroEditorViewModel::stopRecording() {
    if (!m_overlay)
        return;
    macros::stopRecording(m_overlay->recorder);
    requestUpdate();
}

// Turns one input event of the page into recorded actions. Inputs that arrive while nothing is
// being recorded, or whose kind is not one of the four below, are dropped.
void MacroEditorViewModel::recordInput(const QString& kind, const QString& code, const QString& key,
                                       bool repeat, int button, bool onControl, double timeStamp) {
    if (!m_overlay || !m_overlay->recorder.recording)
        return;
    using Kind = macros::InputEvent::Kind;
    macros::InputEvent e;
    if (kind == QLatin1String("keydown"))
        e.kind = Kind::KeyDown;
    else if (kind == QLatin1String("keyup"))
        e.kind = Kind::KeyUp;
    else if (kind == QLatin1String("mousedown"))
        e.kind = Kind::MouseDown;
    else if (kind == QLatin1String("mouseup"))
        e.kind = Kind::MouseUp;
    else
        return;
    e.code = code.toStdString();
    e.key = key.toStdString();
    e.repeat = repeat;
    e.button = button;
    e.onControl = onControl;
    e.timeStamp = timeStamp;
    // Tested before record(), so the input that ends the recording does not become an event of the
    // macro.
    if (macros::stopsRecording(e)) {
        stopRecording();
        return;
    }
    macros::Actions actions = actionsOf(m_overlay->macro);
    // One input can yield several actions or none. The recorder is told whether the list is still
    // empty, and m_ids supplies the ids for new events.
    macros::Actions added = macros::record(m_overlay->recorder, e, actions.empty(), m_ids);
    if (added.empty())
        return;
    // Added at the end, so a resumed recording continues the events already there.
    for (auto& a : added)
        actions.push_back(std::move(a));
    setActions(actions);
}

// ---- event list

void MacroEditorViewModel::setActions(const macros::Actions& actions) {
    // The one place that puts a changed list back into the working macro. It does not test
    // m_overlay, so callers must have done so.
    m_overlay->macro = withActions(std::move(m_overlay->macro), actions);
    requestUpdate();
}

// The kind is checked before anything changes: an unknown word leaves the list as it was. The new
// event gets its own id, by which later intents find it.
void MacroEditorViewModel::insertAction(int position, const QString& kind) {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    macros::InsertKind k;
    if (kind == QLatin1String("mouse"))
        k = macros::InsertKind::MouseButton;
    else if (kind == QLatin1String("key"))
        k = macros::InsertKind::KeyboardKey;
    else if (kind == QLatin1String("delay"))
        k = macros::InsertKind::Delay;
    else
        return;
    setActions(macros::insertAt(actionsOf(m_overlay->macro), position, macros::inserted(k, m_ids())));
}

// Events are named by id and not by position, here and in the intents below, so a chip still means
// the same event after others were inserted, moved or removed.
void MacroEditorViewModel::removeAction(const QString& id) {
    if (m_overlay && !m_overlay->recorder.recording)
        setActions(macros::removeAction(actionsOf(m_overlay->macro), id.toStdString()));
}

void MacroEditorViewModel::moveAction(const QString& dragged, const QString& target) {
    if (m_overlay && !m_overlay->recorder.recording)
        setActions(
            macros::moveAction(actionsOf(m_overlay->macro), dragged.toStdString(), target.toStdString()));
}

void MacroEditorViewModel::setKey(const QString& id, const QString& code) {
    // A chip takes only keys the mouse can play.
    if (m_overlay && !m_overlay->recorder.recording && usageForWebCode(code))
        setActions(macros::setKey(actionsOf(m_overlay->macro), id.toStdString(), code.toStdString()));
}

void MacroEditorViewModel::setMouseButton(const QString& id, int button) {
    if (m_overlay && !m_overlay->recorder.recording)
        setActions(macros::setMouseButton(actionsOf(m_overlay->macro), id.toStdString(), button));
}

void MacroEditorViewModel::stepMouseButton(const QString& id, int step) {
    if (m_overlay && !m_overlay->recorder.recording)
        setActions(macros::stepMouseButton(actionsOf(m_overlay->macro), id.toStdString(), step));
}

void MacroEditorViewModel::toggleDirection(const QString& id) {
    if (m_overlay && !m_overlay->recorder.recording)
        setActions(macros::toggleDirection(actionsOf(m_overlay->macro), id.toStdString()));
}

void MacroEditorViewModel::setDelay(const QString& id, const QString& text) {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    // A refused text has already been reported by typedDelay(); the event keeps its old delay.
    const auto ms = typedDelay(text);
    if (!ms)
        return;
    setActions(macros::setDelay(actionsOf(m_overlay->macro), id.toStdString(), *ms));
}

// ---- save, exit, reset

MacroList MacroEditorViewModel::libraryWithEdit() const {
    // The library as it would be if the working macro were saved now, for measuring the bank. With
    // 3 macros and position 1 the second is replaced and 3 remain; a macro without a position
    // makes it 4.
    MacroList library = m_context.macro().macroList();
    if (!m_overlay)
        return library;
    if (m_overlay->position >= 0 && m_overlay->position < static_cast<int>(library.size()))
        library[static_cast<std::size_t>(m_overlay->position)] = m_overlay->macro;
    else
        library.push_back(m_overlay->macro);
    return library;
}

// Starts the write and returns true once it is on its way, which does not yet mean the mouse took
// it. False means nothing was started. The overlay must be open.
bool MacroEditorViewModel::saveNow(bool thenClose, const QString& savedDescription) {
    Overlay& o = *m_overlay;
    if (o.macro.name().empty()) {
        notify(kError, "saveFail");
        return false;
    }
    // A new macro goes to the end, so its position is the library's size before the save: with 3
    // macros it becomes 3.
    const int position = o.position < 0 ? static_cast<int>(m_context.macro().macroList().size()) : o.position;
    // A copy of what is sent. The callback records this one as saved, even if the working macro
    // has changed since.
    const Macro macro = o.macro;
    macros::Change done = o.position < 0 ? macros::saveNewMacro(m_context, macro)
                                         : macros::saveMacroAt(m_context, position, macro);
    if (done.refusal) {
        QString why;
        // Two refusals come with a reason, the bank's use or the first fault. The others show the
        // title alone.
        if (done.refusal == macros::Refusal::BankFull)
            why = macros::bankUseText(done.bank);
        else if (done.refusal == macros::Refusal::Unwritable && !done.faults.empty())
            why = faultText(done.faults.front());
        notify(kError, "saveFail", why);
        return false;
    }
    if (!done.written)
        return false;
    // The overlay keeps the macro until the mouse has taken it: a save it did not take loses nothing.
    const auto settled = [this, position, macro, thenClose, savedDescription](const WriteResult& result) {
        if (result.outcome == WriteResult::Outcome::Busy)
            return;
        if (!result.written()) {
            notify(kError, "saveFail", text("macroNotTaken"));
            requestUpdate();
            return;
        }
        // exitDirectly() can close the overlay while the write is pending, so it may be gone by
        // now.
        if (m_overlay) {
            // From here on the macro has a place in the library: the next save writes over it
            // instead of adding a second one.
            m_overlay->position = position;
            m_overlay->saved = true;
            m_overlay->savedMacro = macro;
        }
        notify(kSuccess, "saveSuccess", savedDescription);
        // Closing waits for this point, after the mouse has taken the macro. The notice comes
        // first and does not need the overlay.
        if (thenClose)
            close();
        else
            requestUpdate();
    };
    whenSettled(this, std::move(*done.written), settled, "macro save");
    // Shows the page that the save is pending.
    requestUpdate();
    return true;
}

void MacroEditorViewModel::requestSave(bool exitAfter) {
    Overlay& o = *m_overlay;
    // Keys or buttons still pressed at the end of the macro are put to the user first, and
    // exitAfterSave remembers how to go on after the answer. A macro without a name skips the
    // question, since saveNow() will refuse it anyway.
    if (!o.macro.name().empty() && !macros::heldAtEnd(actionsOf(o.macro)).empty()) {
        o.heldDialog = true;
        o.exitAfterSave = exitAfter;
        requestUpdate();
        return;
    }
    finishSave(exitAfter, {});
}

void MacroEditorViewModel::finishSave(bool exitAfter, const QString& savedDescription) {
    // The overlay closes once the mouse took the macro; a library the bank cannot hold, or a save
    // the mouse did not take, keeps it open so the work is not lost. A macro without a name has
    // nothing to keep.
    if (!saveNow(exitAfter, savedDescription) && exitAfter && m_overlay->macro.name().empty())
        close();
    else
        requestUpdate();
}

// Drops the working macro with its dialogs and recorder. A write already started is not cancelled,
// and its callback copes with the missing overlay.
void MacroEditorViewModel::close() {
    m_overlay.reset();
    requestUpdate();
}

void MacroEditorViewModel::save() {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    requestSave(false);
}

void MacroEditorViewModel::requestExit() {
    if (!m_overlay || m_overlay->recorder.recording)
        return;
    if (m_overlay->saved) {
        close();
        return;
    }
    m_overlay->exitDialog = true;
    requestUpdate();
}

void MacroEditorViewModel::saveAndExit() {
    if (!m_overlay)
        return;
    // Cleared first, because requestSave() may open the held dialog next.
    m_overlay->exitDialog = false;
    requestSave(true);
}

// Lists the names of what is still pressed at the end of the working macro. The overlay must be
// open.
QString MacroEditorViewModel::heldText() const {
    // Indexed by the DOM button number: 0 left, 1 middle, 2 right, 3 back, 4 forward.
    static const char* const kButtonNames[] = {"leftButton", "middleButton", "rightButton", "backward",
                                               "forward"};
    QStringList names;
    for (const auto& h : macros::heldAtEnd(actionsOf(m_overlay->macro))) {
        if (h.type == macro::kActionKey) {
            names << labelForWebCode(std::string_view(h.webCode));
            continue;
        }
        // A button is held as one digit of text: "3" gives 3 and the name for backward. "7" lies
        // past the table and "10" has two characters, so both are shown as they are.
        const int button = h.webCode.size() == 1 ? h.webCode[0] - '0' : -1;
        names << (button >= 0 && button < static_cast<int>(std::size(kButtonNames))
                      ? text(kButtonNames[button])
                      : QString::fromStdString(h.webCode));
    }
    return names.join(QStringLiteral(", "));
}

void MacroEditorViewModel::addReleases() {
    if (!m_overlay || !m_overlay->heldDialog)
        return;
    m_overlay->heldDialog = false;
    // Read before the releases are added; afterwards nothing is held and the list would be empty.
    const QString released = heldText();
    setActions(macros::withReleases(actionsOf(m_overlay->macro), m_ids));
    finishSave(m_overlay->exitAfterSave, text("macroReleasesAdded", {{"keys", released}}));
}

// Saves the events unchanged; the notice then names the keys that stay pressed.
void MacroEditorViewModel::saveAsRecorded() {
    if (!m_overlay || !m_overlay->heldDialog)
        return;
    m_overlay->heldDialog = false;
    finishSave(m_overlay->exitAfterSave, text("macroStillHeld", {{"keys", heldText()}}));
}

// Saves nothing and leaves the overlay open, even when the question came up on the way out through
// saveAndExit().
void MacroEditorViewModel::cancelHeld() {
    if (!m_overlay)
        return;
    m_overlay->heldDialog = false;
    requestUpdate();
}

// Puts a fault into words. What f.value holds depends on the kind: a count, a length in
// milliseconds, or the text that was not accepted.
QString MacroEditorViewModel::faultText(const MacroFault& f) const {
    QString reason;
    switch (f.kind) {
    // Returns at once, because this fault concerns the whole library and has no macro or event to
    // name.
    case MacroFaultKind::TooManyMacros:
        return text("macroFaultTooMany", {{"count", QString::fromStdString(f.value)}});
    case MacroFaultKind::DelayTooLong:
        reason =
            text("macroFaultPause",
                 {{"ms", QLocale(m_language.lang()).toString(QString::fromStdString(f.value).toLongLong())}});
        break;
    case MacroFaultKind::BadDelay:
        reason = text("macroFaultDelay", {{"value", QString::fromStdString(f.value)}});
        break;
    case MacroFaultKind::UnknownKey:
        reason = f.value.empty() ? text("macroFaultNoKey")
                                 : text("macroFaultKey", {{"value", QString::fromStdString(f.value)}});
        break;
    case MacroFaultKind::NotAMouseButton:
        reason = f.value.empty() ? text("macroFaultNoButton") : text("macroFaultDamaged");
        break;
    default:
        reason = text("macroFaultDamaged");
        break;
    }
    // A macro without a name is called by its place counted from 1: index 2 becomes "#3".
    const QString name =
        f.name.empty() ? QStringLiteral("#%1").arg(f.macro + 1) : QString::fromStdString(f.name);
    // A negative index means the fault lies in the macro as a whole and not in one event.
    if (f.action < 0)
        return text("macroFaultIn", {{"name", name}, {"reason", reason}});
    // Events are counted from 1, as the user sees the chips.
    return text("macroFaultAt", {{"name", name}, {"event", f.action + 1}, {"reason", reason}});
}

// Leaves without saving or asking again; the exit dialog goes away with the overlay.
void MacroEditorViewModel::exitDirectly() {
    close();
}

void MacroEditorViewModel::cancelExit() {
    if (!m_overlay)
        return;
    m_overlay->exitDialog = false;
    requestUpdate();
}

void MacroEditorViewModel::requestReset() {
    if (!m_overlay || m_overlay->recorder.recording || step() != Step::Edit)
        return;
    m_overlay->resetDialog = true;
    requestUpdate();
}

void MacroEditorViewModel::confirmReset() {
    if (!m_overlay || !m_overlay->resetDialog)
        return;
    m_overlay->resetDialog = false;
    // Empties only the working macro's events. Its name and type stay, and so does the library's
    // copy until a save.
    setActions({});
    notify(kSuccess, "haveReset");
}

void MacroEditorViewModel::cancelReset() {
    if (!m_overlay)
        return;
    m_overlay->resetDialog = false;
    requestUpdate();
}

// ---- snapshot

void MacroEditorViewModel::update() {
    QJsonObject texts;
    // The first of each pair is the key the page reads, the second the id of the text in the
    // language tables.
    const std::pair<const char*, const char*> ids[] = {
        {"hint", "macroAssignTip"},
        {"create", "newMacro"},
        {"save", "save"},
        {"reset", "reset"},
        {"exit", "exitMacro"},
        {"nameStep", "macroName"},
        {"pleaseEnter", "pleaseEnter"},
        {"selectType", "selectMacroType"},
        {"createType", "createType"},
        {"standardDelay", "standardDelay"},
        {"insertMouse", "insertMouseButton"},
        {"insertKey", "insertKeyboardKeys"},
        {"insertDelay", "insertDelayTime"},
        {"tips", "tips"},
        {"isSave", "isSave"},
        {"saveExit", "saveExit"},
        {"directExit", "directExit"},
        {"cancel", "cancel"},
        {"resetConfirm", "resetMarco"},
        {"record", "startRecording"},
        {"resume", "continueRecording"},
        {"pause", "stopRecording"},
        {"deleteTitle", "505"},
        {"delete", "delete"},
        {"addReleases", "macroAddReleases"},
        {"saveAsRecorded", "macroSaveAsRecorded"},
        {"namePlaceholder", "503"},
        {"rename", "506"},
        {"confirm", "ok"},
        {"insertBefore", "insertBefore"},
        {"insertAfter", "insertAfter"},
        {"removeEvent", "526"},
        {"press", "510"},
        {"release", "511"},
        {"delay", "512"},
    };
    for (const auto& [key, id] : ids)
        texts.insert(QLatin1String(key), text(id));

    const MacroList library = m_context.macro().macroList();
    QJsonArray rows;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const int position = static_cast<int>(i);
        const QString name = QString::fromStdString(library[i].name());
        rows.append(QJsonObject{
            {QStringLiteral("key"), position},
            {QStringLiteral("name"), name},
            {QStringLiteral("editName"), text("macroEditNamed", {{"name", name}})},
            {QStringLiteral("deleteName"), text("macroDeleteNamed", {{"name", name}})},
            {QStringLiteral("payload"), actionPayloadText(macros::binding(library[i], position))}});
    }

    QJsonObject s;
    s.insert(QStringLiteral("texts"), texts);
    s.insert(QStringLiteral("canCreate"), static_cast<int>(library.size()) < macros::kMaxMacros);
    s.insert(QStringLiteral("nameLimit"), macros::kMaxNameLength);
    s.insert(QStringLiteral("library"), rows);
    s.insert(QStringLiteral("suppressContextMenu"), m_suppressContextMenu);
    // No selected button is passed as null, not as a negative number.
    s.insert(QStringLiteral("selectedButton"), m_context.selKeyIndex() < 0
                                                   ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(m_context.selKeyIndex()));
    if (m_deleteDialog) {
        const macros::Deletion& d = m_deleteDialog->deletion;
        const QString name = QString::fromStdString(d.name);
        // Worded by the number of buttons that would be reset: none, one or more. Buttons that are
        // only renumbered are not mentioned before the deletion.
        const char* id = d.reset == 0   ? "macroDeleteUnbound"
                         : d.reset == 1 ? "macroDeleteBoundOne"
                                        : "macroDeleteBound";
        s.insert(QStringLiteral("deleteDialog"),
                 QJsonObject{{QStringLiteral("name"), name},
                             {QStringLiteral("text"), text(id, {{"name", name}, {"count", d.reset}})}});
    } else {
        s.insert(QStringLiteral("deleteDialog"), QJsonValue::Null);
    }
    // Offered under the same conditions restoreDraft() checks: a connected mouse and no open
    // overlay.
    const auto draft = m_drafts && !m_overlay && m_context.deviceStatus()
                           ? m_drafts->draft(m_context.deviceName())
                           : std::nullopt;
    s.insert(QStringLiteral("draftOffer"),
             draft
                 ? QJsonValue(QJsonObject{
                       {QStringLiteral("text"),
                        text("macroDraftKept", {{"name", QString::fromStdString(draft->macro.name())},
                                                {"count", static_cast<int>(draft->macro.actions().size())}})},
                       {QStringLiteral("restore"), text("macroDraftRestore")},
                       {QStringLiteral("discard"), text("macroDraftDiscard")}})
                 : QJsonValue(QJsonValue::Null));
    // The page takes null as no overlay. What follows reads m_overlay and must not run without
    // one.
    if (!m_overlay) {
        s.insert(QStringLiteral("overlay"), QJsonValue::Null);
        setState(s);
        return;
    }
    const Overlay& o = *m_overlay;
    const Step st = step();
    const QString name = QString::fromStdString(o.macro.name());
    QJsonObject ov;
    ov.insert(QStringLiteral("mode"), o.mode == Mode::New ? QStringLiteral("new") : QStringLiteral("edit"));
    ov.insert(QStringLiteral("step"), st == Step::Name   ? QStringLiteral("name")
                                      : st == Step::Type ? QStringLiteral("type")
                                                         : QStringLiteral("edit"));
    ov.insert(QStringLiteral("name"), name);
    ov.insert(QStringLiteral("nameCount"), countText(name));
    ov.insert(QStringLiteral("showName"), st == Step::Edit);
    ov.insert(QStringLiteral("nameEditing"), o.nameEditing);
    ov.insert(QStringLiteral("nameDraft"), o.nameDraft);
    ov.insert(QStringLiteral("nameDraftCount"), countText(o.nameDraft));
    // Set only while the header name is being edited, not at a new macro's name step. It is
    // information for the page: confirmName() does not look at it.
    ov.insert(QStringLiteral("nameTaken"), o.nameEditing && !o.nameDraft.isEmpty() &&
                                               m_context.macro().checkName(o.nameDraft.toStdString()));
    ov.insert(QStringLiteral("recording"), o.recorder.recording);
    ov.insert(QStringLiteral("saving"), m_context.writes().isPending(write_control::kMacroLibrary));
    ov.insert(QStringLiteral("type"), o.macro.type());
    QJsonArray types;
    for (const TypeCard& card : kTypeCards) {
        const MacroTypeInfo& c = macroTypeInfo(card.type);
        if (c.needsFirmware2 && !m_context.hasMacroType4())
            continue;
        const int type = static_cast<int>(c.type);
        types.append(QJsonObject{{QStringLiteral("type"), type},
                                 {QStringLiteral("caption"), text(c.name.data())},
                                 {QStringLiteral("hint"), text(c.hint.data())},
                                 {QStringLiteral("icon"), QLatin1String(card.icon)},
                                 {QStringLiteral("selected"), type == o.macro.type()}});
    }
    ov.insert(QStringLiteral("types"), types);
    ov.insert(QStringLiteral("standardDelay"), o.recorder.standardDelay);
    ov.insert(QStringLiteral("standardDelayMs"), o.recorder.standardDelayMs);
    ov.insert(QStringLiteral("defaultDelayMs"), macros::kStandardDelayMs);
    // digits is the length of the largest pause as written, which a limit of 9999 would make 4.
    ov.insert(QStringLiteral("delayLimits"),
              QJsonObject{{QStringLiteral("min"), macros::kMinDelayMs},
                          {QStringLiteral("max"), kMaxMacroPauseMs},
                          {QStringLiteral("digits"), QString::number(kMaxMacroPauseMs).size()}});
    QJsonArray events;
    const macros::Actions actions = actionsOf(o.macro);
    // A press and its release must read differently, or a reader hears the same chip twice.
    const auto eventName = [this](const QJsonObject& e) {
        // Indexed by the DOM button number the chip holds.
        static const char* const kButtonIds[] = {"102", "105", "104", "107", "106"};
        QString what = e.value(QStringLiteral("label")).toString();
        if (e.value(QStringLiteral("kind")) != QLatin1String("key")) {
            // A missing number becomes -1 and, like one past the table, gets the general text
            // instead of a button's name.
            const int button = e.value(QStringLiteral("button")).toInt(-1);
            what =
                button >= 0 && button < int(std::size(kButtonIds)) ? text(kButtonIds[button]) : text("513");
        } else if (what.isEmpty()) {
            what = text("514");
        }
        return text(e.value(QStringLiteral("down")).toBool() ? "eventPressed" : "eventReleased",
                    {{"what", what}});
    };
    for (const auto& a : actions) {
        QJsonObject e = eventJson(a);
        // Delays have no "down" field and so get no spoken name.
        if (e.contains(QStringLiteral("down")))
            e.insert(QStringLiteral("name"), eventName(e));
        events.append(e);
    }
    ov.insert(QStringLiteral("events"), events);
    // Recording offers to pause, an empty list to start, and a list with events to resume.
    ov.insert(QStringLiteral("recordText"), o.recorder.recording ? texts.value(QStringLiteral("pause"))
                                            : actions.empty()    ? texts.value(QStringLiteral("record"))
                                                                 : texts.value(QStringLiteral("resume")));
    ov.insert(QStringLiteral("recordingHint"),
              o.recorder.recording
                  ? QJsonValue(text("recordingStopHint",
                                    {{"pause", texts.value(QStringLiteral("pause")).toString()}}))
                  : QJsonValue(QJsonValue::Null));
    if (st == Step::Edit) {
        // Measured with the working macro in place, so the page can show that the bank would
        // overflow before a save is tried.
        const macros::BankUse use = macros::bankUse(libraryWithEdit());
        ov.insert(QStringLiteral("bank"), QJsonObject{{QStringLiteral("text"), macros::bankUseText(use)},
                                                      {QStringLiteral("over"), !use.fits()}});
    }
    ov.insert(QStringLiteral("exitDialog"), o.exitDialog);
    ov.insert(QStringLiteral("resetDialog"), o.resetDialog);
    // The held keys are worked out only while the dialog is open.
    ov.insert(QStringLiteral("heldDialog"),
              o.heldDialog ? QJsonValue(QJsonObject{
                                 {QStringLiteral("text"), text("macroHeldAsk", {{"keys", heldText()}})}})
                           : QJsonValue(QJsonValue::Null));
    s.insert(QStringLiteral("overlay"), ov);
    setState(s);
}

} // namespace orvik
