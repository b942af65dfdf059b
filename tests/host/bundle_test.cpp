/*
 * Checks how a request path is turned into a file of a built-in web bundle and what is served for
 * it. The path rules are tried first against a fixed set of names, without a bundle. The table
 * tests then use a small test bundle to check that the same rules choose the served path, the
 * content type and the decompressed body. The last tests open the real interface bundle for its
 * pages, artwork and preload links. A path that matches nothing gets index.html, so a wrong
 * resolution shows up as the home page and not as an error.
 */
#include "host/bundle.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace orvik {
namespace {

// The keys a lookup can hit, without a leading slash. detail exists as .html and .txt to show
// which one a bare name gets, guide only as a directory page, and index.html must stay because
// unmatched paths fall back to it.
const QSet<QString> names = {
    "index.html",         "detail.html", "detail.txt",       "404.html", "svgs/arrow.svg",
    "static/css/app.css", "dark_bg.png", "guide/index.html", "a/b",      "ä b.txt",
};

QString resolve(const QByteArray& path) {
    return resolveBundlePath(path, [](const QString& p) { return names.contains(p); });
}

// One slash is dropped at each end, the rest is decoded and looked up as it stands, then as a page
// name. "/guide/" becomes "guide", which is no key itself, and ends at guide/index.html.
// "/detail//" still has a slash left, matches nothing and falls back to index.html.
TEST(BundleRules, RequestPathsResolve) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/detail", "detail.html"},
        {"/detail/", "detail.html"},
        {"/detail.html", "detail.html"},
        {"/detail.txt", "detail.txt"},
        {"/404", "404.html"},
        {"/guide", "guide/index.html"},
        {"/guide/", "guide/index.html"},
        {"/svgs/arrow.svg", "svgs/arrow.svg"},
        {"/svgs/none.svg", "index.html"},
        {"/static/css/app.css", "static/css/app.css"},
        {"/%64etail", "detail.html"},     // escapes are decoded
        {"/%C3%A4%20b.txt", "ä b.txt"},   // UTF-8 and spaces
        {"/a%2Fb", "a/b"},                // an encoded slash only names a key
        {"/dark_bg.png/", "dark_bg.png"}, // one trailing slash goes
        {"/detail//", "index.html"},      // only one
        {"//detail", "index.html"},       // only one leading slash goes
        {"/DETAIL", "index.html"},        // case matters
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.path), QString::fromUtf8(c.expected)) << "path " << c.path;
}

TEST(BundleRules, BadPathsNeverLeaveTheTable) {
    const QByteArray longPath = "/" + QByteArray(10 * 1024, 'a');
    // 10240 / 3 gives 3413 percent signs, each replaced by the three bytes %2F. With the leading
    // slash that is 10240 bytes, which decode to a long run of slashes.
    const QByteArray longEscapes = "/" + QByteArray(10 * 1024 / 3, '%').replace("%", "%2F");
    // The NULs are written as %00 escapes. A real NUL in a literal would end the QByteArray built
    // from it, and the rest of the path would never be tried.
    const QByteArray cases[] = {
        "/../../etc/passwd",
        "/..",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/..%2F..%2Fetc%2Fpasswd",
        "/detail%00.html",
        "/%00",
        "/index.html%00",
        "/%",
        "/%zz",
        "/%C3",
        "/%%%",
        "/%FF%FE",
        "/\\..\\windows",
        longPath,
        longEscapes,
        "/detail?x=1",
        "/\x01\x02",
    };
    for (const QByteArray& path : cases) {
        const QString r = resolve(path);
        // Asks only that the result is a key of the table, whichever one it is. The messages are
        // cut to 40 characters because two of the paths are about 10 KiB long.
        EXPECT_TRUE(names.contains(r)) << path.left(40).toStdString() << " -> " << r.left(40).toStdString();
    }
    // A NUL inside a name is part of the key, so it never matches a real file.
    EXPECT_EQ(resolve("/detail%00.html"), "index.html");
    // The line above is the one that tells a kept NUL from a cut one: cut there, the name would be
    // "detail" and resolve to detail.html.
    EXPECT_EQ(resolve("/index.html%00"), "index.html");
}

