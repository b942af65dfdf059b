#pragma once

// The profiles of one product, kept in memory and written to the settings store under
// "vk_mouse_profiles_" + product name after every change of a non-empty list. The list is replaced
// as a whole on every change; a list handed out is a copy and never changes afterwards.

#include "data/key_value_store.h"
#include "state/profile.h"

#include <QObject>
#include <QString>

#include <concepts>
#include <utility>

namespace orvik {

class ProfileStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKeyPrefix = "vk_mouse_profiles_";
    static QString storageKey(const QString& productName) { return QLatin1String(kKeyPrefix) + productName; }
    // Kept apart from the list, so that a program ended in the middle of a switch leaves it.
    static constexpr const char* kSwitchKeyPrefix = "vk_mouse_profile_switch_";
    static QString switchKey(const QString& productName) {
        return QLatin1String(kSwitchKeyPrefix) + productName;
    }

    explicit ProfileStore(KeyValueStore& storage, QObject* parent = nullptr);

    ProfileList profiles() const { return m_profiles; }
    QString productName() const { return m_productName; }

    void setProfiles(ProfileList profiles);
    template <class F>
    requires std::invocable<F, ProfileList>
    void setProfiles(F&& update) {
        setProfiles(static_cast<ProfileList>(std::forward<F>(update)(profiles())));
    }

    // Loads the stored list, or the built-in default profile when nothing usable is stored (an
    // empty list included).
    void initProfiles(const QString& productName);
    // Appends a copy of the profile at `source`, renamed and inactive.
    void createProfile(const std::string& name, int source);
    void renameProfile(int position, const std::string& name);
    // Deleting the active profile first hands "active" to its neighbour: the next one at
    // position 0, the previous one elsewhere.
    void delProfile(int position);
    void changeProfile(int position, const Profile& profile);
    void activeProfile(int position);
    // The first active profile; with none active, position 0 becomes active. An empty list
    // gives an empty profile and changes nothing.
    Profile currentProfile();
    void saveProfiles(const ProfileList& profiles);
    // A position outside the list is ignored and nothing is written.
    void updateMouseKeys(int position, const KeyList& mouseKeys);
    void updateMouseConfig(int position, const MouseConfig& config);

    // Set while a profile switch is being written: until it is cleared, the mouse may hold parts of
    // two profiles.
    bool switchUnderWay() const;
    void setSwitchUnderWay(bool underWay);

Q_SIGNALS:
    void profilesChanged();

private:
    bool valid(int position, const char* operation) const;

    KeyValueStore& m_storage;
    ProfileList m_profiles;
    QString m_productName;
};

} // namespace orvik
