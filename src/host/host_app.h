#pragma once

// Entry of the program: fixed configuration, single instance, window, tray, bundle serving.
//
//   int main(int argc, char** argv) {
//       return orvik::runHost(argc, argv, [](orvik::HostContext& host) {
//           // process-wide objects, parented to &host.app so they outlive the window and pages
//           auto* wiring = new orvik::AppWiring(host);
//           return wiring->pageFactory(); // called once per page load with its address and scope
//       });
//   }

#include "host/page_objects_factory.h"

#include "i18n/tray_language_host.h"
#include "transport/hid_platform.h"
#include "ui/kit/file_dialogs.h"

#include <QString>

#include <functional>

class QApplication;

namespace orvik {

class BundleTable;
class KeyValueStore;
class MainWindow;
class Tray;

struct HostContext {
    QApplication& app;
    // Valid for the whole run; calls before the tray exists change nothing.
    TrayLanguageHost& trayLanguage;
    // The native chooser, modal to the main window once it exists.
    DeviceChooser& deviceChooser;
    // Open and save dialogs, modal to the main window once it exists.
    FileDialogs& fileDialogs;
    // The user's data folder for the application id (created).
    QString dataDir;
    // The interface bundle the window is served from: which file answers an address.
    const BundleTable& bundle;
    // The user's settings store, when setup opened one: the window keeps its page zoom there.
    KeyValueStore* settings = nullptr;
};

// Runs after the single-instance check and before the window exists; a thrown exception is a
// start-up failure.
using HostSetup = std::function<PageObjectsFactory(HostContext&)>;

// The window and tray once they exist, just before the event loop starts (valid until it ends).
struct HostWindow {
    MainWindow& window;
    Tray& tray;
};
using HostStarted = std::function<void(HostWindow&)>;

// Returns the process exit status.
int runHost(int argc, char** argv, const HostSetup& setup, const HostStarted& started = {});

} // namespace orvik