TEST(BundleRules, ContentTypesByExtension) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"index.html", "text/html"},
        {"kit/bridge.js", "text/javascript"},
        {"static/css/app.css", "text/css"},
        {"svgs/a.svg", "image/svg+xml"},
        {"products/mouse_075.png", "image/png"},
        {"favicon.ico", "image/x-icon"},
        {"detail.txt", "text/plain"},
        {"blob", "application/octet-stream"},
    };
    // Only the start is compared, so a parameter such as a charset may follow the type. A name
    // without an extension gets the general binary type.
    for (const auto& c : cases)
        EXPECT_TRUE(contentTypeFor(c.path).startsWith(c.type))
            << c.path << " " << contentTypeFor(c.path).constData();
}

class TestTable : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so an entry added to the table in one test is
    // not seen by the others.
    BundleTable table{testBundle()};
};

TEST_F(TestTable, AnswersMatchTheRules) {
    const struct {
        const char* path;
        const char* served;
        const char* typePrefix;
    } cases[] = {
        {"/", "index.html", "text/html"},
        {"/detail", "detail.html", "text/html"},
        {"/detail/", "detail.html", "text/html"},
        {"/detail.txt", "detail.txt", "text/plain"},
        {"/svgs/none.svg", "index.html", "text/html"},
        {"/svgs/icon.svg", "svgs/icon.svg", "image/svg+xml"},
        {"/with%20space/%C3%A4.txt", "with space/ä.txt", "text/plain"},
    };
    for (const auto& c : cases) {
        const auto a = table.answer(c.path);
        EXPECT_EQ(a.path, QString::fromUtf8(c.served)) << c.path;
        EXPECT_TRUE(a.contentType.startsWith(c.typePrefix)) << c.path;
        // read() takes an exact key while answer() takes a request path, so this ties the served
        // body to the file the rules should have chosen.
        EXPECT_EQ(a.body, table.read(QString::fromUtf8(c.served)).value()) << c.path;
        // Two empty bodies would also compare equal above.
        EXPECT_FALSE(a.body.isEmpty()) << c.path;
    }
}

TEST_F(TestTable, BodiesDecompressToTheSourceFiles) {
    const auto html = table.read("index.html");
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->startsWith("<!doctype html>"));
    EXPECT_TRUE(html->contains("Driver-Orvik"));
    EXPECT_EQ(table.read("detail.txt").value(), "detail page data\n");
    // read() has no fallback: a missing key gives no value, where answer() would serve index.html.
    EXPECT_FALSE(table.read("missing.html"));
}

TEST_F(TestTable, IdenticalFilesShareOneBody) {
    const bundle_data::Body* first = nullptr;
    const bundle_data::Body* second = nullptr;
    // Goes through the raw entries because the table hands out only contents. Sharing means that
    // both paths point to the same Body, not merely to equal bytes.
    for (const auto& e : testBundle().entries) {
        if (e.path == "dark_bg.png")
            first = e.body;
        if (e.path == "static/media/dark_bg.png")
            second = e.body;
    }
    // If neither path were in the bundle, both pointers would be null and the comparison below
    // would pass.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(table.answer("/dark_bg.png").body, table.answer("/static/media/dark_bg.png").body);
}

TEST_F(TestTable, PlainEntriesAndRawResources) {
    // Shows that the name is free first, so the answer below can only come from addPlain().
    EXPECT_FALSE(table.contains("kit/qwebchannel.js"));
    table.addPlain("kit/qwebchannel.js", "// channel");
    EXPECT_EQ(table.answer("/kit/qwebchannel.js").body, "// channel");
    EXPECT_TRUE(table.raw("logo").value().startsWith("<svg"));
    EXPECT_FALSE(table.raw("nothing"));
}

