#pragma once

// The shipped key catalogue ("newKeyInfos"), the system key list ("keys") and action naming.
// Both files are embedded; they are parsed once, on first use, and never change afterwards.

#include "data/action_codes.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace orvik {

// Maps a string id to its text in the current language; gives the id back when it has no entry.
using Translator = std::function<QString(const QString& id)>;

// One pickable action of the key catalogue.
struct CatalogueEntry {
    QString name; // string id (systemKey) or literal caption (Keyboard, Other)
    QString desc; // Other: string id shown beside the caption; Keyboard: description no screen shows
    std::optional<QString> lang; // absent in Other
    int type = 0;
    int code1 = 0;
    int code2 = 0;
    int code3 = 0;
    ActionCode action() const;
    bool matches(int t, int c1, int c2, int c3) const {
        return type == t && code1 == c1 && code2 == c2 && code3 == c3;
    }
};

struct CatalogueGroup {
    QString name; // shown translated
    int type = 0;
    bool show = true;
    QString lang;
    std::vector<CatalogueEntry> keycodes;
};

struct CatalogueSection {
    QString lang; // "20000"
    std::vector<CatalogueGroup> list;
};

struct KeyCatalogue {
    CatalogueSection systemKey;
    CatalogueSection Keyboard;
    CatalogueSection Other;
};

// The embedded key catalogue, parsed once.
const KeyCatalogue& keyCatalogue();

// One entry of the system key list; in a list handed to actionName, `name` is the translation of `lang`.
struct SystemKeyEntry {
    QString name;
    QString code; // a label no operation reads
    QString lang;
    int type = 0;
    int code1 = 0;
    int code2 = 0;
    int code3 = 0;
    bool matches(int t, int c1, int c2, int c3) const {
        return type == t && code1 == c1 && code2 == c2 && code3 == c3;
    }
};

struct SystemKeyGroup {
    QString name;
    QString lang;
    std::vector<SystemKeyEntry> keycodes;
};

struct SystemKeyList {
    QString lang;                     // "20000"
    std::vector<SystemKeyGroup> list; // "mouse", "media"
};

// The embedded system key list ("system" category), parsed once.
const SystemKeyList& systemKeyList();

using SystemList = std::vector<SystemKeyEntry>;
// The system key list flattened in order, each `name` replaced by the translation of its `lang`.
SystemList translatedSystemList(const Translator& translate);

// The Keyboard-section caption for a keyboard usage ("A" for 4), or empty.
QString keyboardCaptionForUsage(int usage);

// Display text for an action the device reported: catalogue sections systemKey, Other, Keyboard; then
// modifiers plus the Keyboard caption of code2 for other keyboard actions; "530" + (code1 + 1) for macros;
// then the system list; else empty.
QString actionName(const SystemList& systemList, int type, int code1, int code2, int code3,
                   const Translator& translate);

} // namespace orvik
