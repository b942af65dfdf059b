#pragma once

// The profile manager's rules: names, create, import, rename, delete, export. The sidebar's view
// model and orvikctl both call these, so a refusal reads the same in the window and the shell.
// Refusals are catalogue ids (or the one fixed text) for the caller to translate.

#include "state/profile_store.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvik::profiles {

inline constexpr int kMaxProfiles = 6;
inline constexpr int kMaxNameLength = 20;
inline constexpr qsizetype kMaxImportBytes = 1024 * 1024;
inline constexpr const char* kOnboardName = "onboardConfig";
// Shown in every language.
inline const QString kSpecialCharacters = QStringLiteral("配置名称不能包含特殊字符");

// A refusal: a catalogue id, or kSpecialCharacters; with a description id for the import's
// "Import fail" notices.
struct Refusal {
    QString title;
    QString description;
    bool operator==(const Refusal&) const = default;
};

// Lengths count UTF-16 units, as the page's field does.
std::optional<Refusal> checkNewName(const QString& name, const ProfileList& profiles);
// Laxer: neither blank names nor special characters are refused. `position` is the profile being
// renamed (its own name is no clash).
std::optional<Refusal> checkRename(const QString& name, int position, const ProfileList& profiles);

bool canAdd(const ProfileList& profiles);

// Copies the profile at `source` under a checked name.
std::optional<Refusal> create(ProfileStore& store, const QString& name, int source);
std::optional<Refusal> rename(ProfileStore& store, int position, const QString& name);

struct Imported {
    std::optional<Refusal> refusal;
    QString name; // as stored, with its "(n)" when the name was taken
};
// Reads an export file's bytes. The record is taken as it is (files written elsewhere may rely
// on members this program does not know), bound to no application; its activation checks it.
Imported import(ProfileStore& store, const QByteArray& file, const QString& deviceName);

// The position of the first profile marked active; 0 when none is, as the read-out starts there.
int activePosition(const ProfileList& profiles);

// Why the profile at `position` cannot be deleted: there is none there, it is the active one
// (marked active or at profileIndex), or it is the onboard profile 0. Nothing when it can.
std::optional<Refusal> checkDelete(const ProfileList& profiles, int position, int profileIndex);

// What a delete does to the active position: refused as checkDelete says; otherwise the index the
// active profile has afterwards.
struct Deleted {
    std::optional<Refusal> refusal;
    int profileIndex = 0;
};
Deleted remove(ProfileStore& store, int position, int profileIndex);

// The export file: {"deviceModel", "profileData"}, compact, UTF-8; the applications the profile is
// used for stay on this computer.
QByteArray exportFile(const Profile& profile, const QString& deviceName);
QString exportFileName(const QString& translatedName);

// Why a profile must not be written to the mouse (nothing when it may): a button list of fewer
// than six well-formed records, or a configuration that lacks a DPI member or holds a value the
// mouse cannot take. Imported profiles are stored unchecked, so this is checked at activation.
std::optional<QString> unwritable(const Profile& profile);

// Stored names of the onboard profile in the languages it was ever saved in become its id.
// True when a name changed (the list was then replaced).
bool normaliseOnboardNames(ProfileStore& store);

} // namespace orvik::profiles
