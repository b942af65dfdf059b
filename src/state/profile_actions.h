#pragma once

// What the profile manager and orvikctl do with a stored profile as a whole: making one the active
// profile, which loads it into the mouse and then the page state.

#include "state/profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvik {

class DeviceContext;

struct ProfileActivation {
    enum class Outcome {
        Activated,
        NotAcknowledged,
        Busy,
        NoMouse,
        Unwritable,
        AlreadyActive,
        NoSuchProfile
    };
    Outcome outcome = Outcome::NoSuchProfile;
    std::optional<Profile> profile; // the profile at the position, when there is one
    std::size_t stored = 0;         // how many profiles the list holds
    QString reason;                 // Unwritable: why
    // NotAcknowledged: the mouse answered the read-back; the page state shows what it holds.
    bool readBack = false;
};

// The profile's buttons, then its configuration, written through the one write rule
// (state/mouse_writes.h): only once the mouse took both does the position become profileIndex and
// the store's only active profile, and the page state show the profile. A profile the mouse
// cannot take (profiles::unwritable) changes nothing and is reported with its reason.
QCoro::Task<ProfileActivation> activateProfile(DeviceContext& context, int position);

} // namespace orvik
