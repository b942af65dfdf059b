/*
 * Keeps the application ids of each profile in a JSON array inside the profile record and answers
 * which profile an application belongs to. Lookups go through applicationsOf(), which passes on
 * valid ids only, while bind() and unbind() edit the raw array so that foreign entries survive.
 * Both work on a copy of the profile list and hand it to the store as their last change, so a
 * refusal at any earlier point leaves the store as it was.
 */
#include "state/app_bindings.h"

#include "state/state_log.h"

namespace orvik::app_bindings {

namespace {

Refusal refusal(Refusal::Reason reason, const char* id, QVariantMap values = {}) {
    return Refusal{reason, QString::fromLatin1(id), std::move(values)};
}

bool sameId(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The pointer leads into the profile's own JSON and must not be used after that member is changed.
// A member that is not an array counts as no list.
const Json* storedList(const Profile& profile) {
    const auto it = profile.json().find(kMember);
    return it != profile.json().end() && it->is_array() ? &*it : nullptr;
}

bool inList(int position, const ProfileList& profiles) {
    return position >= 0 && position < static_cast<int>(profiles.size());
}

} // namespace

// The length is checked after trimming and counts UTF-16 units, so 255 passes and 256 is refused.
// The trimmed id is returned with a refusal too.
CheckedId checkApplicationId(const QString& raw) {
    const QString id = raw.trimmed();
    if (id.isEmpty())
        return {id, refusal(Refusal::Reason::BadId, "appIdBlank")};
    if (id.size() > kMaxIdLength)
        return {id, refusal(Refusal::Reason::BadId, "appIdTooLong", {{QStringLiteral("max"), kMaxIdLength}})};
    for (const QChar c : id)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return {id, refusal(Refusal::Reason::BadId, "appIdControl")};
    return {id, std::nullopt};
}

QStringList applicationsOf(const Profile& profile) {
    QStringList out;
    if (const Json* list = storedList(profile))
        for (const Json& entry : *list) {
            if (!entry.is_string())
                continue;
            const QString raw = QString::fromStdString(entry.get<std::string>());
            const CheckedId checked = checkApplicationId(raw);
            // An entry must equal its trimmed form: " firefox" is skipped, since the id that would
            // be stored is "firefox".
            if (!checked.refusal && checked.id == raw)
                out << raw;
        }
    return out;
}

// The ids form the outer loop, so a more specific id beats a lower profile position. For ids {"a",
// "b"} with "b" in profile 0 and "a" in profile 1, the result is 1.
std::optional<int> boundProfile(const ProfileList& profiles, const QStringList& ids) {
    for (const QString& id : ids)
        for (int i = 0; i < static_cast<int>(profiles.size()); ++i)
            for (const QString& bound : applicationsOf(profiles[static_cast<std::size_t>(i)]))
                if (sameId(bound, id))
                    return i;
    return std::nullopt;
}

QString idToBind(const ProfileList& profiles, const QStringList& ids) {
    for (const QString& id : ids)
        if (boundProfile(profiles, {id}))
            return id;
    // first() needs a list that is not empty, which the caller must ensure.
    return ids.first();
}

std::optional<Refusal> bind(ProfileStore& store, int position, const QString& application) {
    ProfileList list = store.profiles();
    if (!inList(position, list))
        return refusal(Refusal::Reason::NoSuchProfile, "appNoProfile");
    const CheckedId checked = checkApplicationId(application);
    if (checked.refusal)
        return checked.refusal;
    const QVariantMap app{{QStringLiteral("app"), checked.id}};
    if (const auto owner = boundProfile(list, {checked.id})) {
        if (*owner == position)
            return refusal(Refusal::Reason::AlreadyBound, "appAlreadyBound", app);
        QVariantMap values = app;
        values[QStringLiteral("name")] =
            QString::fromStdString(list[static_cast<std::size_t>(*owner)].name());
        Refusal r = refusal(Refusal::Reason::BoundElsewhere, "appBoundElsewhere", values);
        r.otherProfile = *owner;
        return r;
    }
    Profile& profile = list[static_cast<std::size_t>(position)];
    // Counts valid ids, so foreign entries in the array do not use up the limit of 32.
    if (applicationsOf(profile).size() >= kMaxPerProfile)
        return refusal(Refusal::Reason::TooMany, "appTooMany", {{QStringLiteral("max"), kMaxPerProfile}});
    // Starts from the raw array and not from applicationsOf(), which would drop the entries that
    // are not valid ids.
    Json entries = storedList(profile) ? *storedList(profile) : Json::array();
    entries.push_back(checked.id.toStdString());
    profile.set(kMember, std::move(entries));
    store.setProfiles(std::move(list));
    qCInfo(lcState).noquote() << "profile" << position << "is used for" << checked.id;
    return std::nullopt;
}

// The id is trimmed but not otherwise checked, and it is compared with the raw entries. All
// spellings that differ only in case go at once: "firefox" removes both "Firefox" and "firefox".
std::optional<Refusal> unbind(ProfileStore& store, int position, const QString& application) {
    ProfileList list = store.profiles();
    if (!inList(position, list))
        return refusal(Refusal::Reason::NoSuchProfile, "appNoProfile");
    const QString id = application.trimmed();
    Profile& profile = list[static_cast<std::size_t>(position)];
    const Json* stored = storedList(profile);
    Json kept = Json::array();
    bool removed = false;
    if (stored)
        for (const Json& entry : *stored) {
            if (entry.is_string() && sameId(QString::fromStdString(entry.get<std::string>()), id))
                removed = true;
            else
                kept.push_back(entry);
        }
    if (!removed)
        return refusal(Refusal::Reason::NotBound, "appNotBound", {{QStringLiteral("app"), id}});
    // The last removal takes the member away, so the record does not keep an empty array.
    if (kept.empty())
        profile.remove(kMember);
    else
        profile.set(kMember, std::move(kept));
    store.setProfiles(std::move(list));
    qCInfo(lcState).noquote() << "profile" << position << "is no longer used for" << id;
    return std::nullopt;
}

Profile withoutApplications(Profile profile) {
    profile.remove(kMember);
    return profile;
}

} // namespace orvik::app_bindings
