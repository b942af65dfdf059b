// The profile commands: the stored profiles of a product listed, activated, exported, created,
// imported, renamed and deleted through the profile manager's rules (state/profile_manager.h,
// state/profile_actions.h), so a refusal reads as the sidebar's does.

#include "arguments.h"
#include "command_steps.h"
#include "commands.h"
#include "device_selector.h"
#include "session.h"
#include "text_output.h"

#include "i18n/language_service.h"
#include "state/app_bindings.h"
#include "state/device_context.h"
#include "state/profile_actions.h"
#include "state/profile_manager.h"
#include "state/profile_store.h"

#include <QFile>
#include <QSaveFile>

namespace orvik::ctl {

namespace {

// Checks the lower end only. How many profiles exist is not known until a store is read, so each
// command leaves the upper bound to a later step.
int parseProfilePosition(const QString& text) {
    const auto n = parseInteger(text);
    if (!n || *n < 0)
        throw badUsage(
            QStringLiteral("N must be a profile position (0, 1, ...), not %1").arg(printable(text)));
    return *n;
}

// The store of a product with its profiles loaded, for the commands that change them.
struct ProductProfiles {
    QString product;
    std::unique_ptr<ProfileStore> store;
};

// A mouse that is plugged in starts from the built-in profile when nothing is stored yet, as the
// window does; a product named without its mouse must have stored profiles.
QCoro::Task<ProductProfiles> productProfiles(CommandContext& ctx) {
    ProductProfiles out;
    const Selector selector = parseSelector(ctx.options.device);
    // Stays true for a selector that does not hold text. Only a text selector is compared with the
    // devices that are plugged in.
    bool present = true;
    if (std::holds_alternative<QString>(selector)) {
        const auto entries = co_await listInOrder(ctx);
        present = !matching(entries, selector).empty();
    }
    out.product = co_await productForStores(ctx);
    // Called for its check alone; the list it returns is dropped. It has to come before
    // initProfiles, which can start an empty store from the built-in profile.
    if (!present)
        storedProfiles(ctx, out.product);
    // The store is owned by the returned struct, so it lives as long as the calling command's
    // local and is freed when that command ends or throws.
    out.store = std::make_unique<ProfileStore>(ctx.storage());
    out.store->initProfiles(out.product);
    co_return out;
}

// A refusal of the profile rules, in the words the sidebar shows.
CommandError refusedBy(CommandContext& ctx, const profiles::Refusal& why) {
    // Title and description are text ids until they are translated here. The result is "title:
    // description", or the title alone when the description is empty.
    const Translator t = ctx.translator();
    QString line = t(why.title);
    if (!why.description.isEmpty())
        line += QStringLiteral(": ") + t(why.description);
    return failure(line);
}

// A refusal of the binding rules, in the words the window's dialog shows.
CommandError bindingRefused(CommandContext& ctx, const app_bindings::Refusal& why) {
    const Translator t = ctx.translator();
    QVariantMap values = why.values;
    // Only the "name" value goes through the translator, as the profile names shown by other
    // commands do. The remaining values are shown as they came.
    if (values.contains(QStringLiteral("name")))
        values[QStringLiteral("name")] = t(values[QStringLiteral("name")].toString());
    // Escaping comes after the translation and before the placeholders are filled, so control
    // characters in a value cannot reach the terminal while the translated sentence itself stays
    // untouched.
    for (auto it = values.begin(); it != values.end(); ++it)
        it.value() = printable(it.value().toString());
    return failure(fillPlaceholders(t(why.id), values));
}

// The profile at n of a loaded store, or the line every profile command gives for a missing one.
const Profile& profileAt(const ProfileList& list, int n) {
    // n is already known not to be negative. With 3 profiles stored, 2 is the last valid position
    // and 3 throws. The reference returned points into list, so it must not outlive it.
    if (n >= static_cast<int>(list.size()))
        throw failure(
            QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(list.size()));
    return list[static_cast<std::size_t>(n)];
}

} // namespace

QCoro::Task<int> profileListCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const ProfileList profiles = storedProfiles(ctx, product);
    const Translator t = ctx.translator();
    if (json) {
        ctx.out << QString::fromStdString(profilesJson(profiles, t).dump()) << '\n';
    } else {
        // The index printed with a row is the position that the other commands take as N, so the
        // rows must keep the order of the store.
        for (std::size_t i = 0; i < profiles.size(); ++i)
            ctx.out << profileRow(profiles[i], i, t) << '\n';
    }
    co_return kSuccess;
}

