#pragma once

#include "data/records.h"
#include "state/macro_editing.h"
#include "state/macro_library.h"
#include "ui/kit/view_model.h"

#include <QString>

#include <optional>

namespace orvik {

class DeviceContext;
class LanguageService;
class SessionMemory;

// The macro library of the button tab's Macro tab and the two full-window overlays in which a
// macro is created or edited (object name "macros"). The library rules are state's
// (macro_library.h, macro_editing.h), so orvikctl deletes as this deletes.
//
// state: texts {...}, canCreate, nameLimit, library [{key, name, payload (the drag data that binds it)}],
//        suppressContextMenu,
//        selectedButton (the context's selected button, null when none),
//        deleteDialog (null when closed) {name, text},
//        overlay (null when closed) {mode "new"|"edit", step "name"|"type"|"edit", name, nameCount,
//          showName, nameEditing, nameDraft, nameDraftCount, nameTaken, recording, saving, type,
//          types [{type, caption, hint, icon, selected}], standardDelay, standardDelayMs, defaultDelayMs,
//          delayLimits {min, max, digits},
//          events [{id, kind "key"|"mouse"|"delay", label, code, down, button, delay}],
//          recordText, recordingHint (null unless recording: how the keyboard stops it),
//          bank {text, over}, exitDialog, resetDialog, heldDialog (null when closed)
//          {text}},
//        draftOffer (null, or {text, restore, discard}: a draft an unplug interrupted, for this mouse)
// intents: restoreDraft(), discardDraft(), openCreate(), openEdit(position), deleteMacro(position),
// confirmDelete(),
//          cancelDelete(), bindMacro(slot, position),
//          confirmNewName(text), chooseType(type), startNameEdit(), editName(text),
//          confirmName(text), cancelName(), setStandardDelay(on), setStandardDelayMs(text),
//          startRecording(timeStamp), stopRecording(),
//          recordInput(kind, code, key, repeat, button, onControl, timeStamp),
//          insertAction(position, kind), removeAction(id), moveAction(dragged, target),
//          setKey(id, code), setMouseButton(id, button), stepMouseButton(id, step), toggleDirection(id),
//          setDelay(id, text),
//          save(), requestExit(), saveAndExit(), exitDirectly(), cancelExit(), requestReset(),
//          confirmReset(), cancelReset(), addReleases(), saveAsRecorded(), cancelHeld()
class MacroEditorViewModel : public ViewModel {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("macros");
    static constexpr int kNoticeMs = 2000;
    // A notice that says why, or what a delete changed, stays long enough to be read.
    static constexpr int kReasonNoticeMs = 6000;
    static constexpr int kLeftButtonNoticeMs = 3000;

    MacroEditorViewModel(DeviceContext& context, LanguageService& language, QObject* parent = nullptr);

    // Library list.
    Q_INVOKABLE void openCreate();
    Q_INVOKABLE void openEdit(int position);
    // Asks first: the dialog says how many buttons, in every profile, go back to their default.
    Q_INVOKABLE void deleteMacro(int position);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void bindMacro(int slot, int position);

    // New macro's steps.
    Q_INVOKABLE void confirmNewName(const QString& text);
    Q_INVOKABLE void chooseType(int type);

    // Header name.
    Q_INVOKABLE void startNameEdit();
    Q_INVOKABLE void editName(const QString& text);
    Q_INVOKABLE void confirmName(const QString& text);
    Q_INVOKABLE void cancelName();

    // Panel.
    Q_INVOKABLE void setStandardDelay(bool on);
    Q_INVOKABLE void setStandardDelayMs(const QString& text);
    Q_INVOKABLE void startRecording(double timeStamp);
    Q_INVOKABLE void stopRecording();
    // kind: "keydown", "keyup", "mousedown" or "mouseup", as the page saw it.
    Q_INVOKABLE void recordInput(const QString& kind, const QString& code, const QString& key, bool repeat,
                                 int button, bool onControl, double timeStamp);

    // Event list; kind "mouse", "key" or "delay".
    Q_INVOKABLE void insertAction(int position, const QString& kind);
    Q_INVOKABLE void removeAction(const QString& id);
    Q_INVOKABLE void moveAction(const QString& dragged, const QString& target);
    Q_INVOKABLE void setKey(const QString& id, const QString& code);
    Q_INVOKABLE void setMouseButton(const QString& id, int button);
    // The mouse chip by keyboard, step 1 or -1.
    Q_INVOKABLE void stepMouseButton(const QString& id, int step);
    Q_INVOKABLE void toggleDirection(const QString& id);
    Q_INVOKABLE void setDelay(const QString& id, const QString& text);

    // Header buttons and their dialogs.
    Q_INVOKABLE void save();
    Q_INVOKABLE void requestExit();
    Q_INVOKABLE void saveAndExit();
    Q_INVOKABLE void exitDirectly();
    Q_INVOKABLE void cancelExit();
    Q_INVOKABLE void requestReset();
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void cancelReset();
    // A save whose list ends with a key or button still held asks first.
    Q_INVOKABLE void addReleases();
    Q_INVOKABLE void saveAsRecorded();
    Q_INVOKABLE void cancelHeld();

    // An open edit with unsaved events is kept there when the mouse goes away, and offered back
    // when the same mouse is read again.
    void keepDraftsIn(SessionMemory& memory);
    Q_INVOKABLE void restoreDraft();
    Q_INVOKABLE void discardDraft();

    // For tests: ids of recorded and inserted actions.
    void setIdSource(macros::IdSource ids) { m_ids = std::move(ids); }

protected:
    void update() override;

private:
    enum class Mode { New, Edit };
    enum class Step { Name, Type, Edit };
    struct Overlay {
        Mode mode = Mode::New;
        Macro macro;
        std::optional<Macro> savedMacro;
        int position = -1; // of the saved macro in the library
        bool saved = false;
        bool nameEditing = false;
        QString nameDraft;
        bool exitDialog = false;
        bool resetDialog = false;
        bool heldDialog = false;
        bool exitAfterSave = false; // the held dialog came from "Save and exit"
        macros::Recorder recorder;
    };
    struct DeleteDialog {
        int position = -1;
        macros::Deletion deletion;
    };

    Step step() const;
    QString text(const char* id) const;
    QString text(const char* id, const QVariantMap& values) const;
    void notify(const QString& kind, const char* title, const QString& description = {});
    void showPanel();
    void setActions(const macros::Actions& actions);
    // What a delay field takes; for anything else a notice says why and the field keeps its value.
    std::optional<int> typedDelay(const QString& text);
    // Save, or ask about keys still held at the end first.
    void requestSave(bool exitAfter);
    // Saves and, for "Save and exit", closes once the mouse took the macro.
    void finishSave(bool exitAfter, const QString& savedDescription);
    // Starts the save; false when it was refused at once. The library has the macro (and the overlay
    // closes, with thenClose) once the mouse took it.
    bool saveNow(bool thenClose, const QString& savedDescription);
    void close();
    // "Macro “Copy”, event 3: …" in the language of the moment.
    QString faultText(const MacroFault& fault) const;
    QString heldText() const;
    MacroList libraryWithEdit() const;
    void keepDraft();

    DeviceContext& m_context;
    LanguageService& m_language;
    std::optional<Overlay> m_overlay;
    std::optional<DeleteDialog> m_deleteDialog;
    bool m_suppressContextMenu = false;
    SessionMemory* m_drafts = nullptr;
    macros::IdSource m_ids = macros::newActionId;
};

} // namespace orvik
