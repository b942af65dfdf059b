/*
 * Holds the steps that several commands go through: formatting action bytes and profile rows,
 * checking the mouse before a write, finding the product whose lists are wanted, reading those
 * lists and asking for confirmation. A step that cannot go on throws a CommandError, so a caller
 * needs no check of its own after the call. Stored lists are first looked up in the store beneath
 * the read-only overlay, and then loaded through storage().
 */
#include "command_steps.h"

#include "device_selector.h"
#include "session.h"
#include "text_output.h"

#include "state/device_context.h"
#include "state/macro_store.h"
#include "state/profile_store.h"
#include "state/stored_list.h"

#include <QCoro/QCoroSignal>
#include <QSocketNotifier>

#include <unistd.h>

namespace orvik::ctl {

namespace {

// One line from the terminal, without holding up the event loop.
QCoro::Task<QString> readAnswer() {
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    // Collects input until a line is complete, as one read takes at most 256 bytes. End of input
    // or a read error ends the loop; with nothing typed the answer is empty, which confirm() takes
    // as no.
    while (!line.contains('\n')) {
        co_await qCoro(&notifier, &QSocketNotifier::activated);
        char buf[256];
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, n);
    }
    co_return QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
}

} // namespace

QString hexByte(int v) {
    // Masked to one byte and padded to two digits: 4 gives "04" and -1 gives "ff".
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0'));
}

QString codesText(int type, int c1, int c2, int c3) {
    return QStringLiteral("%1 %2 %3 %4").arg(hexByte(type), hexByte(c1), hexByte(c2), hexByte(c3));
}

QString profileRow(const Profile& p, std::size_t i, const Translator& t) {
    return QStringLiteral("%1%2  %3").arg(p.active() ? "* " : "  ").arg(i).arg(printable(t(q(p.name()))));
}

Json profilesJson(const ProfileList& profiles, const Translator& t) {
    Json list = Json::array();
    for (const auto& p : profiles)
        list.push_back(Json{{"name", t(q(p.name())).toStdString()}, {"active", p.active()}});
    return list;
}

MouseDevicePtr connectedMouse(CommandContext& ctx) {
    MouseDevicePtr mouse = ctx.deviceContext().connectedMouse();
    if (!mouse)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    return mouse;
}

void requireButtonMap(const DeviceContext& dc) {
    if (!dc.mouseKeysRead())
        throw failure(
            QStringLiteral("the mouse did not answer the button map read; nothing was written (writing "
                           "would reset the other buttons)"));
}

QCoro::Task<QString> productForStores(CommandContext& ctx) {
    const Selector selector = parseSelector(ctx.options.device);
    // Only a name can stand for a product that is not plugged in. An index, an id or a name that
    // matches goes on to pickMouse below.
    if (const auto* name = std::get_if<QString>(&selector)) {
        const auto entries = co_await listInOrder(ctx);
        if (matching(entries, selector).empty())
            co_return *name;
    }
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_return entry.productName.value_or(QString());
}

ProfileList storedProfiles(CommandContext& ctx, const QString& product) {
    const QString key = ProfileStore::storageKey(product);
    // Asks the store beneath the overlay, so entries added during this run do not count as stored.
    // It is null when there is no store at all.
    const KeyValueStore* stored = ctx.storedState();
    if (!stored || !stored->getItem(key))
        throw failure(
            QStringLiteral("no profiles stored for %1 (the window stores them when it first connects to "
                           "the mouse)")
                .arg(printable(product)));
    // Checked before the profile store is set up, so that unreadable text is reported as such.
    if (!readStoredList(ctx.storage(), key)) {
        // The reader sets text it cannot read aside (here only in this run's overlay); a stored
        // null or empty text stays and means nothing is stored.
        if (ctx.storage().getItem(key))
            throw failure(QStringLiteral("no profiles stored for %1").arg(printable(product)));
        throw failure(
            QStringLiteral("the profiles stored for %1 cannot be read (not a JSON list of profiles)")
                .arg(printable(product)));
    }
    ProfileStore store(ctx.storage());
    store.initProfiles(product);
    return store.profiles();
}

MacroList storedMacros(CommandContext& ctx, const QString& product) {
    // Unlike missing profiles, a missing macro library is no failure: the product simply has an
    // empty one.
    const KeyValueStore* stored = ctx.storedState();
    if (!stored || !stored->getItem(MacroStore::storageKey(product)))
        return {};
    MacroStore store(ctx.storage());
    store.initMacro(product);
    return store.macroList();
}

QCoro::Task<void> confirm(CommandContext& ctx, const QString& doing, const QString& question) {
    // Piped input is not accepted as an answer, so a script has to pass --yes.
    if (!::isatty(STDIN_FILENO))
        throw failure(
            QStringLiteral("not %1 without confirmation: standard input is not a terminal (pass --yes)")
                .arg(doing));
    // The question goes to stderr to keep stdout for the command's output. It has no line end, so
    // it must be flushed to be seen before the wait.
    ctx.err << question << " [y/N] ";
    ctx.err.flush();
    const QString answer = (co_await readAnswer()).toLower();
    // Anything but y or yes, in either case, cancels, and so does an empty answer. The exception
    // means that code after the awaited call runs only on a yes.
    if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
        throw failure(QStringLiteral("cancelled; nothing was changed"));
}

} // namespace orvik::ctl
