#pragma once

// What the GL benchmarks share: an application on the display the caller chose, and a pixel of the frame
// just drawn. Header only.
#include "bench/common/BenchApplication.h"

#include <qopengl.h>

#include <array>
#include <cstdlib>

// The offscreen platform has no drawn GL frame: a platform the caller set (xvfb-run with xcb) is kept.
inline void glBenchApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    if (!QApplication::instance() && !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        new QApplication(argc, argv);
    benchApplication();
}

using GlPixel = std::array<unsigned char, 4>;

// The pixel at (x, y) from the bottom left of the framebuffer bound now.
inline GlPixel glFramePixel(int x, int y)
{
    GlPixel pixel {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}
