#include "state/profile_actions.h"

#include "state/device_context.h"
#include "state/profile_manager.h"
#include "state/state_log.h"

namespace orvik {

QCoro::Task<ProfileActivation> activateProfile(DeviceContext& context, int position) {
    const ProfileList profiles = context.profile().profiles();
    ProfileActivation result;
    result.stored = profiles.size();
    if (position < 0 || position >= static_cast<int>(profiles.size()))
        co_return result;
    const Profile& profile = profiles[static_cast<std::size_t>(position)];
    result.profile = profile;
    if (profile.active()) {
        result.outcome = ProfileActivation::Outcome::AlreadyActive;
        co_return result;
    }
    if (auto why = profiles::unwritable(profile)) {
        qCWarning(lcState).noquote() << "profile" << position << "not loaded:" << *why;
        result.outcome = ProfileActivation::Outcome::Unwritable;
        result.reason = *why;
        co_return result;
    }
    context.setProfileIndex(position);
    context.profile().activeProfile(position);
    const bool acknowledged = co_await context.loadCustomProfile(profile);
    result.outcome =
        acknowledged ? ProfileActivation::Outcome::Activated : ProfileActivation::Outcome::NotAcknowledged;
    co_return result;
}

} // namespace orvik