TEST(InterfaceBundle, HasTheHomePageAndArtwork) {
    BundleTable table(interfaceBundle());
    EXPECT_TRUE(table.read("index.html"));
    const struct {
        const char* path;
        QSize size;
    } images[] = {
        {"favicon.ico", {128, 128}},
        {"logo.png", {210, 40}},
        {"products/mouse_075.png", {356, 645}},
        {"products/mouse.png", {259, 480}},
        {"dark_bg.png", {1280, 780}},
    };
    for (const auto& image : images) {
        const auto png = table.read(image.path);
        ASSERT_TRUE(png) << image.path;
        // The format is given explicitly, so each of these files must hold PNG data, favicon.ico
        // included. A body that does not decode has an empty size and fails here.
        EXPECT_EQ(QImage::fromData(*png, "PNG").size(), image.size) << image.path;
    }
    // Two missing files would compare equal as well, but the loop above has already required
    // dark_bg.png.
    EXPECT_EQ(table.read("kit/media/dark_bg.png"), table.read("dark_bg.png"));
    for (const char* icon : {"arrow-left", "arrow_down", "arrow_down_fill", "arrow_up", "arrow_up_fill",
                             "battery_5", "battery_25", "battery_50", "battery_75", "battery_100",
                             "battery_charge", "icon_error", "mode_usb", "mode_dongle"}) {
        const auto svg = table.read(QStringLiteral("svgs/%1.svg").arg(QLatin1String(icon)));
        ASSERT_TRUE(svg) << icon;
        EXPECT_TRUE(svg->startsWith("<svg ")) << icon;
    }
    EXPECT_TRUE(table.raw("trayLogo"));
}

// A page names every module of its import graph in preload links, so the engine asks for all of
// them at once instead of one level of imports after another.
TEST(InterfaceBundle, PagesPreloadTheirWholeModuleGraph) {
    BundleTable table(interfaceBundle());
    const QRegularExpression entry(QStringLiteral(R"re(<script type="module" src="/([^"]+)")re"));
    const QRegularExpression preload(QStringLiteral(R"re(<link rel="modulepreload" href="/([^"]+)")re"));
    // Import statements, at a line's start or after a semicolon (the pinned lit-html is minified).
    const QRegularExpression import(
        QStringLiteral(R"re((?:^|;)\s*(?:import|export)\s*(?:[\w*{}\s,$]+?\s*from\s*)?["']([^"']+)["'])re"),
        QRegularExpression::MultilineOption);
    for (const QString& pageName : {QStringLiteral("index.html"), QStringLiteral("detail.html")}) {
        const auto html = table.read(pageName);
        ASSERT_TRUE(html) << pageName.toStdString();
        const QString text = QString::fromUtf8(*html);
        QSet<QString> preloaded;
        for (const auto& m : preload.globalMatch(text))
            preloaded.insert(m.captured(1));
        QSet<QString> graph;
        QStringList todo;
        for (const auto& m : entry.globalMatch(text))
            todo << m.captured(1);
        ASSERT_FALSE(todo.isEmpty()) << pageName.toStdString();
        while (!todo.isEmpty()) {
            const QString path = todo.takeLast();
            // Modules may share imports or import each other in a circle. Skipping those already
            // seen is what ends the walk.
            if (graph.contains(path))
                continue;
            graph.insert(path);
            const auto source = table.read(path);
            // An import that names no file of the bundle stops the test here, since read() does
            // not fall back.
            ASSERT_TRUE(source) << path.toStdString();
            // Imports are relative to the module that holds them. From kit/bridge.js, "./a.js"
            // resolves to /kit/a.js, and mid(1) drops the slash to give the table's key.
            const QUrl base(QStringLiteral("orvik:/") + path);
            for (const auto& m : import.globalMatch(QString::fromUtf8(*source)))
                todo << base.resolved(QUrl(m.captured(1))).path().mid(1);
        }
        // The entry module is part of the graph too, so it needs a preload link of its own.
        const QSet<QString> missing = graph - preloaded;
        // The opposite direction catches links left behind after an import is removed, which would
        // load a module the page does not use.
        const QSet<QString> extra = preloaded - graph;
        EXPECT_TRUE(missing.isEmpty())
            << pageName.toStdString() << " lacks preload links for: "
            << QStringList(missing.begin(), missing.end()).join(", ").toStdString();
        EXPECT_TRUE(extra.isEmpty()) << pageName.toStdString() << " preloads modules it never imports: "
                                     << QStringList(extra.begin(), extra.end()).join(", ").toStdString();
    }
}

} // namespace
} // namespace orvik
