#pragma once

// How a page load gets its bridge objects. The host looks the page the bundle served up in its
// page table and calls that page's builder, which lives beside its screen (ui/home, ui/detail).

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

namespace orvik {

class HidMonitor;
class HidPlatform;
class HidRegistry;
class HidTransport;
class KeyValueStore;
class ApplicationProfileSwitch;
class FileDialogs;
class FocusSource;
class LanguageService;
class SessionMemory;

// (name published to the page, object). The objects are parented to the page's scope, which is
// deleted when the next page loads.
using PageObjects = std::vector<std::pair<QString, QObject*>>;

// The process-wide objects a page's objects may use; they outlive every page.
struct PageServices {
    KeyValueStore& storage;
    LanguageService& language;
    HidPlatform& platform;
    HidRegistry& registry;
    HidMonitor& monitor;
    HidTransport& transport;
    FileDialogs& fileDialogs;
    SessionMemory& session;
    // Called when a page shows its first content, for start-up timing.
    std::function<void()> firstContentDrawn;
    // Which application has the focus; null when this run does not know it.
    FocusSource* focus = nullptr;
    // The profile switch that follows it; null when there is none. A page's context joins it.
    ApplicationProfileSwitch* profileSwitch = nullptr;
};

struct PageLoad {
    QUrl url;           // the address the page was loaded from
    QString servedPath; // the bundle file that answered it ("index.html" for unknown addresses)
};

using PageBuilder = PageObjects (*)(const PageServices& services, const PageLoad& load, QObject* scope);

// One row of the host's page table.
struct PageTableEntry {
    const char* servedPath;
    PageBuilder build;
};

} // namespace orvik
