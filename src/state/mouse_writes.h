#pragma once

// How a change reaches the mouse, for every screen and for orvikctl. A write is awaited: the page
// state and the store (the active profile, the macro library, which profile is active) take the
// change only once the mouse acknowledged it. Without an acknowledgement the mouse is read back:
// the page state shows what it holds (what it had, when the read gets no answer either) and the
// store keeps what it had; a read-back that shows the whole change counts as taken.
//
// A page's writes go one at a time: each is built from what the mouse holds once the writes
// before it have settled, so a change never carries values an earlier write is about to replace.
// Each write belongs to a control; a control with a write pending gets no second one.

#include "common/async.h"
#include "data/device_definition.h"
#include "data/records.h"
#include "protocol/mouse_device.h"
#include "state/button_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace orvik {

class DeviceContext;

// The controls writes are pending on.
namespace write_control {
QString button(int slot);
QString configField(std::string_view field);
inline const QString kAllButtons = QStringLiteral("buttons");
inline const QString kConfiguration = QStringLiteral("config"); // several members at once
inline const QString kDpi = QStringLiteral("dpi");              // every control of the DPI tab
inline const QString kProfile = QStringLiteral("profile");
inline const QString kMacroLibrary = QStringLiteral("macro");
inline const QString kFactory = QStringLiteral("factory");
} // namespace write_control

struct WriteResult {
    enum class Outcome {
        Written,    // the mouse holds the change; the page state and the store have it
        NotWritten, // not acknowledged: the page state shows what the mouse holds, the store kept its own
        Busy,       // the control has a write pending: nothing was done
        NoMouse,    // no mouse to write to: nothing was done
        Refused,    // the change does not apply to what the mouse holds: nothing was sent
    };
    Outcome outcome = Outcome::NoMouse;
    // NotWritten: the mouse answered the read-back, so the page state is what it holds now (else
    // it is what was last read).
    bool readBack = false;
    bool written() const { return outcome == Outcome::Written; }
};

// The writes of one page: which controls have one pending, and the order they go in.
class WriteQueue : public QObject {
    Q_OBJECT
public:
    // A write's place in the line; ending it (destruction) clears its control's pending mark and
    // lets the next write go.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();
        // Done once every write claimed before this one has settled.
        const Completion<>& before() const { return m_before; }

    private:
        friend class WriteQueue;
        Turn(WriteQueue* queue, QString control, Completion<> before, Completion<> done);
        QPointer<WriteQueue> m_queue;
        QString m_control;
        Completion<> m_before;
        Completion<> m_done;
        bool m_owner = true;
    };

    explicit WriteQueue(QObject* parent = nullptr);

    bool isPending(const QString& control) const { return m_pending.contains(control); }
    bool idle() const { return m_pending.empty(); }
    // Nothing when the control already has a write pending.
    std::optional<Turn> claim(const QString& control);

Q_SIGNALS:
    void pendingChanged();

private:
    void release(const QString& control);

    std::set<QString> m_pending;
    Completion<> m_last; // settles with the last write claimed
};

// What a write sends and what the page state and the store take once the mouse has it.
struct WritePlan {
    // Queues every frame before the first reply is awaited; true when each one was acknowledged.
    std::function<QCoro::Task<bool>(MouseDevice&)> send;
    std::optional<KeyList> keys;       // the page state's buttons; the active profile's unless activating
    std::optional<MouseConfig> config; // the same for the configuration
    std::optional<MacroList> library;  // the macro library (a macro table cannot be read back)
    std::optional<int> activate;       // the stored profile that becomes the active one
    std::optional<DefinitionSummary> definition; // taken again (layout, DPI range and levels)
    bool syncDpi = false;                        // the DPI tab takes the configuration over
    // More of the store that follows the change once the mouse has it.
    std::function<void(DeviceContext&)> storeAlso;
};
// Builds the plan from the page state once the write's turn has come; nothing refuses it.
using WritePlanner = std::function<std::optional<WritePlan>(const DeviceContext&)>;

// The one rule: claims the control's turn at once (Busy when it has a write pending), waits for
// the writes before it, writes to the context's connected mouse and settles as described above.
// Never throws. Callers that do not wait hand it to startDetached.
QCoro::Task<WriteResult> runWrite(DeviceContext& context, QString control, WritePlanner plan);

// The button list with one change: `change` gets the buttons the page shows (what the mouse
// holds) and gives the whole new list, or nothing to refuse.
using ButtonListChange = std::function<std::optional<KeyList>(const KeyList& shown)>;
QCoro::Task<WriteResult> writeButtons(DeviceContext& context, QString control, ButtonListChange change);

// The button at `slot` takes the action (assignAction's rule), on the control of that button.
QCoro::Task<WriteResult> writeAssignment(DeviceContext& context, int slot, ButtonAction action);

// The configuration with one change, built on the one the page shows, which carries the level and
// report rate the mouse last reported.
using ConfigurationChange = std::function<std::optional<MouseConfig>(const MouseConfig& shown)>;
QCoro::Task<WriteResult> writeConfiguration(DeviceContext& context, QString control,
                                            ConfigurationChange change);

// The resets' plans, built from the product's definition. The caller loads it from the product's
// file (DeviceContext::resetSingleKey and the others do): the page state keeps no copy of it, its
// buttons being the read-out's and its configuration the mouse's.
// One button back to its default record (name, type and codes); nothing when the map was not read
// or the slot is not in both lists.
std::optional<WritePlan> buttonResetPlan(const DefinitionSummary& definition, const DeviceContext& context,
                                         int slot);
// Every button: the mouse's reset map, the definition's records.
std::optional<WritePlan> allButtonsResetPlan(const DefinitionSummary& definition);
// The definition's configuration (factoryConfig), then the reset map; once the mouse took both the
// page state takes the definition again, as a read-out does (layout, DPI range and levels), its
// buttons and that configuration, and the DPI tab follows it.
std::optional<WritePlan> factoryRestorePlan(const DefinitionSummary& definition);

// Each task is already queued; true when every one was acknowledged (a failure counts as none).
QCoro::Task<bool> allAcknowledged(std::vector<QCoro::Task<bool>> writes);

// Whether a mouse that reported `read` holds what writing `written` puts there: the button slots
// a write carries, the configuration bytes a write carries.
bool holdsButtons(const KeyList& read, const KeyList& written);
bool holdsConfiguration(const MouseConfig& read, const MouseConfig& written);

} // namespace orvik
