/*
 * Loads a stored profile into the mouse and reports how that went. It rejects bad positions,
 * already active profiles and unwritable ones before anything is sent, then gives runWrite a plan
 * and maps its outcome. The store is not touched here: the plan's members say what changes after
 * acknowledgement.
 */
#include "state/profile_actions.h"

#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "state/profile_manager.h"
#include "state/state_log.h"

namespace orvik {

QCoro::Task<ProfileActivation> activateProfile(DeviceContext& context, int position) {
    using Outcome = ProfileActivation::Outcome;
    // This copy lives in the coroutine frame, so `profile` stays valid across the co_await even if
    // the store replaces its list meanwhile.
    const ProfileList profiles = context.profile().profiles();
    ProfileActivation result;
    result.stored = profiles.size();
    if (position < 0 || position >= static_cast<int>(profiles.size()))
        co_return result;
    const Profile& profile = profiles[static_cast<std::size_t>(position)];
    result.profile = profile;
    if (profile.active()) {
        result.outcome = Outcome::AlreadyActive;
        co_return result;
    }
    if (auto why = profiles::unwritable(profile)) {
        qCWarning(lcState).noquote() << "profile" << position << "not loaded:" << *why;
        result.outcome = Outcome::Unwritable;
        result.reason = *why;
        co_return result;
    }
    // Captured by value because the planner runs later, when the write's turn comes. It ignores
    // the context since the profile replaces everything.
    const auto plan = [position, keys = profile.mouseKeys(),
                       config = profile.defaultConfig()](const DeviceContext&) -> std::optional<WritePlan> {
        WritePlan p;
        p.activate = position;
        p.keys = keys;
        p.config = config;
        p.syncDpi = true;
        p.send = [keys, config](MouseDevice& m) {
            // Both tasks are created before either is awaited, as WritePlan::send requires.
            std::vector<QCoro::Task<bool>> frames;
            frames.push_back(m.setMouseKeys(keys));
            frames.push_back(m.setMouseConfigData(config));
            return allAcknowledged(std::move(frames));
        };
        return p;
    };
    const WriteResult written = co_await runWrite(context, write_control::kProfile, plan);
    switch (written.outcome) {
    case WriteResult::Outcome::Written:
        result.outcome = Outcome::Activated;
        break;
    case WriteResult::Outcome::Busy:
        result.outcome = Outcome::Busy;
        break;
    case WriteResult::Outcome::NoMouse:
    case WriteResult::Outcome::Refused:
        result.outcome = Outcome::NoMouse;
        break;
    case WriteResult::Outcome::NotWritten:
        result.outcome = Outcome::NotAcknowledged;
        result.readBack = written.readBack;
        break;
    }
    co_return result;
}

} // namespace orvik
