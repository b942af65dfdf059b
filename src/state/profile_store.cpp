/*
 * Holds one product's profile list in memory and mirrors it to key-value storage. Edits give
 * setProfiles a function that turns the current list into the new one. initProfiles has to run
 * first, because the storage keys are derived from the product name it sets. Positions are checked
 * before an edit, and a bad one leaves the list alone.
 */
#include "state/profile_store.h"

#include "state/app_bindings.h"
#include "state/state_log.h"
#include "state/stored_list.h"

namespace orvik {

ProfileStore::ProfileStore(KeyValueStore& storage, QObject* parent) : QObject(parent), m_storage(storage) {}

void ProfileStore::setProfiles(ProfileList profiles) {
    // Memory and storage are updated before the signal, so a listener that reads the store back
    // sees the new list.
    m_profiles = std::move(profiles);
    saveProfiles(m_profiles);
    Q_EMIT profilesChanged();
}

void ProfileStore::initProfiles(const QString& productName) {
    // Set before any setProfiles call, which saves under a key made from this name.
    m_productName = productName;
    // Every later step expects a profile to be there: a stored empty list is nothing usable.
    auto stored = readStoredList(m_storage, storageKey(productName));
    if (stored && !stored->empty())
        setProfiles(fromJsonList<Profile>(*stored));
    else
        setProfiles(builtinDefaultProfiles());
}

void ProfileStore::createProfile(const std::string& name, int source) {
    if (!valid(source, "createProfile"))
        return;
    setProfiles([&](ProfileList list) {
        // An application belongs to one profile: the copy starts bound to none.
        Profile copy = app_bindings::withoutApplications(list[source]);
        copy.setName(name);
        copy.setActive(false);
        // Appending leaves the positions of the existing profiles unchanged.
        list.push_back(std::move(copy));
        return list;
    });
}

// The name is taken unchecked; profiles::rename applies the rules before calling this.
void ProfileStore::renameProfile(int position, const std::string& name) {
    if (!valid(position, "renameProfile"))
        return;
    setProfiles([&](ProfileList list) {
        list[position].setName(name);
        return list;
    });
}

void ProfileStore::delProfile(int position) {
    if (!valid(position, "delProfile"))
        return;
    setProfiles([&](ProfileList list) {
        if (list[position].active()) {
            // The neighbour is marked before the erase, while the old positions still hold.
            // Deleting active position 2 marks 1; deleting active position 0 marks 1, which then
            // becomes 0. With a single profile there is no neighbour and the list ends up empty.
            const int neighbour = position == 0 ? 1 : position - 1;
            if (neighbour < static_cast<int>(list.size()))
                list[neighbour].setActive(true);
        }
        list.erase(list.begin() + position);
        return list;
    });
}

void ProfileStore::changeProfile(int position, const Profile& profile) {
    if (!valid(position, "changeProfile"))
        return;
    setProfiles([&](ProfileList list) {
        for (auto& p : list)
            p.setActive(false);
        list[position] = profile;
        // Overrides whatever active flag the given profile carried, so this position ends as the
        // only active one.
        list[position].setActive(true);
        return list;
    });
}

void ProfileStore::activeProfile(int position) {
    if (!valid(position, "activeProfile"))
        return;
    setProfiles([&](ProfileList list) {
        for (int i = 0; i < static_cast<int>(list.size()); ++i)
            list[i].setActive(i == position);
        return list;
    });
}

// Not a plain getter: when no profile is marked active, the first is marked through setProfiles.
// An empty list gives a default-constructed profile instead.
Profile ProfileStore::currentProfile() {
    for (const auto& p : m_profiles)
        if (p.active())
            return p;
    if (m_profiles.empty())
        return Profile();
    setProfiles([](ProfileList list) {
        list[0].setActive(true);
        return list;
    });
    return m_profiles[0];
}

void ProfileStore::saveProfiles(const ProfileList& profiles) {
    // An empty list is not written, so storage keeps the last non-empty one for the next
    // initProfiles.
    if (profiles.empty())
        return;
    m_storage.setItem(storageKey(m_productName), serializeList(toJsonList(profiles)));
}

// Unlike the operations that use valid(), a bad position is ignored here without a log line.
void ProfileStore::updateMouseKeys(int position, const KeyList& mouseKeys) {
    if (position < 0 || position >= static_cast<int>(m_profiles.size()))
        return;
    setProfiles([&](ProfileList list) {
        list[position].setMouseKeys(mouseKeys);
        return list;
    });
}

void ProfileStore::updateMouseConfig(int position, const MouseConfig& config) {
    if (position < 0 || position >= static_cast<int>(m_profiles.size()))
        return;
    setProfiles([&](ProfileList list) {
        list[position].setDefaultConfig(config);
        return list;
    });
}

// Only the key's presence counts, not the value stored under it.
bool ProfileStore::switchUnderWay() const {
    return m_storage.getItem(switchKey(m_productName)).has_value();
}

void ProfileStore::setSwitchUnderWay(bool underWay) {
    if (underWay)
        m_storage.setItem(switchKey(m_productName), QStringLiteral("1"));
    else if (switchUnderWay())
        m_storage.removeItem(switchKey(m_productName));
}

bool ProfileStore::valid(int position, const char* operation) const {
    if (position >= 0 && position < static_cast<int>(m_profiles.size()))
        return true;
    qCWarning(lcState) << operation << "ignored: no profile at position" << position << "of"
                       << m_profiles.size();
    return false;
}

} // namespace orvik
