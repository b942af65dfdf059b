// Which objects a page load gets: the page table from the bundle file that answered the address
// to the builder of that page's objects.

#include "host/app_wiring.h"
#include "host/bundle.h"
#include "host/native_file_dialogs.h"
#include "ui/home/home_view_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QTemporaryDir>

namespace orvik {
namespace {

struct NoTray : TrayLanguageHost {
    void update_tray_language(const QString&) override {}
};

struct NoChooser : DeviceChooser {
    QCoro::Task<std::vector<HidDevicePtr>> choose(std::vector<ChooserCandidate>) override { co_return {}; }
};

// Builds the real wiring over stub services and loads addresses through its page factory without a
// window. A load's objects live in their own scope until teardown, so a returned home pointer
// stays usable for the whole test.
class PageTable : public testing::Test {
protected:
    PageTable() {
        WiringOptions options;
        // HID access is off and the virtual device directory starts empty, so devices on the
        // machine cannot change the result.
        options.withHidapi = false;
        options.virtualDeviceDir = devices.path();
        wiring = new AppWiring(host, options);
    }
    ~PageTable() override {
        scopes.clear(); // the pages' objects use the wiring's
        delete wiring;
    }

    struct Load {
        QStringList names;
        HomeViewModel* home = nullptr;
    };
    Load load(const QString& address) {
        Load out;
        scopes.push_back(std::make_unique<QObject>());
        // The factory returns name and object pairs in an order that the tests compare, and each
        // object must be a child of the scope so that deleting the scope frees it.
        for (const auto& [name, object] : wiring->pageFactory()(QUrl(address), scopes.back().get())) {
            out.names << name;
            EXPECT_EQ(object->parent(), scopes.back().get()) << name.toStdString();
            if (name == HomeViewModel::kObjectName)
                out.home = qobject_cast<HomeViewModel*>(object);
        }
        return out;
    }

    // These are declared before host because it is initialised from them, and members are built in
    // declaration order.
    QTemporaryDir data, devices;
    NoTray tray;
    NoChooser chooser;
    NativeFileDialogs dialogs;
    BundleTable bundle{interfaceBundle()};
    HostContext host{*qApp, tray, chooser, dialogs, data.path(), bundle};
    AppWiring* wiring = nullptr;
    std::vector<std::unique_ptr<QObject>> scopes;
};

TEST_F(PageTable, EveryAddressAnsweredWithTheHomePageGetsItsObjects) {
    const struct {
        const char* address;
        const char* assetBase;
    } cases[] = {
        {"orvik://app/", "."},
        {"orvik://app/index.html", "."},
        {"orvik://app/no-such-page", "."}, // answered with the home page's HTML
        {"orvik://app/no/such/page/", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const Load page = load(QString::fromLatin1(c.address));
        EXPECT_EQ(page.names, (QStringList{"language", "home"}));
        ASSERT_TRUE(page.home);
        EXPECT_EQ(page.home->state().value("assetBase").toString(), QString::fromLatin1(c.assetBase));
    }
}

TEST_F(PageTable, TheDetailAddressGetsTheFrameAndTheSidebar) {
    // The three spellings, with a slash, without one and with the file name, must resolve to the
    // same page; an empty product name changes nothing.
    for (const char* address : {"orvik://app/detail/?productName=Orvik",
                                "orvik://app/detail?productName=", "orvik://app/detail.html"}) {
        SCOPED_TRACE(address);
        // The frame and the sidebar first, then the tabs' objects.
        const QStringList names = load(QString::fromLatin1(address)).names;
        // The first three names are compared in order, the tab names just for presence.
        EXPECT_EQ(names.mid(0, 3), (QStringList{"language", "detail", "profiles"}));
        for (const char* tab : {"buttons", "macros", "dpi", "performance", "others"})
            EXPECT_TRUE(names.contains(QLatin1String(tab))) << tab;
    }
}

TEST_F(PageTable, APageWithoutAnEntryGetsOnlyTheObjectsEveryPageHas) {
    // Without this entry the address would be answered with the home page, as no-such-page is
    // above, and the test would prove nothing about pages that have no entry.
    ASSERT_TRUE(bundle.contains(QStringLiteral("404.html")));
    EXPECT_EQ(load(QStringLiteral("orvik://app/404.html")).names, QStringList{"language"});
}

} // namespace
} // namespace orvik
