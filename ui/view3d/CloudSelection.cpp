/*
 * Marks points, vertices and triangles in bit vectors and deletes by those marks. Rectangles and
 * point clicks go through Projection, which turns a world position into viewport coordinates and
 * depth and then tests it against the rectangle and the viewing side. Mesh selections first
 * collect vertices and hand them to selectWholeTriangles, which derives both bit vectors from that
 * one list so that they agree. Deletions turn the bits into index lists, change the data and then
 * refit the selections to what is left. Rectangle marking of clouds runs in parallel blocks, which
 * is why block size and bit packing depend on each other.
 */
#include "ui/view3d/CloudSelection.h"

#include "core/geometry/CMesh.h"
#include "core/geometry/Cintersect.h"
#include "core/geometry/ParallelFor.h"
#include "ui/view3d/PointNT.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CloudSelection {

namespace {

// Points per parallel block: a multiple of every word size std::vector<bool> packs into, so no two
// blocks ever share a word.
constexpr std::size_t kBlock = 16384;
// Setting one bit rewrites its whole word, so two threads working in one word could lose each
// other's marks. With 64-bit words, block 0 owns words 0 to 255 and block 1 starts at word 256.
static_assert(kBlock % 64 == 0, "blocks must own whole words of the bit vector");

// Gives an element's new mark from the rectangle's verdict and its old mark. A value outside the
// four modes leaves the mark as it was.
bool combine(Mode mode, bool hit, bool was)
{
    switch (mode) {
    case SelectionReplace:
        return hit;
    case SelectionAdd:
        return hit || was;
    case SelectionRemove:
        return !hit && was;
    case SelectionIntersect:
        return hit && was;
    }
    return was;
}

// A mark past the end reads as not set, so a selection shorter than its data counts as unselected
// there.
bool bit(const std::vector<bool>& bits, std::size_t i)
{
    return i < bits.size() && bits[i];
}

Eigen::Vector3d toEigen(const amath::Avec3<double>& v)
{
    return { v.x, v.y, v.z };
}

bool insideBox(const Box& box, double x, double y, double z)
{
    // Written as comparisons that a NaN fails.
    return box.min.x() <= x && x <= box.max.x() && box.min.y() <= y && y <= box.max.y() && box.min.z() <= z
        && z <= box.max.z();
}

// Replaces both selections by the triangles with all three vertices listed and those triangles' vertices.
void selectWholeTriangles(const math::CMesh& mesh, const std::vector<long>& listed,
    std::vector<bool>& triangles, std::vector<bool>& vertices)
{
    triangles.assign(mesh.indices.size() / 3, false);
    vertices.assign(mesh.coords.size(), false);
    // A listed vertex without a fully listed triangle loses its mark: for a single triangle 0, 1,
    // 2 with only 0 and 1 listed, both selections come out empty.
    const std::vector<long> whole = mesh.selectTrianglesFromVertices(listed, 3);
    for (long t : whole)
        triangles[std::size_t(t)] = true;
    for (long v : mesh.selectVerticesFromTriangles(whole))
        if (v >= 0 && std::size_t(v) < vertices.size())
            vertices[std::size_t(v)] = true;
}

} // namespace

Mode modeFromModifiers(Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::ControlModifier))
        return SelectionIntersect;
    // The single-key tests compare the whole modifier set, so Shift with Alt matches neither of
    // them and replaces.
    if (modifiers == Qt::ShiftModifier)
        return SelectionAdd;
    if (modifiers == Qt::ControlModifier)
        return SelectionRemove;
    return SelectionReplace;
}

Rect rectFromPixels(const QPoint& press, const QPoint& current, int width, int height)
{
    const float w = float(width);
    const float h = float(height);
    Rect rect;
    rect.startX = float(std::min(press.x(), current.x())) / w;
    rect.endX = float(std::max(press.x(), current.x())) / w;
    // Flipping y swaps the ends, so the larger pixel y gives the start: pixels 50 to 150 in a
    // height of 200 become 0.25 to 0.75. Together with min and max this makes the direction of the
    // drag irrelevant.
    rect.startY = 1.0f - float(std::max(press.y(), current.y())) / h;
    rect.endY = 1.0f - float(std::min(press.y(), current.y())) / h;
    return rect;
}

