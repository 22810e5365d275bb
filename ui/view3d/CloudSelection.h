#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"
#include "ui/view3d/ViewCamera.h"

#include <Eigen/Core>

#include <QPoint>
#include <QPointF>
#include <Qt>

#include <memory>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}
namespace math {
class CMesh;
}

// The point-cloud editor's selections without widgets or GL: one bit per point, per mesh vertex and per
// triangle, marked by an axis-parallel box, a screen rectangle, a click or region growing, and the
// deletions that keep or drop the marked elements. Every function keeps a selection exactly as long as
// the elements it marks.
namespace CloudSelection {

using Cloud = pcl::PointCloud<PointNT>;

// How a new rectangle combines with the selection before it.
enum Mode { SelectionReplace = 0, SelectionAdd = 1, SelectionRemove = 2, SelectionIntersect = 3 };

// The mode of a rectangle drag from the modifiers held when it ends: exactly Shift adds, exactly Ctrl
// removes, Shift and Ctrl together (whatever else) intersect, anything else replaces.
Mode modeFromModifiers(Qt::KeyboardModifiers modifiers);

// A rectangle of the viewport in normalised units, (0, 0) bottom left, (1, 1) top right; bounds inclusive.
struct Rect
{
    float startX = 0.0f;
    float startY = 0.0f;
    float endX = 0.0f;
    float endY = 0.0f;
};

// The rectangle between two widget pixels (y downwards) of a width × height view.
Rect rectFromPixels(const QPoint& press, const QPoint& current, int width, int height);

// The view's camera as rectangle and click selection see it. A point can only be inside when it lies
// in front of the eye (depth > 0), in both projections; with frontFaceOnly a normal pointing along the
// viewing direction counts as outside (a zero normal passes).
class Projection
{
public:
    Projection(const amath::Ctransform3D& view, const ViewCamera::Tangents& tangents, bool orthographic,
        bool frontFaceOnly);

    // Normalised viewport position (sx, sy) and depth along the viewing direction of a world point.
    // Defined here so that the loops over millions of points inline them.
    void project(const Eigen::Vector3d& world, double& sx, double& sy, double& depth) const
    {
        const Eigen::Vector4d q = inverse * Eigen::Vector4d(world.x(), world.y(), world.z(), 1.0);
        depth = q.y();
        const double scale = orthographic ? distance : q.y();
        sx = (q.x() / scale - tangents.left) / (tangents.right - tangents.left);
        sy = (q.z() / scale - tangents.bottom) / (tangents.top - tangents.bottom);
    }
    bool inside(const Rect& rect, double sx, double sy, double depth) const
    {
        return depth > 0.0 && rect.startX <= sx && sx <= rect.endX && rect.startY <= sy && sy <= rect.endY;
    }
    bool facing(const Eigen::Vector3d& normal) const
    {
        return !frontFaceOnly || !(normal.dot(viewDirection) > 0.0);
    }

private:
    Eigen::Matrix4d inverse;
    ViewCamera::Tangents tangents;
    bool orthographic;
    double distance;
    bool frontFaceOnly;
    Eigen::Vector3d viewDirection;
};

// Rectangle selection of cloud points in the given mode. An empty cloud changes nothing.
void selectBoxPointCloud(const Projection& projection, const Rect& rect, const Cloud& cloud,
    std::vector<bool>& selection, Mode mode);
// Rectangle selection of a mesh placed in the world by shapeTransform: the vertices the mode takes, then
// exactly the triangles with all three of them and those triangles' vertices.
void selectBoxTriangles(const Projection& projection, const Rect& rect, const math::CMesh& mesh,
    const amath::Ctransform3D& shapeTransform, std::vector<bool>& triangles, std::vector<bool>& vertices,
    Mode mode);

// The point a click at pixel (y downwards) of a width × height view picks, or -1: among the points in a
// window of half size max(pointSize / 2, 10) pixels and no deeper than 1.1 × the nearest one, the one
// nearest the click on screen (the lowest index on a tie).
long pickPoint(const Projection& projection, const QPointF& pixel, int width, int height, int pointSize,
    const Cloud& cloud);
// The nearest triangle a world ray hits at a non-negative parameter, the mesh placed by shapeTransform; -1
// when none.
long pickTriangle(const math::CMesh& mesh, const amath::Ctransform3D& shapeTransform,
    const amath::Avec3<double>& origin, const amath::Avec3<double>& direction);

// An axis-parallel box in the frame of the points (bounds inclusive; NaN is never inside).
struct Box
{
    Eigen::Vector3d min;
    Eigen::Vector3d max;
};
// The data's bounds widened by 1 on every side; without data min is +inf and max -inf.
Box fitBox(const Cloud& cloud);
Box fitBox(const math::CMesh& mesh);
// Replaces the selection by the points inside.
void selectInBox(const Box& box, const Cloud& cloud, std::vector<bool>& selection);
// Replaces both selections: the triangles whose three stored vertices (single precision) lie inside, and
// their vertices.
void selectInBox(
    const Box& box, const math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices);

// Index of the lowest selected bit, or -1.
long firstSelected(const std::vector<bool>& selection);
// Indices of the seed's smooth region (region growing on the points' own normals and curvatures).
std::vector<int> growRegion(const Cloud& cloud, int seed);

// The cloud of the points whose bit equals deleteUnselected (false keeps the unselected ones), unorganised
// and dense, with a new cloud's header and sensor pose; the selection becomes the kept points' bits.
void deletePoints(std::shared_ptr<Cloud>& cloud, std::vector<bool>& selection, bool deleteUnselected);
// Deletes the selected triangles (deleteUnselected: all others) and the vertices no triangle uses any
// longer, pads the texture coordinates to one per vertex and sets every bit of both selections to
// deleteUnselected. When nothing is deleted the selections stay as they were: false.
bool deleteTriangles(
    math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices, bool deleteUnselected);
// The same by the selected vertices (and the triangles that use them).
bool deleteVertices(
    math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices, bool deleteUnselected);

} // namespace CloudSelection
