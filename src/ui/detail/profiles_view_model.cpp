/*
 * Drives the profile sidebar: the list, switching the active profile, import and export, and the
 * create, rename and delete dialogs. The rules are applied by the state layer's functions, whose
 * refusals are shown as an error in the open dialog or as a notice. Switching is the action that
 * settles later, so its outcome is handled in a callback while the row shows as pending. Signals
 * from the profile store, the device context, the write queue and the language lead to update(),
 * which rebuilds the whole state. Keys are positions in the profile list, and position 0 can be
 * neither renamed nor deleted.
 */
#include "ui/detail/profiles_view_model.h"

#include "data/product_registry.h"
#include "i18n/language_service.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"
#include "state/profile_actions.h"
#include "state/profile_manager.h"
#include "ui/detail/write_notices.h"
#include "ui/kit/file_dialogs.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>

namespace orvik {

namespace {
const QString kInfo = QStringLiteral("info");
const QString kSuccess = QStringLiteral("success");
const QString kError = QStringLiteral("error");
} // namespace

ProfilesViewModel::ProfilesViewModel(DeviceContext& context, LanguageService& language, FileDialogs& dialogs,
                                     QObject* parent)
    : ViewModel(parent), m_context(context), m_language(language), m_dialogs(dialogs) {
    connect(&m_context.profile(), &ProfileStore::profilesChanged, this, &ProfilesViewModel::requestUpdate);
    connect(&m_context, &DeviceContext::changed, this, &ProfilesViewModel::requestUpdate);
    // loading() is read from the queue while the state is built, so without this signal a row
    // could keep its pending mark after the write settled.
    connect(&m_context.writes(), &WriteQueue::pendingChanged, this, &ProfilesViewModel::requestUpdate);
    connect(&m_language, &LanguageService::langChanged, this, [this] {
        // Normalised before the refresh is requested, so the rows are built from the resulting
        // names.
        profiles::normaliseOnboardNames(m_context.profile());
        requestUpdate();
    });
    connect(&m_context, &DeviceContext::deviceStatusChanged, this, [this](bool connected) {
        if (!connected)
            return;
        // Shown with the frame: load the list if the read-out has not, and normalise the names.
        if (m_context.profile().profiles().empty() && !m_context.deviceId().isEmpty())
            m_context.profile().initProfiles(m_context.deviceId());
        // Comes after the load, so that a list loaded just above is normalised too. On a
        // disconnect nothing is touched and the list stays on show.
        profiles::normaliseOnboardNames(m_context.profile());
    });
    requestUpdate();
}

// Asks the write queue and not m_loadingKey, so a profile write that activate() did not start
// would count as well. m_loadingKey only tells which row to mark.
bool ProfilesViewModel::loading() const {
    return m_context.writes().isPending(write_control::kProfile);
}

QString ProfilesViewModel::translate(const QString& id) const {
    return m_language.t(id);
}

// What is shown can differ from what is stored. Rows, the activation notice and the export file
// name use this form, while the rename and delete dialogs are filled with the stored name.
QString ProfilesViewModel::displayedName(const std::string& stored) const {
    return translate(QString::fromStdString(stored));
}

// Title and description are text ids and are translated here. A text that already has its values
// filled in goes straight to showNotice(), as in activate().
void ProfilesViewModel::notify(const QString& kind, const QString& title, const QString& description,
                               int durationMs, bool closable, int offset) {
    showNotice(kind, translate(title), description.isEmpty() ? QString() : translate(description), durationMs,
               closable, offset);
}

// Only one switch runs at a time: the request is dropped while a profile write is pending, and
// also when the profile is already active. The key is passed on without a check against the list.
void ProfilesViewModel::activate(int key) {
    if (key == m_context.profileIndex() || m_context.writes().isPending(write_control::kProfile))
        return;
    // Set before the activation starts, because the callback resets it to -1. Set afterwards, it
    // would leave a stale mark if the activation settled at once.
    m_loadingKey = key;
    const auto done = [this, key](const ProfileActivation& activation) {
        m_loadingKey = -1;
        requestUpdate();
        using Outcome = ProfileActivation::Outcome;
        if (activation.outcome == Outcome::Unwritable) {
            notify(kError, QStringLiteral("importFail"), QStringLiteral("failTypeError"), kLongNoticeMs, true,
                   0);
            return;
        }
        // The notice below names the profile, so a missing one ends here too. The remaining
        // outcomes leave no notice; the refreshed rows show which profile is active.
        if (activation.outcome != Outcome::NotAcknowledged || !activation.profile)
            return;
        qCWarning(lcUi) << "profile" << key << "not loaded: the mouse did not take it";
        // Read when the write has settled, not when it was requested, since the list and the
        // active index may have changed in between. An index outside the list gives an empty name.
        const ProfileList list = m_context.profile().profiles();
        const int active = m_context.profileIndex();
        const QString activeName = active >= 0 && active < static_cast<int>(list.size())
                                       ? displayedName(list[static_cast<std::size_t>(active)].name())
                                       : QString();
        // While the switch is unsettled the mouse may hold parts of both profiles.
        const QString description =
            m_language.t(m_context.profile().switchUnderWay() ? QStringLiteral("profileUnsure")
                                                              : QStringLiteral("profileNotTaken"),
                         {{QStringLiteral("name"), displayedName(activation.profile->name())},
                          {QStringLiteral("active"), activeName}});
        showNotice(kError, translate(QStringLiteral("notTaken")), description, kLongNoticeMs, true, 0);
    };
    whenSettled(this, activateProfile(m_context, key), done, "activate profile");
    requestUpdate();
}

void ProfilesViewModel::openCreate() {
    if (!profiles::canAdd(m_context.profile().profiles()))
        return;
    // Starts with an empty name and no error. The key stays -1 because the profile does not exist
    // yet.
    m_create = Dialog{true, -1, {}, {}};
    requestUpdate();
}

void ProfilesViewModel::editCreate(const QString& name) {
    if (!m_create.open)
        return;
    // Cut before the check, so that the check judges the same text that confirmCreate() will pass
    // on. The error is replaced at each edit and disappears once the name is acceptable.
    m_create.name = name.left(profiles::kMaxNameLength);
    const auto why = profiles::checkNewName(m_create.name, m_context.profile().profiles());
    m_create.error = why ? translate(why->title) : QString();
    requestUpdate();
}

void ProfilesViewModel::confirmCreate() {
    if (!m_create.open)
        return;
    // create() has the last word on the name, so an error left by editCreate() is not consulted. A
    // refusal keeps the dialog open with the typed name.
    if (const auto why = profiles::create(m_context.profile(), m_create.name, m_context.profileIndex())) {
        m_create.error = translate(why->title);
        requestUpdate();
        return;
    }
    m_create = Dialog{};
    notify(kSuccess, QStringLiteral("createSuccess"), {}, kLongNoticeMs, true, kLoweredNoticeOffset);
    requestUpdate();
}

void ProfilesViewModel::closeCreate() {
    m_create = Dialog{};
    requestUpdate();
}

void ProfilesViewModel::importProfile() {
    const auto file = m_dialogs.openFile(translate(QStringLiteral("import")), QStringLiteral("JSON (*.json)"),
                                         profiles::kMaxImportBytes);
    // Without a file the import ends silently. After one, no refresh is requested here: a changed
    // list announces itself through profilesChanged.
    if (!file)
        return;
    const auto done = profiles::import(m_context.profile(), file->content, m_context.deviceName());
    if (done.refusal)
        notify(kError, done.refusal->title, done.refusal->description, kLongNoticeMs, true,
               kLoweredNoticeOffset);
    else
        notify(kSuccess, QStringLiteral("importSuccess"), {}, kLongNoticeMs, true, kLoweredNoticeOffset);
}

void ProfilesViewModel::openRename(int key) {
    const ProfileList list = m_context.profile().profiles();
    // Key 0 is turned away, matching canRename in update(): with 3 profiles, only 1 and 2 can be
    // renamed.
    if (key <= 0 || key >= static_cast<int>(list.size()))
        return;
    m_rename = Dialog{true, key, QString::fromStdString(list[static_cast<std::size_t>(key)].name()), {}};
    requestUpdate();
}

void ProfilesViewModel::editRename(const QString& name) {
    if (!m_rename.open)
        return;
    m_rename.name = name.left(profiles::kMaxNameLength);
    const auto why = profiles::checkRename(m_rename.name, m_rename.key, m_context.profile().profiles());
    m_rename.error = why ? translate(why->title) : QString();
    requestUpdate();
}

void ProfilesViewModel::confirmRename() {
    // The same condition is published as canConfirm in update(), so the two must change together.
    // An error set by rename() below therefore blocks another confirmation until the name is
    // edited or the dialog reopened.
    if (!m_rename.open || !m_rename.error.isEmpty() || m_rename.name.isEmpty())
        return;
    if (const auto why = profiles::rename(m_context.profile(), m_rename.key, m_rename.name)) {
        m_rename.error = translate(why->title);
        requestUpdate();
        return;
    }
    m_rename = Dialog{};
    notify(kSuccess, QStringLiteral("succeededRename"), {}, kShortNoticeMs, true, 0);
    requestUpdate();
}

void ProfilesViewModel::closeRename() {
    m_rename = Dialog{};
    requestUpdate();
}

void ProfilesViewModel::exportProfile(int key) {
    const ProfileList list = m_context.profile().profiles();
    // Key 0 is accepted here, unlike for renaming and deleting.
    if (key < 0 || key >= static_cast<int>(list.size()))
        return;
    const Profile& profile = list[static_cast<std::size_t>(key)];
    const QByteArray content = profiles::exportFile(profile, m_context.deviceName());
    // The content is complete before the dialog asks where to save it. A file that was not saved
    // is only logged, without a notice.
    if (!m_dialogs.saveFile(translate(QStringLiteral("export")),
                            profiles::exportFileName(displayedName(profile.name())), content))
        qCInfo(lcUi) << "export of profile" << key << "not saved";
}

void ProfilesViewModel::requestDelete(int key) {
    const ProfileList list = m_context.profile().profiles();
    // The onboard row has no delete control.
    if (key <= 0 || key >= static_cast<int>(list.size()))
        return;
    // Checked before the dialog opens, so a profile that may not be deleted gives a notice and no
    // question to confirm.
    if (const auto why = profiles::checkDelete(list, key, m_context.profileIndex())) {
        notify(kError, why->title, {}, kShortNoticeMs, false, kLoweredNoticeOffset);
        return;
    }
    m_remove = Dialog{true, key, QString::fromStdString(list[static_cast<std::size_t>(key)].name()), {}};
    requestUpdate();
}

void ProfilesViewModel::confirmDelete() {
    if (!m_remove.open)
        return;
    // This can still refuse although requestDelete() has checked, as the list or the active
    // profile may have changed while the dialog was open.
    const auto done = profiles::remove(m_context.profile(), m_remove.key, m_context.profileIndex());
    // Reset only after remove() has read the key, and before the outcome is looked at, so the
    // dialog closes on a refusal as well.
    m_remove = Dialog{};
    if (done.refusal) {
        notify(kError, done.refusal->title, {}, kShortNoticeMs, false, kLoweredNoticeOffset);
    } else {
        // Deleting a row moves the later ones up: with profile 3 active and 1 deleted, the active
        // one would sit at 2. The index to continue with therefore comes from remove().
        m_context.setProfileIndex(done.profileIndex);
        notify(kSuccess, QStringLiteral("deleteSuccess"), {}, kShortNoticeMs, true, 0);
    }
    requestUpdate();
}

void ProfilesViewModel::closeDelete() {
    m_remove = Dialog{};
    requestUpdate();
}

void ProfilesViewModel::update() {
    const ProfileList list = m_context.profile().profiles();
    const int index = m_context.profileIndex();
    QJsonArray rows;
    // A row is pending only when it is the one activate() marked and the write is still queued.
    // While a switch from 0 to 2 runs, row 0 can still be the active one and row 2 the pending
    // one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int key = static_cast<int>(i);
        const QString name = displayedName(list[i].name());
        rows.append(
            QJsonObject{{"key", key},
                        {"name", name},
                        {"active", key == index},
                        {"pending", key == m_loadingKey && loading()},
                        {"menuName", m_language.t(QStringLiteral("profileOptions"), {{"name", name}})},
                        {"canRename", key != 0},
                        {"canDelete", key != 0}});
    }
    const auto t = [this](const char* id) { return translate(QString::fromLatin1(id)); };
    // The dialogs are published closed as well as open. The counter of the create dialog is taken
    // from the name after editCreate() has cut it, so its left number never exceeds the right one.
    setState(QJsonObject{
        {"title", m_context.deviceName().isEmpty() ? findProduct(m_context.deviceName()).displayName
                                                   : m_context.deviceName()},
        {"canAdd", profiles::canAdd(list)},
        {"nameLimit", profiles::kMaxNameLength},
        {"loading", loading()},
        {"rows", rows},
        {"texts", QJsonObject{{"create", t("createConfig")},
                              {"import", t("import")},
                              {"rename", t("rename")},
                              {"export", t("export")},
                              {"delete", t("delete")},
                              {"useForApps", t("useForApps")},
                              {"loading", QStringLiteral("loading...")},
                              {"active", t("profileActive")},
                              {"createTitle", t("createConfigName")},
                              {"createTip", t("createConfigTip")},
                              {"namePlaceholder", t("enterConfigName")},
                              {"ok", t("ok")},
                              {"cancel", t("cancel")},
                              {"deleteTitle", t("delConfigFile")},
                              {"deletePre", t("sureDelPre")},
                              {"deleteAfter", t("sureDelAfter")}}},
        {"create",
         QJsonObject{
             {"open", m_create.open},
             {"name", m_create.name},
             {"count", QStringLiteral("%1/%2").arg(m_create.name.size()).arg(profiles::kMaxNameLength)},
             {"error", m_create.error}}},
        {"rename", QJsonObject{{"open", m_rename.open},
                               {"key", m_rename.key},
                               {"name", m_rename.name},
                               {"error", m_rename.error},
                               {"canConfirm", m_rename.error.isEmpty() && !m_rename.name.isEmpty()}}},
        {"remove", QJsonObject{{"open", m_remove.open}, {"key", m_remove.key}, {"name", m_remove.name}}},
    });
}

} // namespace orvik
