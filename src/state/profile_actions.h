#pragma once

// What the profile manager and orvikctl do with a stored profile as a whole: making one the active
// profile, which loads it into the page state and the mouse.

#include "state/profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvik {

class DeviceContext;

struct ProfileActivation {
    enum class Outcome { Activated, NotAcknowledged, Unwritable, AlreadyActive, NoSuchProfile };
    Outcome outcome = Outcome::NoSuchProfile;
    std::optional<Profile> profile; // the profile at the position, when there is one
    std::size_t stored = 0;         // how many profiles the list holds
    QString reason;                 // Unwritable: why
};

// The position becomes profileIndex, the store's only active profile, and its buttons and
// configuration are loaded (DeviceContext::loadCustomProfile, whose writes it awaits). A profile
// the mouse cannot take (profiles::unwritable) changes nothing and is reported with its reason;
// the active profile is left alone.
QCoro::Task<ProfileActivation> activateProfile(DeviceContext& context, int position);

} // namespace orvik
