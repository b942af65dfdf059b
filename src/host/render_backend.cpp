#include "host/render_backend.h"

#include "host/host_log.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace orvik {

std::optional<RenderBackend> renderBackendWithoutProbe() {
    // DRM render and card nodes, or the proprietary NVIDIA driver's own control node.
    const QStringList nodes =
        QDir(QStringLiteral("/dev/dri"))
            .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System);
    if (nodes.isEmpty() && !QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
        return RenderBackend{true, QStringLiteral("no GPU device node")};
    return std::nullopt;
}

RenderBackend probeRenderBackend() {
    QOpenGLContext context;
    if (!context.create())
        return {true,
                QStringLiteral("no OpenGL context on platform %1").arg(QGuiApplication::platformName())};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return {true, QStringLiteral("OpenGL context cannot be made current")};
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString name = renderer ? QString::fromLatin1(renderer) : QString();
    context.doneCurrent();
    static const char* const softwareRenderers[] = {"llvmpipe", "softpipe", "swrast", "SwiftShader",
                                                    "Software Rasterizer"};
    for (const char* s : softwareRenderers) {
        if (name.contains(QLatin1String(s), Qt::CaseInsensitive))
            return {true, QStringLiteral("software OpenGL renderer \"%1\"").arg(name)};
    }
    if (name.isEmpty())
        return {true, QStringLiteral("OpenGL renderer unknown")};
    return {false, QStringLiteral("OpenGL renderer \"%1\"").arg(name)};
}

void logRenderBackend(const RenderBackend& backend) {
    if (backend.software)
        qCInfo(lcHost) << "render backend: software scene graph (" << backend.reason << ")";
    else
        qCInfo(lcHost) << "render backend: default (" << backend.reason << ")";
}

void applyRenderBackend(const RenderBackend& backend) {
    if (!backend.software)
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The web engine reads its own flags when it starts; keep GPU rasterisation off with it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-gpu", "--disable-gpu-compositing"}) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void applyEngineAllocatorSettings() {
    // glibc raises its mmap threshold to the size of each large block freed, so after the first
    // canvas frame the renderer's pixel buffers come from the heap, and freeing one in its middle
    // returns nothing to the system: the renderer kept about 15 MB of freed frames. A fixed
    // threshold keeps each large block a mapping of its own, unmapped when freed.
    if (!qEnvironmentVariableIsSet("GLIBC_TUNABLES"))
        qputenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072");
}

} // namespace orvik