QCoro::Task<int> profileActivateCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    ctx.expectNoMoreArgs();
    // Activation writes to the mouse itself, so the mouse is picked, locked and opened first. A
    // failure in any of these steps throws before activateProfile runs.
    co_await connectMouse(ctx);
    const ProfileActivation activation = co_await activateProfile(ctx.deviceContext(), n);
    // A lambda, so that activation.profile is dereferenced only in the cases that print a name.
    // The NoSuchProfile case has no profile to name and must not call it.
    const auto name = [&] { return printable(ctx.translator()(q(activation.profile->name()))); };
    switch (activation.outcome) {
    case ProfileActivation::Outcome::NoSuchProfile:
        throw failure(
            QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(activation.stored));
    case ProfileActivation::Outcome::Unwritable:
        // The name and the reason go into one arg call, which fills both places in a single pass.
        // With two chained calls, a profile named "%3" would have the reason put inside its name.
        throw failure(
            QStringLiteral("profile %1 (%2) cannot be loaded into the mouse: %3; nothing was written")
                .arg(n)
                .arg(name(), activation.reason));
    // Asking for the profile that is already active counts as success, so a script can repeat the
    // command without handling an error.
    case ProfileActivation::Outcome::AlreadyActive:
        ctx.out << "profile " << n << " (" << name() << ") is already active\n";
        co_return kSuccess;
    case ProfileActivation::Outcome::NoMouse:
        throw failure(QStringLiteral("no device found: the mouse went away"));
    // Both outcomes get the same warning, because the profile's data may have reached the mouse in
    // part. The exception keeps the success line below from being printed.
    case ProfileActivation::Outcome::Busy:
    case ProfileActivation::Outcome::NotAcknowledged:
        throw notAcknowledged(
            QStringLiteral("loading profile %1 (%2): its buttons and configuration may be partly "
                           "written (the active profile stays the one it was)")
                .arg(n)
                .arg(name()));
    case ProfileActivation::Outcome::Activated:
        break;
    }
    ctx.out << "profile " << n << " (" << name() << ") is active\n";
    co_return kSuccess;
}

