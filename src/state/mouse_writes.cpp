/*
 * Carries changes to the mouse one at a time and updates the program's own state only once the
 * mouse has taken them. runWrite claims a turn for a named control, waits for the turn before it,
 * asks a planner for a WritePlan, sends it and commits on success. When the acknowledgement is
 * missing, it reads buttons and configuration back and commits if they already match. The other
 * write functions and plan builders supply what is sent. The context may be destroyed during a
 * wait, so it is checked again after each one.
 */
#include "state/mouse_writes.h"

#include "protocol/frames.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/state_log.h"

#include <QTimer>

namespace orvik {

namespace write_control {
QString button(int slot) {
    return QStringLiteral("button/%1").arg(slot);
}
QString configField(std::string_view field) {
    return QStringLiteral("config/") + QString::fromLatin1(field.data(), qsizetype(field.size()));
}
} // namespace write_control

WriteQueue::Turn::Turn(WriteQueue* queue, QString control, Completion<> before, Completion<> done)
    : m_queue(queue), m_control(std::move(control)), m_before(std::move(before)), m_done(std::move(done)) {}

// Only one object may own the turn: clearing the flag on the source keeps its destructor from
// releasing the control and letting the next write start early.
WriteQueue::Turn::Turn(Turn&& other) noexcept
    : m_queue(other.m_queue), m_control(other.m_control), m_before(other.m_before), m_done(other.m_done),
      m_owner(other.m_owner) {
    other.m_owner = false;
}

// Ends the turn however runWrite is left, by early return or exception too. The control is
// released first, so it can be claimed again before the next waiting write starts.
WriteQueue::Turn::~Turn() {
    if (!m_owner)
        return;
    if (m_queue)
        m_queue->release(m_control);
    // The next write starts from the event loop, not from inside the end of this one.
    QTimer::singleShot(0, [done = m_done]() mutable { done.resolve(); });
}

WriteQueue::WriteQueue(QObject* parent) : QObject(parent) {
    // Nothing precedes the first turn, so its wait must already be over.
    m_last.resolve();
}

// Turns form a chain in which each waits for the completion of the one before. While button/1 is
// being written, button/2 queues behind it, but a second button/1 gets nothing. A control counts
// as pending from here on, waiting time included.
std::optional<WriteQueue::Turn> WriteQueue::claim(const QString& control) {
    if (m_pending.contains(control))
        return std::nullopt;
    Completion<> done;
    // Takes the old m_last before the next line replaces it; the other way round the turn would
    // wait for itself.
    Turn turn(this, control, m_last, done);
    m_last = done;
    m_pending.insert(control);
    Q_EMIT pendingChanged();
    return turn;
}

void WriteQueue::release(const QString& control) {
    if (m_pending.erase(control))
        Q_EMIT pendingChanged();
}

bool holdsButtons(const KeyList& read, const KeyList& written) {
    if (read.size() < frame::kListSlots || written.size() < frame::kListSlots)
        return false;
    // Compares the encoded frames, so differences the frame does not carry do not count.
    return frame::buttonMapWrite(read) == frame::buttonMapWrite(written);
}

bool holdsConfiguration(const MouseConfig& read, const MouseConfig& written) {
    return frame::encodeConfig(read) == frame::encodeConfig(written);
}

QCoro::Task<bool> allAcknowledged(std::vector<QCoro::Task<bool>> writes) {
    bool all = true;
    for (auto& w : writes) {
        try {
            // The await stands left of && so that later writes are still waited for after one has
            // failed; with all first, the short circuit would skip them. A write that throws
            // counts as not acknowledged.
            all = co_await w && all;
        } catch (const std::exception& e) {
            qCWarning(lcState) << "write failed:" << e.what();
            all = false;
        }
    }
    co_return all;
}

namespace {

// Applies a plan the mouse has taken; an absent member leaves its part of the state alone.
// storeAlso runs after the lists and the profile index are set, so it sees the new state.
void commit(DeviceContext& context, const WritePlan& plan) {
    if (plan.definition)
        context.takeDefinition(*plan.definition);
    if (plan.library)
        context.macro().setMacroList(*plan.library);
    if (plan.activate) {
        context.profile().activeProfile(*plan.activate);
        context.profile().setSwitchUnderWay(false);
        context.setProfileIndex(*plan.activate);
    }
    // An activated profile already holds its own lists.
    if (plan.keys) {
        context.setMouseKeys(*plan.keys);
        if (!plan.activate)
            context.profile().updateMouseKeys(context.profileIndex(), *plan.keys);
    }
    if (plan.config) {
        context.takeConfiguration(*plan.config);
        if (!plan.activate)
            context.profile().updateMouseConfig(context.profileIndex(), *plan.config);
    }
    if (plan.storeAlso)
        plan.storeAlso(context);
    if (plan.syncDpi)
        context.setDpiSyncData(true);
}

} // namespace

// control and planner are taken by value because they must outlive the suspensions. The turn is
// held through read-back and commit, so the next planner starts from a settled state.
QCoro::Task<WriteResult> runWrite(DeviceContext& context, QString control, WritePlanner planner) {
    using Outcome = WriteResult::Outcome;
    auto turn = context.writes().claim(control);
    if (!turn) {
        qCInfo(lcState).noquote() << control << "still has a write pending; the second one is ignored";
        co_return WriteResult{Outcome::Busy};
    }
    QPointer<DeviceContext> alive(&context);
    co_await turn->before();
    if (!alive)
        co_return WriteResult{Outcome::NotWritten};
    // Asked for after the wait, since the connection may have changed while earlier writes ran.
    MouseDevicePtr mouse = context.connectedMouse();
    if (!mouse)
        co_return WriteResult{Outcome::NoMouse};
    std::optional<WritePlan> plan;
    try {
        // Planned only now, so that it builds on what earlier turns committed: a button map for
        // slot 2 contains the change just made to slot 1. A planner that throws leaves plan empty
        // and ends as Refused.
        plan = planner(context);
    } catch (const std::exception& e) {
        qCWarning(lcState).noquote() << control << "not written:" << e.what();
    }
    if (!plan || !plan->send)
        co_return WriteResult{Outcome::Refused};

    if (plan->activate)
        context.profile().setSwitchUnderWay(true);
    bool taken = false;
    try {
        QCoro::Task<bool> sent = plan->send(*mouse);
        taken = co_await sent;
    } catch (const std::exception& e) {
        qCWarning(lcState).noquote() << control << "write failed:" << e.what();
    }
    // Without the context nothing can be committed, but the result still tells whether the mouse
    // took the write.
    if (!alive)
        co_return WriteResult{taken ? Outcome::Written : Outcome::NotWritten};
    if (taken) {
        commit(context, *plan);
        co_return WriteResult{Outcome::Written};
    }

    qCWarning(lcState).noquote() << control << ": the mouse did not acknowledge the write; reading it back";
    std::optional<KeyList> keys;
    std::optional<MouseConfig> config;
    // Stays true when the plan has neither keys nor config, as nothing was asked.
    bool answered = true;
    if (plan->keys) {
        keys = co_await context.readBackButtons(mouse);
        if (!alive)
            co_return WriteResult{Outcome::NotWritten};
        answered = answered && keys;
    }
    if (plan->config) {
        config = co_await context.readBackConfiguration(mouse);
        if (!alive)
            co_return WriteResult{Outcome::NotWritten};
        answered = answered && config;
    }
    // The read-back covers only buttons and configuration, so it cannot confirm a plan with a
    // library or one with neither of the two. answered stands first because the comparisons
    // dereference keys and config, which hold a value only if the mouse answered.
    const bool holdsAll = answered && !plan->library && (plan->keys || plan->config) &&
                          (!plan->keys || holdsButtons(*keys, *plan->keys)) &&
                          (!plan->config || holdsConfiguration(*config, *plan->config));
    if (holdsAll) {
        qCInfo(lcState).noquote() << control << ": the read-back shows the change; it was taken";
        commit(context, *plan);
        co_return WriteResult{Outcome::Written};
    }
    if (plan->activate)
        context.settleProfileSwitch(keys, config);
    if (config)
        context.setDpiSyncData(true);
    co_return WriteResult{Outcome::NotWritten, answered};
}

// Changes one record in a copy of the current map and sends the whole map. The slot must lie
// inside both the current and the default list; an empty result makes runWrite end as Refused.
std::optional<WritePlan> buttonResetPlan(const DefinitionSummary& definition, const DeviceContext& c,
                                         int slot) {
    if (!c.mouseKeysRead()) {
        qCWarning(lcState) << "button map not read; nothing written";
        return std::nullopt;
    }
    const KeyList& defaults = definition.keys;
    const KeyList shown = c.mouseKeys();
    if (slot < 0 || slot >= static_cast<int>(shown.size()) || slot >= static_cast<int>(defaults.size())) {
        qCWarning(lcState) << "resetSingleKey ignored: no slot" << slot;
        return std::nullopt;
    }
    const KeyAssignment& def = defaults[static_cast<std::size_t>(slot)];
    KeyAssignment record = shown[static_cast<std::size_t>(slot)];
    // Only these members are taken over and the rest of the record stays; one the definition lacks
    // becomes null.
    for (const char* member : {"keyName", "type", "code1", "code2", "code3"})
        record.set(member, def.json().value(member, Json()));
    KeyList keys = shown;
    for (auto& k : keys)
        if (k.index() == slot)
            k = record;
    WritePlan p;
    p.keys = keys;
    p.send = [keys](MouseDevice& m) { return m.setMouseKeys(keys); };
    return p;
}

std::optional<WritePlan> allButtonsResetPlan(const DefinitionSummary& definition) {
    WritePlan p;
    // Not sent, since the mouse is only told to reset: these are the keys commit stores and a
    // read-back is compared with.
    p.keys = definition.keys;
    p.send = [](MouseDevice& m) { return m.resetAllMouseKeys(); };
    return p;
}

std::optional<WritePlan> factoryRestorePlan(const DefinitionSummary& definition) {
    WritePlan p;
    p.definition = definition;
    p.keys = definition.keys;
    p.config = factoryConfig(definition.config);
    p.syncDpi = true;
    // The capture reads p.config, which must be set by now. Both frames are requested before
    // either answer is awaited, and one failure makes the whole restore count as not acknowledged.
    p.send = [config = *p.config](MouseDevice& m) {
        std::vector<QCoro::Task<bool>> frames;
        frames.push_back(m.setMouseConfigData(config));
        frames.push_back(m.resetAllMouseKeys());
        return allAcknowledged(std::move(frames));
    };
    return p;
}

QCoro::Task<WriteResult> writeButtons(DeviceContext& context, QString control, ButtonListChange change) {
    return runWrite(context, std::move(control),
                    [change = std::move(change)](const DeviceContext& c) -> std::optional<WritePlan> {
                        // Every write carries all the buttons: over a map that was not read it
                        // would reset the others.
                        if (!c.mouseKeysRead()) {
                            qCWarning(lcState) << "button map not read; nothing written";
                            return std::nullopt;
                        }
                        // The change may return nothing to call the write off, which ends as
                        // Refused.
                        auto keys = change(c.mouseKeys());
                        if (!keys)
                            return std::nullopt;
                        WritePlan plan;
                        plan.keys = *keys;
                        plan.send = [keys = *keys](MouseDevice& mouse) { return mouse.setMouseKeys(keys); };
                        return plan;
                    });
}

// The control name carries the slot, so assignments to different buttons queue up while a second
// one to the same button ends as Busy. The assignment is worked out in the planner, on the buttons
// as they are when the turn comes.
QCoro::Task<WriteResult> writeAssignment(DeviceContext& context, int slot, ButtonAction action) {
    return writeButtons(context, write_control::button(slot),
                        [slot, action = std::move(action)](const KeyList& shown) -> std::optional<KeyList> {
                            ButtonAssignment a = assignAction(shown, slot, action);
                            if (a.outcome != ButtonAssignment::Outcome::Assigned)
                                return std::nullopt;
                            return a.keys;
                        });
}

QCoro::Task<WriteResult> writeConfiguration(DeviceContext& context, QString control,
                                            ConfigurationChange change) {
    return runWrite(context, std::move(control),
                    [change = std::move(change)](const DeviceContext& c) -> std::optional<WritePlan> {
                        // The change is applied to a complete configuration, so without a known
                        // one the write ends as Refused.
                        const auto shown = c.mouseConfigInfo();
                        if (!shown)
                            return std::nullopt;
                        auto config = change(*shown);
                        if (!config)
                            return std::nullopt;
                        WritePlan plan;
                        plan.config = *config;
                        plan.send = [config = *config](MouseDevice& mouse) {
                            return mouse.setMouseConfigData(config);
                        };
                        return plan;
                    });
}

} // namespace orvik
