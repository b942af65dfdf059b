#include "state/profile_actions.h"

#include "state/device_context.h"

namespace orvik {

ProfileActivation activateProfile(DeviceContext& context, int position) {
    const ProfileList profiles = context.profile().profiles();
    ProfileActivation result;
    result.stored = profiles.size();
    if (position < 0 || position >= static_cast<int>(profiles.size()))
        return result;
    const Profile& profile = profiles[static_cast<std::size_t>(position)];
    result.profile = profile;
    if (profile.active()) {
        result.outcome = ProfileActivation::Outcome::AlreadyActive;
        return result;
    }
    context.setProfileIndex(position);
    context.profile().activeProfile(position);
    context.loadCustomProfile(profile);
    result.outcome = ProfileActivation::Outcome::Activated;
    return result;
}

} // namespace orvik
