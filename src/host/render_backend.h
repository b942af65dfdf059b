#pragma once

#include <QString>

#include <optional>

namespace orvik {

struct RenderBackend {
    bool software = false;
    QString reason; // the renderer found, or why there is none
};

// Decides without loading OpenGL where the machine leaves no choice: with no GPU device node there
// is no hardware OpenGL. Call before the application object; nullopt: probeRenderBackend() decides.
std::optional<RenderBackend> renderBackendWithoutProbe();

// Looks for hardware OpenGL; needs the application object. Where there is none, Mesa's software
// OpenGL would cost several cores for the web view, so Qt's software scene backend is used instead.
RenderBackend probeRenderBackend();

// Applies the choice; call before the web engine starts (a software choice may come before the
// application object too).
void applyRenderBackend(const RenderBackend& backend);

// The choice's log line.
void logRenderBackend(const RenderBackend& backend);

// Allocator settings for the web engine's processes, which inherit them from the environment;
// call before the engine starts. Settings of the user's own (GLIBC_TUNABLES) are left alone.
void applyEngineAllocatorSettings();

} // namespace orvik
