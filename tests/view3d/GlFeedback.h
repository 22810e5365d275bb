#pragma once

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <qopengl.h>

#include <array>
#include <vector>

// One vertex as GL feedback hands it back: its model position and its texture coordinate (s, t).
struct FeedbackVertex
{
    Eigen::Vector3d position;
    Eigen::Vector2d texCoord;
};

// What a display list draws, in drawing order: points, line segments and polygons (filled ones; outlines
// drawn in line mode come back as segments).
struct Feedback
{
    std::vector<FeedbackVertex> points;
    std::vector<std::array<FeedbackVertex, 2>> lines;
    std::vector<std::vector<FeedbackVertex>> polygons;
};

// Replays the list in GL feedback mode with the current context (the caller makes it current). The model is
// turned by `turn` (so that planes do not collapse into lines on the window) and scaled by 1 / scale into
// the unit cube with identity projection, so the window coordinates give back the model coordinates.
inline Feedback replayList(int list, double scale, const Eigen::Matrix3d& turn = Eigen::Matrix3d::Identity())
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    Eigen::Matrix4d modelView = Eigen::Matrix4d::Identity();
    modelView.topLeftCorner<3, 3>() = turn / scale;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelView.data());
    std::vector<GLfloat> buffer(1 << 21);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    // Texturing on, as when the view draws its objects.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    glRenderMode(GL_FEEDBACK);
    glCallList(GLuint(list));
    const GLint used = glRenderMode(GL_RENDER);
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    Feedback result;
    if (used < 0) {
        ADD_FAILURE() << "the feedback buffer overflowed";
        return result;
    }
    const Eigen::Matrix3d back = (turn / scale).inverse();
    // Three window coordinates, four colour components, four texture coordinates.
    constexpr int kVertexFloats = 11;
    const auto vertex = [&](GLint at) {
        const GLfloat* w = &buffer[size_t(at)];
        const Eigen::Vector3d ndc((w[0] - viewport[0]) / viewport[2] * 2.0 - 1.0,
            (w[1] - viewport[1]) / viewport[3] * 2.0 - 1.0, w[2] * 2.0 - 1.0);
        const double q = w[10] != 0.0f ? w[10] : 1.0f;
        return FeedbackVertex { back * ndc, Eigen::Vector2d(w[7] / q, w[8] / q) };
    };
    for (GLint i = 0; i < used;) {
        const GLfloat token = buffer[size_t(i)];
        if (token == GLfloat(GL_POINT_TOKEN)) {
            result.points.push_back(vertex(i + 1));
            i += 1 + kVertexFloats;
        } else if (token == GLfloat(GL_LINE_TOKEN) || token == GLfloat(GL_LINE_RESET_TOKEN)) {
            result.lines.push_back({ vertex(i + 1), vertex(i + 1 + kVertexFloats) });
            i += 1 + 2 * kVertexFloats;
        } else if (token == GLfloat(GL_POLYGON_TOKEN)) {
            const int count = int(buffer[size_t(i) + 1]);
            std::vector<FeedbackVertex> polygon;
            for (int k = 0; k < count; ++k)
                polygon.push_back(vertex(i + 2 + k * kVertexFloats));
            result.polygons.push_back(polygon);
            i += 2 + count * kVertexFloats;
        } else if (token == GLfloat(GL_PASS_THROUGH_TOKEN)) {
            i += 2;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return result;
}
