#pragma once

// Which applications a profile is used for. Each profile record keeps them in its own member, so
// a binding follows its profile through renames, deletions and reordering, and a version of the
// program that does not know the member keeps it untouched. One application belongs to at most one
// profile of a product: binding it to a second one is refused, naming the first, so a profile never
// loses an application the user did not take from it. Ids compare without regard to case, as
// desktops spell one program differently ("firefox", "Firefox").

#include "state/profile_store.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace orvik::app_bindings {

inline constexpr const char* kMember = "applications";
inline constexpr int kMaxIdLength = 255; // X11 class names and Wayland app ids stay well below
inline constexpr int kMaxPerProfile = 32;

struct Refusal {
    enum class Reason { BadId, NoSuchProfile, AlreadyBound, BoundElsewhere, NotBound, TooMany };
    Reason reason = Reason::BadId;
    QString id;            // catalogue id of the text
    QVariantMap values;    // its placeholders: app, name (a profile's stored name), max
    int otherProfile = -1; // BoundElsewhere: the profile the application belongs to
    bool operator==(const Refusal&) const = default;
};

// The id as it is stored (white space trimmed), or why it cannot be one.
struct CheckedId {
    QString id;
    std::optional<Refusal> refusal;
};
CheckedId checkApplicationId(const QString& raw);

// The applications the profile is used for, as stored; entries that are not valid ids (written by
// hand, or by something else) are left out and kept in the record.
QStringList applicationsOf(const Profile& profile);

// The first profile that one of `ids` (most specific first) is bound to.
std::optional<int> boundProfile(const ProfileList& profiles, const QStringList& ids);
// The name to bind an application the desktop knows by `ids` (most specific first, not empty)
// under: the one it is already bound under, so that it is never bound to a second profile by
// another of its names; else the most specific.
QString idToBind(const ProfileList& profiles, const QStringList& ids);

// Both write the list through the store; nothing changes when refused.
std::optional<Refusal> bind(ProfileStore& store, int position, const QString& application);
std::optional<Refusal> unbind(ProfileStore& store, int position, const QString& application);

// A copy of the profile that is bound to nothing: for the copies a create or an import makes, and
// for export files, which travel to computers with other applications.
Profile withoutApplications(Profile profile);

} // namespace orvik::app_bindings
