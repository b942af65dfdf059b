// The home page's scripts against the real bridge: a web view offscreen, the page files served
// from the source tree, real view models over a fake platform.

#include "fake_hid_platform.h"
#include "ui_bundle_files.h"

#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "transport/hid_registry.h"
#include "ui/home/home_view_model.h"
#include "ui/kit/language_view.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>

using namespace orvik;
using orvik::test::FakeHidPlatform;
using orvik::test::fakeMouse;

namespace {

constexpr char kScheme[] = "orvik-ui-test";

// Answers the page's requests under the test scheme from a fixed table of names and file paths. A
// name that is not in the table falls back to index.html, as a server for a single-page site does.
class SourceFiles : public QWebEngineUrlSchemeHandler {
public:
    SourceFiles() {
        for (const char* entry : kUiBundleFiles) {
            const QString text = QString::fromUtf8(entry);
            // An entry is NAME=PATH, split at the first '=': "a.js=/src/a.js" makes "a.js" the key
            // and "/src/a.js" the file to open.
            const qsizetype eq = text.indexOf('=');
            m_files[text.left(eq)] = text.mid(eq + 1);
        }
        // This script comes from Qt's own resources, not from the table, but the pages ask for it
        // like any other kit file.
        m_files[QStringLiteral("kit/qwebchannel.js")] = QStringLiteral(":/qtwebchannel/qwebchannel.js");
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        QString path = job->requestUrl().path();
        // "/detail/" becomes "detail", which is then tried as detail, detail.html,
        // detail/index.html and last index.html. "/" becomes empty and ends at index.html.
        if (path.endsWith('/')) path.chop(1);
        path = path.mid(1);
        for (const QString& candidate : {path, path + ".html", path + "/index.html", QStringLiteral("index.html")}) {
            auto it = m_files.find(candidate);
            if (it == m_files.end()) continue;
            QFile file(it->second);
            // A listed file that does not open fails the request instead of falling back to
            // index.html, so a broken path shows up as a missing file.
            if (!file.open(QIODevice::ReadOnly)) break;
            // The reply is read after this method returns, so the buffer belongs to the job and
            // lives as long as it does.
            auto* body = new QBuffer(job);
            body->setData(file.readAll());
            job->reply(contentType(candidate), body);
            return;
        }
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }

private:
    static QByteArray contentType(const QString& path) {
        if (path.endsWith(".html")) return "text/html";
        if (path.endsWith(".js")) return "text/javascript";
        if (path.endsWith(".css")) return "text/css";
        if (path.endsWith(".png")) return "image/png";
        return "application/octet-stream";
    }
    std::map<QString, QString> m_files;
};

// Runs a nested event loop so that the page and the bridge keep working while the test waits. The
// condition is tested at once, then every 10 ms, and once more at the end, so the result tells
// what holds on return, even after a timeout.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    if (pred()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    poll.start(10);
    // The loop is the timer's context object: if the condition ends the wait early, the pending
    // quit dies with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return pred();
}

// Makes the asynchronous script call synchronous by waiting for its callback. If no answer comes
// in time the result is an invalid QVariant, which turns into an empty string or false in the
// checks.
QVariant evaluate(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitUntil([&] { return done; });
    return result;
}

// Waits until the script's value equals `expected`; gives the last value seen.
QVariant waitForValue(QWebEnginePage& page, const QString& script, const QVariant& expected, int timeoutMs = 10000) {
    QVariant last;
    // The assignment inside the comparison keeps the latest value, so a failed check can print
    // what the page really held.
    waitUntil([&] { return (last = evaluate(page, script)) == expected; }, timeoutMs);
    return last;
}

QString screenshotDir() {
    const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// Members are destroyed in reverse order, so their order here matters: the view models in
// homeScope go before the channel and the services they were given, the page before its profile,
// and the profile before the scheme handler it does not own.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        language.start();
        platform.present = {fakeMouse(QStringLiteral("Orvik Pro Ш"))};
        profile.installUrlSchemeHandler(kScheme, &files);
        view.setPage(&page);
        view.resize(1550, 810);
        view.show();
        // Parent of both view models; resetting it deletes them together.
        homeScope = std::make_unique<QObject>();
        auto* home = new HomeViewModel(platform, registry, monitor, language, homeScope.get());
        auto* languageView = new LanguageView(language, homeScope.get());
        // Both objects are registered before the page gets the channel and before any load, so the
        // scripts find them when they connect.
        channel.registerObject(HomeViewModel::kObjectName, home);
        channel.registerObject(LanguageView::kObjectName, languageView);
        page.setWebChannel(&channel);
        homeModel = home;
    }

    void TearDown() override {
        // The channel and the view are destroyed before the page, so the page is detached from
        // both first.
        page.setWebChannel(nullptr);
        view.setPage(nullptr);
    }

    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    FakeHidPlatform platform;
    HidRegistry registry{&platform};
    HidMonitor monitor{&platform};
    SourceFiles files;
    QWebEngineProfile profile;
    QWebEnginePage page{&profile};
    QWebEngineView view;
    QWebChannel channel;
    std::unique_ptr<QObject> homeScope;
    HomeViewModel* homeModel = nullptr;
};

