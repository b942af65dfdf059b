/*
 * Tests the tray icon, its quit menu and the logo behind it, without a desktop tray. Language
 * codes are mapped to a quit text, and setting a language replaces the whole menu, so the tests
 * fetch the menu anew after a change. Clicks are simulated by emitting the icon's signal. The
 * forwarder is tested for keeping a language sent before the tray is attached. The logo tests
 * redirect stderr around the decoding to check which warnings appear.
 */
#include "host/bundle.h"
#include "host/tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace orvik {
namespace {

// Codes match exactly, including case and separator: en_US gives Quit, while en-US and EN_us fall
// back to 退出. The forms do not generalise: zh-Hant is known but zh_Hant is not, and nb_NO is known
// but nb is not.
TEST(TrayQuitText, ExactCodesOnly) {
    const struct {
        const char* lang;
        const char* text;
    } cases[] = {
        {"en", "Quit"},         {"en_US", "Quit"},   {"EN_us", "退出"},    {"en-US", "退出"},
        {"en_GB", "退出"},      {"fr", "Quitter"},   {"fr_FR", "Quitter"}, {"fr_CA", "Quitter"},
        {"fr_BE", "Quitter"},   {"de", "Beenden"},   {"de_DE", "Beenden"}, {"es", "Salir"},
        {"es_ES", "Salir"},     {"es_MX", "Salir"},  {"pt", "Sair"},       {"pt_PT", "Sair"},
        {"pt_BR", "Sair"},      {"it", "Esci"},      {"it_IT", "Esci"},    {"nl", "Afsluiten"},
        {"nl_NL", "Afsluiten"}, {"sv", "Avsluta"},   {"sv_SE", "Avsluta"}, {"da", "Afslut"},
        {"da_DK", "Afslut"},    {"no", "Avslutt"},   {"nb_NO", "Avslutt"}, {"nn_NO", "Avslutt"},
        {"nb", "退出"},         {"fi", "Lopeta"},    {"fi_FI", "Lopeta"},  {"pl", "Zakończ"},
        {"pl_PL", "Zakończ"},   {"cs", "Ukončit"},   {"cs_CZ", "Ukončit"}, {"el", "Έξοδος"},
        {"el_GR", "Έξοδος"},    {"ru", "Выйти"},     {"ru_RU", "Выйти"},   {"ja", "終了"},
        {"ja_JP", "終了"},      {"ko", "종료"},      {"ko_KR", "종료"},    {"vi", "Thoát"},
        {"vi_VN", "Thoát"},     {"vi-VN", "退出"},   {"zh", "退出"},       {"zh_CN", "退出"},
        {"zh-Hans", "退出"},    {"zh_TW", "離開"},   {"zh_HK", "離開"},    {"zh-Hant", "離開"},
        {"zh-TW", "退出"},      {"zh_Hant", "退出"}, {"zh-HK", "退出"},    {"", "退出"},
        {" en", "退出"},        {"en ", "退出"},     {"klingon", "退出"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quitTextFor(QString::fromUtf8(c.lang)), QString::fromUtf8(c.text))
            << "lang '" << c.lang << "'";
}

class TrayTest : public testing::Test {
protected:
    QWidget window;
    Tray tray{window, BundleTable(interfaceBundle()).raw("trayLogo").value_or(QByteArray())};

    QStringList menuTexts() const {
        QStringList texts;
        for (QAction* a : tray.menu()->actions())
            texts << a->text();
        return texts;
    }
};

TEST_F(TrayTest, StartsWithOneChineseQuitItem) {
    EXPECT_EQ(tray.icon().toolTip(), "Driver-Orvik");
    EXPECT_FALSE(tray.icon().icon().isNull());
    ASSERT_EQ(tray.icon().contextMenu(), tray.menu());
    ASSERT_EQ(tray.menu()->actions().size(), 1);
    QAction* quit = tray.menu()->actions().first();
    EXPECT_EQ(quit->objectName(), "quit");
    EXPECT_EQ(quit->text(), "退出");
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_TRUE(quit->shortcut().isEmpty());
}

TEST_F(TrayTest, LanguageReplacesTheWholeMenuAndItStillQuits) {
    for (const char* lang : {"en_US", "vi_VN", "en_US"}) {
        // The old menu may be deleted by the update, so the pointer is compared but not
        // dereferenced.
        const QMenu* before = tray.menu();
        tray.update_tray_language(QString::fromLatin1(lang));
        EXPECT_NE(tray.menu(), before);
        EXPECT_EQ(tray.icon().contextMenu(), tray.menu());
    }
    EXPECT_EQ(menuTexts(), QStringList{"Quit"});
    tray.update_tray_language("vi_VN");
    EXPECT_EQ(menuTexts(), QStringList{"Thoát"});

    QSignalSpy quit(&tray, &Tray::quitRequested);
    // Triggered on the replacement menu, to show that a rebuilt item is connected again.
    tray.menu()->actions().first()->trigger();
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(TrayTest, LeftClickShowsAndFocusesOtherClicksDoNothing) {
    ASSERT_TRUE(window.isHidden());
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
        Q_EMIT tray.icon().activated(reason);
    EXPECT_TRUE(window.isHidden());
    Q_EMIT tray.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    // A second click must leave the window visible: the click shows, it does not toggle.
    Q_EMIT tray.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
}

TEST(TrayLanguageForwarder, TheLanguageSentBeforeTheTrayExistsReachesItWhenItAttaches) {
    QWidget window;
    {
        TrayLanguageForwarder forwarder;
        Tray tray(window, {});
        forwarder.setTarget(&tray); // nothing sent yet: the tray keeps its own text
        EXPECT_EQ(tray.menu()->actions().first()->text(), "退出");
    }
    TrayLanguageForwarder forwarder;
    forwarder.update_tray_language("en_US"); // the interface's start, before the tray
    // Two languages are sent before there is a target; the later one must win on attaching.
    forwarder.update_tray_language("vi_VN");
    Tray tray(window, {});
    forwarder.setTarget(&tray);
    EXPECT_EQ(tray.menu()->actions().first()->text(), "Thoát");
    forwarder.update_tray_language("en_US");
    EXPECT_EQ(tray.menu()->actions().first()->text(), "Quit");
}

// Captures what is written to stderr while fn runs.
std::string captureStderr(const std::function<void()>& fn) {
    // Text buffered earlier must go to the real stderr, not into the capture.
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    // Swapping descriptor 2 itself also catches output that bypasses the stderr stream; the saved
    // copy is what restores it.
    const int saved = ::dup(2);
    ::dup2(::fileno(tmp), 2);
    fn();
    // Flushed before the descriptor is restored, or late text would land outside the capture.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Writing moved the shared file position to the end, so reading has to start over.
    std::rewind(tmp);
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, tmp))
        out.append(buf, n);
    std::fclose(tmp);
    return out;
}

TEST(TrayLogo, EmbeddedLogoIs128x129RgbWithoutAlpha) {
    const auto png = BundleTable(interfaceBundle()).raw("trayLogo");
    ASSERT_TRUE(png);
    std::optional<QImage> image;
    EXPECT_EQ(captureStderr([&] { image = decodeTrayLogo(*png); }), "");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(128, 129));
    EXPECT_FALSE(image->hasAlphaChannel());
    // PNG colour type 2 (RGB), bit depth 8: bytes 24 and 25 of the IHDR chunk.
    EXPECT_EQ(png->at(24), 8);
    // Offsets count from the start of the data: 8 signature bytes, then 4 each for chunk length,
    // type, width and height, put the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(png->at(25), 2);
}

TEST(TrayLogo, DamagedLogoWarnsOnceAndTheTrayHasNoImage) {
    // The first 60 bytes keep the signature (8) and the IHDR chunk (25) but cut the data after
    // them, so the header is readable and the image is not.
    const QByteArray damaged = BundleTable(interfaceBundle()).raw("trayLogo").value_or(QByteArray()).left(60);
    QWidget window;
    std::unique_ptr<Tray> tray;
    const std::string err = captureStderr([&] { tray = std::make_unique<Tray>(window, damaged); });
    // Qt's PNG reader may add its own lines; ours appears exactly once, whole.
    const std::string line = "⚠️ 无法加载图标 icons/favicon.png\n";
    const auto at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_TRUE(at == 0 || err[at - 1] == '\n');
    EXPECT_EQ(err.find(line, at + 1), std::string::npos);
    EXPECT_TRUE(tray->icon().icon().isNull());
    EXPECT_EQ(tray->menu()->actions().size(), 1);
}

} // namespace
} // namespace orvik
