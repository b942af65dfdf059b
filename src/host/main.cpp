#include "host/host_app.h"

int main(int argc, char** argv)
{
    // No page objects yet beyond the bridge itself; the screens' objects are wired here.
    return orvik::runHost(argc, argv, [](orvik::HostContext&) {
        return orvik::PageObjectsFactory([](const QUrl&, QObject*) { return orvik::PageObjects{}; });
    });
}