TEST_F(HomePageTest, ShowsTheCardsSwitchesLanguageAndOpensTheDevice) {
    // The spy is in place before the load, so a signal sent early is still counted.
    QSignalSpy firstCard(homeModel, &HomeViewModel::firstCardDrawn);
    page.load(QUrl(QStringLiteral("%1://ui/").arg(kScheme)));

    // Joining the names also checks the number of cards: a second one would give "A|B" and fail
    // the comparison.
    const QString cardNames = "[...document.querySelectorAll('.device-card-name')].map(e => e.textContent).join('|')";
    ASSERT_EQ(waitForValue(page, cardNames, QStringLiteral("Orvik Pro Ш")).toString(), "Orvik Pro Ш");
    EXPECT_EQ(evaluate(page, "document.title").toString(), "Driver-Orvik");
    EXPECT_EQ(evaluate(page, "document.documentElement.dataset.theme").toString(), "dark");
    EXPECT_EQ(waitForValue(page, "document.getElementById('status-line').textContent", "Found 1 devices").toString(),
              "Found 1 devices");
    EXPECT_EQ(evaluate(page, "document.querySelector('.kit-button-label').textContent").toString(), "Add new device");
    EXPECT_EQ(evaluate(page, "document.querySelector('.kit-menu-label').textContent").toString(), "English");
    EXPECT_EQ(evaluate(page, "document.getElementById('background').width > 0").toBool(), true);
    EXPECT_TRUE(waitUntil([&] { return firstCard.count() == 1; }));
    // The condition is never true, so this just runs the event loop for 500 ms.
    waitUntil([] { return false; }, 500); // a few background frames for the picture
    view.grab().save(screenshotDir() + "/home-en.png");

    // The language menu, as the user opens and picks it.
    evaluate(page, "document.querySelector('.kit-menu-button').click()");
    evaluate(page, "document.querySelector('.kit-menu-item[data-value=\"vi_VN\"]').click()");
    EXPECT_EQ(waitForValue(page, "document.querySelector('.kit-button-label').textContent", "Thêm thiết bị mới")
                  .toString(),
              "Thêm thiết bị mới");
    EXPECT_EQ(evaluate(page, "document.querySelector('.kit-menu-label').textContent").toString(), "Tiếng Việt");
    EXPECT_EQ(evaluate(page, "document.documentElement.lang").toString(), "vi");
    EXPECT_EQ(evaluate(page, "document.querySelector('.kit-menu-list') === null").toBool(), true)
        << "a new language rebuilds the menu closed";
    // The DOM may be ahead of the last frame the view received.
    evaluate(page, "window.__painted = false; requestAnimationFrame(() => requestAnimationFrame(() => "
                   "{ window.__painted = true; })); true");
    // The second of two nested frame callbacks runs after the first one's frame, so the new texts
    // have been drawn by then. The result is not checked: a timeout affects just the picture.
    waitUntil([&] { return evaluate(page, "window.__painted === true").toBool(); }, 2000);
    view.grab().save(screenshotDir() + "/home-vi.png");

    QSignalSpy navigate(homeModel, &HomeViewModel::navigate);
    evaluate(page, "document.querySelector('.device-card').click()");
    ASSERT_TRUE(waitUntil([&] { return navigate.count() == 1; }));
    // The name is percent-encoded as UTF-8: the space becomes %20 and Ш (U+0428) becomes %D0%A8.
    const QString expected = QStringLiteral("/detail/?productName=Orvik%20Pro%20%D0%A8");
    ASSERT_TRUE(waitUntil([&] { return page.url().toString(QUrl::FullyEncoded).endsWith(expected); }))
        << page.url().toString().toStdString();
    // Deletes both view models, so homeModel must not be used after this line.
    homeScope.reset();
}

} // namespace
