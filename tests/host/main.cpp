/*
 * Runs the host tests under one offscreen Qt application, with the environment, URL scheme and
 * attribute set before it is constructed, since later changes come too late.
 */
#include "host/bundle_scheme_handler.h"
#include "host/render_backend.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    orvik::registerBundleScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    orvik::applyRenderBackend(orvik::probeRenderBackend());
    return RUN_ALL_TESTS();
}
