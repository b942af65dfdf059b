#pragma once

// What the info, button, profile and macro commands share: the connected mouse and what its
// read-out must hold before a write, a product's stored lists read without writing them, the one
// y/N question before a change that cannot be undone, and the texts of actions and profiles.

#include "commands.h"

#include "data/records.h"
#include "protocol/mouse_device.h"
#include "state/profile.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <string>

namespace orvik::ctl {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// "20": a byte in the two hex digits button set takes.
QString hexByte(int v);
// "20 04 00 00": an action's four bytes.
QString codesText(int type, int c1, int c2, int c3);
// "* 0  Onboard configuration": a row of info's and profile list's profiles, the active one marked.
QString profileRow(const Profile& p, std::size_t i, const Translator& t);
// [{"name", "active"}...]: the profiles of info --json and profile list --json, names translated.
Json profilesJson(const ProfileList& profiles, const Translator& t);

// The device context's mouse; fails when it went away.
MouseDevicePtr connectedMouse(CommandContext& ctx);
// Every write of the button list carries all the buttons: one not read would be reset.
void requireButtonMap(const DeviceContext& dc);

// The product whose stored lists a store command reads: the mouse --device names (or the first
// one present); a name that matches no present mouse is taken as a product name, so the lists of
// a mouse that is not plugged in can be read too.
QCoro::Task<QString> productForStores(CommandContext& ctx);
// The profiles stored for a product, read without writing anything; fails when none are stored.
ProfileList storedProfiles(CommandContext& ctx, const QString& product);
// The macro library stored for a product, read without writing anything; empty when none is.
MacroList storedMacros(CommandContext& ctx, const QString& product);

// Asks `question` with " [y/N]" on the terminal and fails unless the answer is yes. Without a
// terminal to ask on it refuses: "not `doing` without confirmation".
QCoro::Task<void> confirm(CommandContext& ctx, const QString& doing, const QString& question);

} // namespace orvik::ctl