// Takes its values from the view once, so a new Projection is needed after the camera moves. The
// pivot's y serves as the fixed divisor in orthographic projection, where a point's screen
// position must not depend on its own depth.
Projection::Projection(const amath::Ctransform3D& view, const ViewCamera::Tangents& tangents,
    bool orthographic, bool frontFaceOnly)
    : inverse(view.getInverseMatrix())
    , tangents(tangents)
    , orthographic(orthographic)
    , distance(view.getPivot().y)
    , frontFaceOnly(frontFaceOnly)
    // The camera's second column: where it sends the forward direction (0, 1, 0).
    , viewDirection(view.getMatrix().block<3, 1>(0, 1))
{
}

void selectBoxPointCloud(const Projection& projection, const Rect& rect, const Cloud& cloud,
    std::vector<bool>& selection, Mode mode)
{
    const std::size_t count = cloud.size();
    if (count == 0)
        return;
    // Resizing keeps the old bits that the other modes build on. It has to happen before the
    // parallel pass, because the blocks write into the vector's storage and it must not move under
    // them.
    selection.resize(count, false);
    // Rounded up so that a partial block is visited too: 20000 points make 2 blocks, the second
    // ending at 20000 instead of 32768.
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    // The generic parameter gives each mode's writer its own instance of the loop, so the mode is
    // not tested again for every point.
    const auto pass = [&](auto write) {
        math::ParallelFor::run(blocks, [&](std::size_t block) {
            const std::size_t end = std::min(count, (block + 1) * kBlock);
            for (std::size_t i = block * kBlock; i < end; ++i) {
                const PointNT& p = cloud[i];
                double sx, sy, depth;
                // A NaN position makes depth NaN, which fails the test in inside and counts as a
                // miss: replacing and intersecting clear such a point, adding and removing leave
                // its bit alone.
                projection.project(Eigen::Vector3d(p.x, p.y, p.z), sx, sy, depth);
                write(i,
                    projection.inside(rect, sx, sy, depth)
                        && projection.facing(Eigen::Vector3d(p.normal_x, p.normal_y, p.normal_z)));
            }
        });
    };
    // One loop per mode, each touching a bit only where the mode can change it.
    switch (mode) {
    case SelectionReplace:
        pass([&](std::size_t i, bool hit) { selection[i] = hit; });
        break;
    case SelectionAdd:
        pass([&](std::size_t i, bool hit) {
            if (hit)
                selection[i] = true;
        });
        break;
    case SelectionRemove:
        pass([&](std::size_t i, bool hit) {
            if (hit)
                selection[i] = false;
        });
        break;
    // Intersecting writes on misses where adding and removing write on hits: a bit survives only
    // when it was set before and the point is hit now.
    case SelectionIntersect:
        pass([&](std::size_t i, bool hit) {
            if (!hit)
                selection[i] = false;
        });
        break;
    }
}

void selectBoxTriangles(const Projection& projection, const Rect& rect, const math::CMesh& mesh,
    const amath::Ctransform3D& shapeTransform, std::vector<bool>& triangles, std::vector<bool>& vertices,
    Mode mode)
{
    const Eigen::Matrix4d placement = shapeTransform.getMatrix();
    // Without exactly one normal per vertex, a zero normal is passed on below. It passes the
    // facing test, so frontFaceOnly has no effect on such a mesh.
    const bool withNormals = mesh.normals.size() == mesh.coords.size();
    std::vector<long> taken;
    for (std::size_t v = 0; v < mesh.coords.size(); ++v) {
        const Eigen::Vector3d world
            = placement.topLeftCorner<3, 3>() * toEigen(mesh.coords[v]) + placement.block<3, 1>(0, 3);
        double sx, sy, depth;
        projection.project(world, sx, sy, depth);
        const Eigen::Vector3d normal = withNormals ? toEigen(mesh.normals[v]) : Eigen::Vector3d::Zero();
        const bool hit = projection.inside(rect, sx, sy, depth) && projection.facing(normal);
        // The mode works on the old vertex bits alone; the old triangle bits play no part. Adding
        // can therefore also select a triangle whose corners were marked partly before and partly
        // by this rectangle.
        if (combine(mode, hit, bit(vertices, v)))
            taken.push_back(long(v));
    }

    // Must wait until the loop is done, because it clears the vertex bits that combine still reads
    // there.
    selectWholeTriangles(mesh, taken, triangles, vertices);
}

