/*
 * Applies the naming, size and content rules for stored profiles before the store is changed, and
 * decides whether a profile may go to the mouse. Each operation works from the store's current
 * list, returns the first refusal it meets and calls the store only when all its checks pass.
 * Because import accepts records without checking their buttons or configuration, unwritable has
 * to run before a profile is loaded.
 */
#include "state/profile_manager.h"

#include "data/json_input.h"
#include "protocol/frames.h"
#include "state/app_bindings.h"
#include "state/state_log.h"

#include <QStringDecoder>

#include <algorithm>

namespace orvik::profiles {

namespace {

// The comparison is exact and case-sensitive. The default `except` of -1 equals no index, so the
// whole list is compared.
bool nameTaken(const QString& name, const ProfileList& profiles, int except = -1) {
    const std::string wanted = name.toStdString();
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (static_cast<int>(i) != except && profiles[i].name() == wanted)
            return true;
    return false;
}

bool lengthOk(const QString& name) {
    return name.size() >= 1 && name.size() <= kMaxNameLength;
}

// Besides the listed characters this catches control characters below 0x20, such as tab and
// newline.
bool hasSpecialCharacter(const QString& name) {
    static const QString kForbidden = QStringLiteral("<>:\"/\\|?*");
    return std::any_of(name.begin(), name.end(),
                       [](QChar c) { return c.unicode() < 0x20 || kForbidden.contains(c); });
}

// Refusals the sidebar never meets (its controls are disabled there); they read as they stand.
constexpr const char* kNoSuchProfile = "There is no profile at that position";
constexpr const char* kOnboardFixed = "The onboard profile cannot be renamed or deleted";

Refusal refused(const char* title, const char* description = "") {
    return Refusal{QString::fromUtf8(title), QString::fromUtf8(description)};
}

// Empty as the export file's reader understands it: absent, null, false, 0 or "".
bool blank(const Json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return true;
    if (it->is_boolean())
        return !it->get<bool>();
    if (it->is_number())
        return it->get<double>() == 0;
    if (it->is_string())
        return it->get_ref<const std::string&>().empty();
    // Arrays and objects count as present even when empty: a "profileData" of {} passes here and
    // import turns it down later for having no name.
    return false;
}

bool inList(int position, const ProfileList& profiles) {
    return position >= 0 && position < static_cast<int>(profiles.size());
}

} // namespace

// The order decides which refusal is shown: a name of 25 spaces is reported as empty, not as too
// long. Trimming serves only that first test, so surrounding spaces count towards the length and
// stay in the stored name.
std::optional<Refusal> checkNewName(const QString& name, const ProfileList& profiles) {
    if (name.trimmed().isEmpty())
        return refused("lengthNotAllowEmpty");
    if (!lengthOk(name))
        return refused("lengthLimit");
    if (hasSpecialCharacter(name))
        return Refusal{kSpecialCharacters, {}};
    if (nameTaken(name, profiles))
        return refused("haveSameName");
    return std::nullopt;
}

// The clash is tested before the length, the reverse of checkNewName, so a name that is both taken
// and too long gives "isHave". An empty name still fails the length test, while a single space
// passes.
std::optional<Refusal> checkRename(const QString& name, int position, const ProfileList& profiles) {
    if (nameTaken(name, profiles, position))
        return refused("isHave");
    if (!lengthOk(name))
        return refused("lengthLimit");
    return std::nullopt;
}

bool canAdd(const ProfileList& profiles) {
    return static_cast<int>(profiles.size()) < kMaxProfiles;
}

std::optional<Refusal> create(ProfileStore& store, const QString& name, int source) {
    const ProfileList list = store.profiles();
    if (!canAdd(list))
        return refused("maxLimit");
    if (auto why = checkNewName(name, list))
        return why;
    // ProfileStore::createProfile only logs and ignores a bad source, so the caller learns of it
    // through this check.
    if (!inList(source, list))
        return refused(kNoSuchProfile);
    store.createProfile(name.toStdString(), source);
    return std::nullopt;
}

std::optional<Refusal> rename(ProfileStore& store, int position, const QString& name) {
    const ProfileList list = store.profiles();
    if (!inList(position, list))
        return refused(kNoSuchProfile);
    if (position == 0)
        return refused(kOnboardFixed);
    if (auto why = checkRename(name, position, list))
        return why;
    store.renameProfile(position, name.toStdString());
    return std::nullopt;
}

// The store stays untouched until setProfiles near the end, so a refused import leaves the list as
// it was. The tests run from the file as a whole down to the record, and the first that fails
// picks the notice.
Imported import(ProfileStore& store, const QByteArray& file, const QString& deviceName) {
    const Imported failed{refused("importFail", "failTypeError"), {}};
    if (file.size() > kMaxImportBytes) {
        qCInfo(lcState) << "import refused: file of" << file.size() << "bytes";
        return failed;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(file);
    if (utf8.hasError()) {
        qCInfo(lcState) << "import refused: the file is not UTF-8 text";
        return failed;
    }
    const auto parsed = parseJsonInput(file);
    if (!parsed.ok()) {
        qCInfo(lcState).noquote() << "import refused:" << QString::fromStdString(parsed.error);
        return failed;
    }
    const Json& root = *parsed.value;
    if (!root.is_object() || blank(root, "deviceModel") || blank(root, "profileData"))
        return {refused("errorType"), {}};
    // The const operator[] needs an existing key; blank() has already ruled out a missing one here
    // and for "profileData".
    const Json& model = root["deviceModel"];
    if (!model.is_string() || QString::fromStdString(model.get<std::string>()) != deviceName)
        return {refused("notApplicable"), {}};
    ProfileList list = store.profiles();
    if (!canAdd(list))
        return {refused("importFail", "maxLimit"), {}};
    const Json& data = root["profileData"];
    // A record that is no object, or a profile with no name, would be a row nobody can use.
    if (!data.is_object() || !data.contains("name") || !data["name"].is_string())
        return failed;

    const QString base = QString::fromStdString(data["name"].get<std::string>());
    QString name = base;
    // The number is always added to the original name: with "Work" and "Work(1)" taken, the result
    // is "Work(2)". The list holds at most five profiles after canAdd, so a free name is found by
    // "(5)" at the latest. The length limit is not applied to the result.
    for (int n = 1; nameTaken(name, list); ++n)
        name = base + QStringLiteral("(%1)").arg(n);
    Profile profile = app_bindings::withoutApplications(Profile(data));
    profile.setName(name.toStdString());
    // The file may come from a profile that was active; keeping its flag could leave two active
    // profiles in the list.
    profile.setActive(false);
    list.push_back(profile);
    store.setProfiles(std::move(list));
    return {std::nullopt, name};
}

// An empty list gives 0 as well, so the result does not prove that a profile exists there.
int activePosition(const ProfileList& profiles) {
    const auto active =
        std::find_if(profiles.begin(), profiles.end(), [](const Profile& p) { return p.active(); });
    return active == profiles.end() ? 0 : static_cast<int>(active - profiles.begin());
}

std::optional<Refusal> checkDelete(const ProfileList& profiles, int position, int profileIndex) {
    if (!inList(position, profiles))
        return refused(kNoSuchProfile);
    // The in-use refusal comes first: the onboard profile is usually the active one too.
    if (profiles[static_cast<std::size_t>(position)].active() || position == profileIndex)
        return refused("noAllowDel");
    if (position == 0)
        return refused(kOnboardFixed);
    return std::nullopt;
}

Deleted remove(ProfileStore& store, int position, int profileIndex) {
    if (auto why = checkDelete(store.profiles(), position, profileIndex))
        return {std::move(why), profileIndex};
    store.delProfile(position);
    // Erasing an earlier entry moves the active one down: with profileIndex 3, deleting position 1
    // gives 2 and deleting position 4 leaves 3. Equal positions never get here, as checkDelete
    // refuses them.
    return {std::nullopt, position < profileIndex ? profileIndex - 1 : profileIndex};
}

QByteArray exportFile(const Profile& profile, const QString& deviceName) {
    Json file = Json::object();
    file["deviceModel"] = deviceName.toStdString();
    file["profileData"] = app_bindings::withoutApplications(profile).json();
    // An indent of -1 gives one compact line, and ensure_ascii set to false keeps non-ASCII names
    // as UTF-8. The replace handler substitutes invalid bytes, where the default handler would
    // throw.
    return QByteArray::fromStdString(file.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString exportFileName(const QString& translatedName) {
    return translatedName + QStringLiteral(".json");
}

namespace {
// Floating-point values fail even when whole, so 800.0 is refused where 800 may pass; so do
// numeric strings.
bool wholeNumberIn(const Json& v, long long min, long long max) {
    if (v.is_number_integer())
        return v.get<long long>() >= min && v.get<long long>() <= max;
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() <= static_cast<unsigned long long>(max);
    return false;
}
} // namespace

std::optional<QString> unwritable(const Profile& profile) {
    const Json& record = profile.json();
    const auto keys = record.find("mouseKeys");
    if (keys == record.end() || !keys->is_array() || keys->size() < frame::kListSlots)
        return QStringLiteral("its button list holds fewer than %1 buttons").arg(frame::kListSlots);
    // Only the first kListSlots entries are examined; longer lists pass whatever follows. The
    // index in the message counts from 0.
    for (std::size_t i = 0; i < frame::kListSlots; ++i) {
        const Json& key = (*keys)[i];
        for (const char* member : {"type", "code1", "code2", "code3"})
            if (!key.is_object() || !key.contains(member) || !wholeNumberIn(key[member], 0, 255))
                return QStringLiteral("button %1 has no valid %2").arg(i).arg(QLatin1String(member));
    }
    const auto config = record.find("defaultConfig");
    if (config == record.end() || !config->is_object())
        return QStringLiteral("it has no configuration");
    for (const auto& field : frame::cfg::kFields) {
        const std::string name(field.name);
        // A missing field refuses the profile only if it is a written DPI member other than
        // dpi_flag.
        if (!config->contains(name)) {
            // Other fields are written as 0, as a definition file that lacks them expects.
            const bool needed = name.starts_with("dpi") && name != "dpi_flag";
            if (needed && field.written)
                return QStringLiteral("its configuration lacks %1").arg(QString::fromStdString(name));
            continue;
        }
        // A field that is present must be in range even when it is not one that gets written.
        if (!wholeNumberIn((*config)[name], field.min, field.max))
            return QStringLiteral("its %1 is not a value the mouse takes (%2 to %3)")
                .arg(QString::fromStdString(name))
                .arg(field.min)
                .arg(field.max);
    }
    return std::nullopt;
}

// Every profile is compared, not only position 0, and the match must be exact. The list is saved
// again only after a change, so a second run does nothing.
bool normaliseOnboardNames(ProfileStore& store) {
    static const char* const kOnboardNames[] = {"板载配置",
                                                "Встроеная конфигурация",
                                                "Konfiguracja pokładowa.",
                                                "온보드 구성",
                                                "オンボード設定",
                                                "Configuration intégrée",
                                                "Configuración integrada",
                                                "Onboard configuration",
                                                "Onboard-Konfiguration"};
    ProfileList list = store.profiles();
    bool changed = false;
    for (auto& p : list) {
        const std::string name = p.name();
        if (std::any_of(std::begin(kOnboardNames), std::end(kOnboardNames),
                        [&](const char* n) { return name == n; })) {
            p.setName(kOnboardName);
            changed = true;
        }
    }
    if (changed)
        store.setProfiles(std::move(list));
    return changed;
}

} // namespace orvik::profiles