QCoro::Task<int> profileExportCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString file = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const ProfileList profiles = storedProfiles(ctx, product);
    if (n >= static_cast<int>(profiles.size()))
        throw failure(
            QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(profiles.size()));
    // The whole text is built before the target is opened, so a failure up to here leaves an
    // existing file alone.
    const QByteArray text = profiles::exportFile(profiles[static_cast<std::size_t>(n)], product);
    // With "-" the exported text is the only output. The status line is left out, since it would
    // end up inside the data of whoever reads the output.
    if (file == QLatin1String("-")) {
        ctx.out << QString::fromUtf8(text);
        co_return kSuccess;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an earlier export as it was.
    QSaveFile out(file);
    // The order matters: the || chain stops at the first step that fails, so commit is reached
    // only after a complete open and write.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) < 0 || !out.commit())
        throw failure(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    ctx.out << "profile " << n << " ("
            << printable(ctx.translator()(q(profiles[static_cast<std::size_t>(n)].name())))
            << ") exported to " << printable(file) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileCreateCommand(CommandContext& ctx) {
    const QString name = ctx.takeArgument(QStringLiteral("NAME"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // The active profile serves as the template. Its position is taken before the store changes
    // and is reported in the success line.
    const int source = profiles::activePosition(p.store->profiles());
    if (const auto why = profiles::create(*p.store, name, source))
        throw refusedBy(ctx, *why);
    // The position is computed after the change and relies on the new profile being the last one:
    // with 2 stored before, the size is now 3 and the line says profile 2.
    ctx.out << "profile " << p.store->profiles().size() - 1 << " (" << printable(name)
            << ") created as a copy of profile " << source << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileImportCommand(CommandContext& ctx) {
    const QString path = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1: %2").arg(printable(path), file.errorString()));
    // Reads at most one byte more than the limit. A file that is too large can then be told from
    // one of exactly the allowed size, without loading all of it.
    const profiles::Imported done =
        profiles::import(*p.store, file.read(profiles::kMaxImportBytes + 1), p.product);
    if (done.refusal)
        throw refusedBy(ctx, *done.refusal);
    // The name comes from the import's result, as the command line gives only a path. As with
    // create, the new profile is taken to be the last one.
    ctx.out << "profile " << p.store->profiles().size() - 1 << " (" << printable(done.name)
            << ") imported from " << printable(path) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileRenameCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString name = ctx.takeArgument(QStringLiteral("NAME"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // n is handed on as parsed, with no comparison to the list here. The success line is reached
    // only when rename returns no refusal.
    if (const auto why = profiles::rename(*p.store, n, name))
        throw refusedBy(ctx, *why);
    ctx.out << "profile " << n << " is now " << printable(name) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> profileDeleteCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // A copy of the list from before the delete. The check, the name in the question and the final
    // line all refer to this state.
    const ProfileList list = p.store->profiles();
    const int active = profiles::activePosition(list);
    // The refusals first, so a confirmation is only asked for a delete that can happen.
    if (const auto why = profiles::checkDelete(list, n, active))
        throw refusedBy(ctx, *why);
    // Must follow checkDelete, as n is used as an index here without a bound check of its own.
    const QString name = printable(q(list[static_cast<std::size_t>(n)].name()));
    if (!yes) {
        const Translator t = ctx.translator();
        // No answer is looked at, so confirm has to throw when the user declines; returning
        // normally means that the delete goes ahead.
        co_await confirm(ctx, QStringLiteral("deleting"),
                         t(QStringLiteral("sureDelPre")) + name + t(QStringLiteral("sureDelAfter")));
    }
    // remove reports a refusal of its own, which is handled even though checkDelete passed. It
    // gets the same active position that the check used.
    const profiles::Deleted done = profiles::remove(*p.store, n, active);
    if (done.refusal)
        throw refusedBy(ctx, *done.refusal);
    ctx.out << "profile " << n << " (" << name << ") deleted\n";
    co_return kSuccess;
}

namespace {

using BindingChange = std::optional<app_bindings::Refusal> (*)(ProfileStore&, int, const QString&);

// `profile bind` and `profile unbind`: the rule's change to profile N, told as "profile N (name) <done> APP".
QCoro::Task<int> changeBinding(CommandContext& ctx, BindingChange change, const char* done) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString app = ctx.takeArgument(QStringLiteral("APP"));
    ctx.expectNoMoreArgs();
    ProductProfiles p = co_await productProfiles(ctx);
    // Besides giving the name, profileAt rejects a position past the end before the change is
    // tried. The name is copied out within this expression, so it does not depend on the list
    // afterwards.
    const QString name = printable(ctx.translator()(q(profileAt(p.store->profiles(), n).name())));
    if (const auto why = change(*p.store, n, app))
        throw bindingRefused(ctx, *why);
    // The change function receives APP as typed; only the message trims the surrounding blanks.
    ctx.out << "profile " << n << " (" << name << ") " << done << ' ' << printable(app.trimmed()) << '\n';
    co_return kSuccess;
}

} // namespace

// Not a coroutine itself: it returns the task of changeBinding, which keeps a reference to ctx, so
// ctx must live until that task is done.
QCoro::Task<int> profileBindCommand(CommandContext& ctx) {
    return changeBinding(ctx, app_bindings::bind, "is used for");
}

QCoro::Task<int> profileUnbindCommand(CommandContext& ctx) {
    return changeBinding(ctx, app_bindings::unbind, "is no longer used for");
}

QCoro::Task<int> profileBindingsCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    const ProfileList profiles = storedProfiles(ctx, product);
    const Translator t = ctx.translator();
    Json rows = Json::array();
    // The two formats differ for a profile without applications. If profile 0 has none and profile
    // 1 has two, JSON gives two rows, the first with an empty array, while the text gives two
    // lines, both for profile 1.
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const QStringList apps = app_bindings::applicationsOf(profiles[i]);
        if (json) {
            Json ids = Json::array();
            // JSON carries the application ids unescaped, for programs to compare; printable is
            // applied only to the text form.
            for (const QString& a : apps)
                ids.push_back(a.toStdString());
            rows.push_back(Json{
                {"profile", i}, {"name", t(q(profiles[i].name())).toStdString()}, {"applications", ids}});
            continue;
        }
        // Tabs separate the columns. printable turns a tab inside a value into \x09, so a value
        // cannot add a column.
        for (const QString& a : apps)
            ctx.out << printable(a) << '\t' << i << '\t' << printable(t(q(profiles[i].name()))) << '\n';
    }
    if (json)
        ctx.out << QString::fromStdString(rows.dump()) << '\n';
    co_return kSuccess;
}

} // namespace orvik::ctl