long pickPoint(const Projection& projection, const QPointF& pixel, int width, int height, int pointSize,
    const Cloud& cloud)
{
    // Small points stay easy to hit: a point size of 4 still gives a half size of 10 pixels, while
    // a size of 30 gives 15.
    const double r = std::max(0.5 * pointSize, 10.0);
    Rect window;
    window.startX = float((pixel.x() - r) / width);
    window.endX = float((pixel.x() + r) / width);
    window.startY = float(1.0 - (pixel.y() + r) / height);
    window.endY = float(1.0 - (pixel.y() - r) / height);
    const double cx = pixel.x() / width;
    const double cy = 1.0 - pixel.y() / height;

    struct Candidate
    {
        long index;
        double sx, sy, depth;
    };
    // Candidates are gathered first and chosen in a second pass, because the depth limit depends
    // on the nearest of them, known only once every point has been seen.
    std::vector<Candidate> candidates;
    double nearestDepth = 1000000.0;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const PointNT& p = cloud[i];
        double sx, sy, depth;
        projection.project(Eigen::Vector3d(p.x, p.y, p.z), sx, sy, depth);
        if (!projection.inside(window, sx, sy, depth)
            || !projection.facing(Eigen::Vector3d(p.normal_x, p.normal_y, p.normal_z)))
            continue;
        candidates.push_back({ long(i), sx, sy, depth });
        nearestDepth = std::min(nearestDepth, depth);
    }

    // A point a little behind the nearest one may still be the one aimed at.
    const double depthLimit = 1.1 * nearestDepth;
    long picked = -1;
    double best = 1000000.0;
    for (const Candidate& c : candidates) {
        // With the nearest candidate at depth 1000 the limit is 1100: a point at 1080 can win by
        // lying closer to the click, one at 1200 cannot.
        if (c.depth > depthLimit)
            continue;
        const double d = std::hypot(c.sx - cx, c.sy - cy);
        // Candidates stand in cloud order, so the strict comparison keeps the lower index on a
        // tie.
        if (d < best) {
            best = d;
            picked = c.index;
        }
    }
    return picked;
}

long pickTriangle(const math::CMesh& mesh, const amath::Ctransform3D& shapeTransform,
    const amath::Avec3<double>& origin, const amath::Avec3<double>& direction)
{
    // Moving the ray into the mesh's frame saves placing every vertex in the world. The direction
    // takes only the linear part and is not normalised, so a parameter along the ray means the
    // same point in both frames.
    const Eigen::Matrix4d inverse = shapeTransform.getInverseMatrix();
    const Eigen::Vector3d o = inverse.topLeftCorner<3, 3>() * toEigen(origin) + inverse.block<3, 1>(0, 3);
    const Eigen::Vector3d d = inverse.topLeftCorner<3, 3>() * toEigen(direction);
    const math::Cline3 line { { o.x(), o.y(), o.z() }, { d.x(), d.y(), d.z() } };
    amath::Avec3<double> point;
    amath::Avec2<double> uv;
    const int hit = math::Cintersect::line2mesh(line, mesh, point, uv, math::Cintersect::AnyFacing, true);
    return hit < 0 ? -1 : long(hit);
}

namespace {

// Bounds that a NaN coordinate never widens, each side then widened by 1 (infinities stay).
struct Bounds
{
    Box box { Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()),
        Eigen::Vector3d::Constant(-std::numeric_limits<double>::infinity()) };
    void add(double x, double y, double z)
    {
        const double v[3] = { x, y, z };
        for (int k = 0; k < 3; ++k) {
            // Two separate tests, not an else: the box starts inverted, so the first number has to
            // set both ends. NaN fails both comparisons.
            if (v[k] < box.min[k])
                box.min[k] = v[k];
            if (v[k] > box.max[k])
                box.max[k] = v[k];
        }
    }
    // The margin gives flat data a box with thickness: points all at z = 5 yield 4 to 6. Without
    // data the box stays inverted and contains nothing.
    Box widened() const { return { box.min.array() - 1.0, box.max.array() + 1.0 }; }
};

} // namespace

Box fitBox(const Cloud& cloud)
{
    Bounds bounds;
    for (const PointNT& p : cloud)
        bounds.add(p.x, p.y, p.z);
    return bounds.widened();
}

Box fitBox(const math::CMesh& mesh)
{
    Bounds bounds;
    for (const amath::Avec3<double>& c : mesh.coords)
        bounds.add(c.x, c.y, c.z);
    return bounds.widened();
}

void selectInBox(const Box& box, const Cloud& cloud, std::vector<bool>& selection)
{
    selection.assign(cloud.size(), false);
    for (std::size_t i = 0; i < cloud.size(); ++i)
        selection[i] = insideBox(box, cloud[i].x, cloud[i].y, cloud[i].z);
}

