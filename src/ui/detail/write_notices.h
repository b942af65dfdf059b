#pragma once

// What a screen says when the mouse did not take one of its writes (state/mouse_writes.h).

#include "data/records.h"
#include "state/mouse_writes.h"

#include <QString>

namespace orvik {

class LanguageService;

struct NotTakenNotice {
    QString title;
    QString description;
};

// The mouse did not take the change, and `what` is still `held`; when the mouse did not answer
// the read-back either, `held` is what the screen shows as last read.
NotTakenNotice notTaken(const WriteResult& result, const QString& what, const QString& held,
                        const LanguageService& language);
// The same for the button at `slot`, named and labelled as `keys` (the page state) hold it.
NotTakenNotice buttonNotTaken(const WriteResult& result, const KeyList& keys, int slot,
                              const LanguageService& language);

} // namespace orvik
