// The web engine's floor for the start-up benchmark: the program's window size, render backend
// choice and kind of profile, showing one line of text and nothing else. What driver-orvik costs
// above this is ours; below it only the engine's own settings can go.
//
//     build/default/bench/startup/orvik-bare-page

#include "host/render_backend.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <optional>

#include <unistd.h>

int main(int argc, char** argv) {
    const std::optional<orvik::RenderBackend> known = orvik::renderBackendWithoutProbe();
    const bool software = known && known->software;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, !software);
    if (software) {
        orvik::applyRenderBackend(*known);
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!software)
        orvik::applyRenderBackend(orvik::probeRenderBackend());

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QWebEngineProfile profile(QStringLiteral("main"));
    profile.setPersistentStoragePath(QDir(base).filePath(QStringLiteral("orvik-bare-page/webengine")));
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(1550, 810);
    page->setHtml(QStringLiteral("<!DOCTYPE html><html><body style=\"background:#000428;color:#fff\">"
                                 "Driver-Orvik</body></html>"));
    view.show();
    const int status = QApplication::exec();
    view.setPage(nullptr);
    delete page;
    return status;
}