void selectInBox(
    const Box& box, const math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices)
{
    std::vector<long> inside;
    for (std::size_t v = 0; v < mesh.coords.size(); ++v) {
        const amath::Avec3<double>& c = mesh.coords[v];
        // The vertex is judged after rounding to float, so one that lies just outside in double
        // precision can land on the bound and count as inside.
        if (insideBox(box, float(c.x), float(c.y), float(c.z)))
            inside.push_back(long(v));
    }
    selectWholeTriangles(mesh, inside, triangles, vertices);
}

long firstSelected(const std::vector<bool>& selection)
{
    const auto it = std::find(selection.begin(), selection.end(), true);
    return it == selection.end() ? -1 : long(it - selection.begin());
}

// With bits 1, 0, 1, false keeps the middle point and true keeps the outer two. Points beyond the
// end of the selection count as unselected.
void deletePoints(std::shared_ptr<Cloud>& cloud, std::vector<bool>& selection, bool deleteUnselected)
{
    auto kept = std::make_shared<Cloud>();
    for (std::size_t i = 0; i < cloud->size(); ++i)
        if (bit(selection, i) == deleteUnselected)
            kept->push_back((*cloud)[i]);
    kept->width = std::uint32_t(kept->size());
    kept->height = 1;
    kept->is_dense = true;
    // Every kept point had this bit value, so one fill restores all their marks.
    selection.assign(kept->size(), deleteUnselected);
    // The caller's pointer is replaced and the old cloud is not edited, so other holders of it
    // still see all its points.
    cloud = kept;
}

namespace {

// After a CMesh deletion: uvs padded to one per vertex and both selections rebuilt, unless the mesh
// kept every vertex and triangle, in which case the selections were never wrong.
bool afterMeshDeletion(math::CMesh& mesh, std::size_t verticesBefore, std::size_t trianglesBefore,
    std::vector<bool>& triangles, std::vector<bool>& vertices, bool deleteUnselected)
{
    // Comes before the early return, so a mesh that lost nothing also leaves with at least one uv
    // per vertex.
    if (mesh.uvs.size() < mesh.coords.size())
        mesh.uvs.resize(mesh.coords.size(), amath::Avec2<double>(0.0, 0.0));
    if (mesh.coords.size() == verticesBefore && mesh.indices.size() / 3 == trianglesBefore)
        return false;
    // The old bits are not carried over, since positions shift when elements go. The survivors
    // share one state: unmarked when the marked ones were deleted, marked when the others were.
    triangles.assign(mesh.indices.size() / 3, deleteUnselected);
    vertices.assign(mesh.coords.size(), deleteUnselected);
    return true;
}

// Lists the set bits in ascending order. Bits at or beyond count are cut off, so an overlong
// selection yields no index the mesh does not have.
std::vector<long> setBits(const std::vector<bool>& bits, std::size_t count)
{
    std::vector<long> list;
    for (std::size_t i = 0; i < std::min(count, bits.size()); ++i)
        if (bits[i])
            list.push_back(long(i));
    return list;
}

} // namespace

bool deleteTriangles(
    math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices, bool deleteUnselected)
{
    const std::vector<long> list = setBits(triangles, mesh.indices.size() / 3);
    // CMesh leaves the mesh alone for an empty list, even when asked to keep only the listed triangles.
    if (list.empty())
        return false;
    // Both counts are taken before the call because it changes the mesh in place, and
    // afterMeshDeletion recognises a deletion only by comparing them.
    const std::size_t verticesBefore = mesh.coords.size();
    const std::size_t trianglesBefore = mesh.indices.size() / 3;
    mesh.deleteTriangles(list, deleteUnselected, true);
    return afterMeshDeletion(mesh, verticesBefore, trianglesBefore, triangles, vertices, deleteUnselected);
}

bool deleteVertices(
    math::CMesh& mesh, std::vector<bool>& triangles, std::vector<bool>& vertices, bool deleteUnselected)
{
    const std::vector<long> list = setBits(vertices, mesh.coords.size());
    // An empty selection changes nothing here either, even with deleteUnselected set, where it
    // would otherwise mean removing everything.
    if (list.empty())
        return false;
    const std::size_t verticesBefore = mesh.coords.size();
    const std::size_t trianglesBefore = mesh.indices.size() / 3;
    mesh.deleteVertices(list, deleteUnselected);
    return afterMeshDeletion(mesh, verticesBefore, trianglesBefore, triangles, vertices, deleteUnselected);
}

} // namespace CloudSelection
