#pragma once

// What the GL benchmarks share: a pixel of the frame just drawn and the view's camera. Header only. Their
// application keeps the platform the caller chose (xvfb-run with xcb): offscreen has no drawn GL frame.
#include "bench/common/BenchApplication.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <qopengl.h>

#include <array>
#include <cstdlib>

using GlPixel = std::array<unsigned char, 4>;

// The pixel at (x, y) from the bottom left of the framebuffer bound now.
inline GlPixel glFramePixel(int x, int y)
{
    GlPixel pixel {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// The view's camera for a peer's drawing: the same points land on the same pixels.
inline void glLoadViewMatrices(const HvlGLWidget& view)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double n = view.zNear;
    if (view.orthographic) {
        const double d = view.view.getPivot().y;
        glOrtho(d * view.tanLeft, d * view.tanRight, d * view.tanBottom, d * view.tanTop, n, view.zFar);
    } else {
        glFrustum(n * view.tanLeft, n * view.tanRight, n * view.tanBottom, n * view.tanTop, n, view.zFar);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(-90.0, 1.0, 0.0, 0.0);
    const Eigen::Matrix4d inverse = view.view.getInverseMatrix();
    glMultMatrixd(inverse.data());
}

// The view's fixed state for a peer's frame (the painter of the view's own frame leaves others behind),
// cleared, ready to draw into.
inline void glBeginPeerFrame(const HvlGLWidget& view)
{
    glViewport(0, 0, view.width(), view.height());
    glLoadViewMatrices(view);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
