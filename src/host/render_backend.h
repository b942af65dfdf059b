#pragma once

#include <QString>

namespace orvik {

struct RenderBackend {
    bool software = false;
    QString reason; // the renderer found, or why there is none
};

// Looks for hardware OpenGL; needs the application object. Where there is none, Mesa's software
// OpenGL would cost several cores for the web view, so Qt's software scene backend is used instead.
RenderBackend probeRenderBackend();

// Applies the choice; call before the web engine starts.
void applyRenderBackend(const RenderBackend& backend);

} // namespace orvik
