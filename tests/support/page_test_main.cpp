// GoogleTest entry point for tests of pages and windows: the web engine prepared for tests, the
// bundle's scheme registered and the renderer chosen as the program does.

#include "page_harness.h"

#include "host/bundle_scheme_handler.h"
#include "host/render_backend.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    orvik::test::prepareWebEngine();
    orvik::registerBundleScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    orvik::applyRenderBackend(orvik::probeRenderBackend());
    orvik::test::installFailureScreenshots();
    return RUN_ALL_TESTS();
}
