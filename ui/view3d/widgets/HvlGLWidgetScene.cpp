/*
 * Builds the 3D scene as OpenGL display lists and replays them on each repaint. The builders
 * compile a shape and return its list number; the setters keep such numbers in mapping, camera and
 * cloud slots, and a slot replays its list under its own transform. One axes list is shared by the
 * ground plane, mappings and cameras, so it is made before the slots and deleted apart from them.
 * Painting runs from the slots to the text labels to the selection rectangle. Setters and builders
 * need the widget's context: if it cannot be made current, they change nothing or return 0.
 */
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "ui/view3d/ViewCamera.h"

#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Zero and negative numbers are turned away before the cast to unsigned, so they never reach
// OpenGL. Any other number is looked up in the current context, which must therefore be this
// widget's.
bool isList(int list)
{
    return list > 0 && glIsList(GLuint(list));
}

void vertex(double x, double y, double z)
{
    glVertex3d(x, y, z);
}

void line(double x0, double y0, double z0, double x1, double y1, double z1)
{
    vertex(x0, y0, z0);
    vertex(x1, y1, z1);
}

// Fraction k / (count - 1) of a row of count samples; a single sample sits at the start.
double step(int k, int count)
{
    // With count 5, k = 2 gives 0.5 and k = 4 gives exactly 1.0, so both ends of the range are
    // hit. The test for a single sample also avoids dividing by zero.
    return count > 1 ? double(k) / double(count - 1) : 0.0;
}

// Inside glBegin(GL_LINES): `rows` lines across the plane y = depth, then `columns` lines up it.
void planeGrid(double xMin, double xMax, double zMin, double zMax, double depth, int columns, int rows)
{
    // Three rows from z 0 to 4 lie at 0, 2 and 4. The outermost lines form the border of the
    // plane, which takes at least two rows and two columns; a count of zero draws nothing.
    for (int k = 0; k < rows; ++k) {
        const double z = zMin + (zMax - zMin) * step(k, rows);
        line(xMin, depth, z, xMax, depth, z);
    }
    for (int k = 0; k < columns; ++k) {
        const double x = xMin + (xMax - xMin) * step(k, columns);
        line(x, depth, zMin, x, depth, zMax);
    }
}

// The caller owns the returned array. Null stands for no source, no points or a failed allocation
// alike, so callers must take their count from the pointer and not from the source.
float* copyLabelPoints(const float* points, int count)
{
    if (!points || count <= 0)
        return nullptr;
    float* copy = new (std::nothrow) float[size_t(count) * 3];
    if (copy)
        std::memcpy(copy, points, sizeof(float) * size_t(count) * 3);
    return copy;
}

// Client arrays are not compiled into a list: each draw call reads them as it is compiled. Colours start off.
void bindVertices(const float* vertices, const float* texCoords = nullptr)
{
    // Both optional arrays are switched explicitly, so an array left on by an earlier builder
    // cannot be read past its end here. Stride 0 means tightly packed floats: three per vertex,
    // two per texture coordinate.
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    if (texCoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    } else {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void bindColors(const float* colors, int components)
{
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(components, GL_FLOAT, 0, colors);
}

// Run after each build, because an array left enabled would make a later array draw read through a
// pointer whose buffer the caller may have freed by then.
void unbindArrays()
{
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The polygon mode is recorded in the open list and outlasts its replay. A list that ends in
// GL_LINE must therefore set GL_FILL again, or whatever is drawn next comes out as wireframe.
void drawTriangles(GLenum polygonMode, const unsigned* indices, int indexCount)
{
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, indices);
}

} // namespace

void GLSceneObject::draw()
{
    if (!isList(list))
        return;
    // The slot's colour is set before the list, so it shows only for shapes that record no colour
    // of their own, such as the wireframe of setPrevisCustom or the ortho, perspective, cylinder
    // and torus grids.
    glColor3fv(color);
    glCallList(GLuint(list));
}

void GLSceneObject::drawRecoursive()
{
    if (!visible)
        return;
    glPushMatrix();
    const Eigen::Matrix4d matrix = transform.getMatrix();
    // Eigen stores a Matrix4d column by column, which is the layout glMultMatrixd reads, so no
    // transposing is needed.
    glMultMatrixd(matrix.data());
    draw();
    // The slot's matrix is dropped before the axes are drawn; otherwise the pose below would be
    // applied on top of the full transform. The axes also appear for a slot that has no list of
    // its own.
    glPopMatrix();
    if (showAxes && isList(axesList)) {
        // Axes show the slot's place and turn only, never its scale or pivot.
        amath::Ctransform3D pose;
        pose.setPos(transform.getPos());
        pose.setHeading(transform.getHeading());
        pose.setPitch(transform.getPitch());
        pose.setBank(transform.getBank());
        glPushMatrix();
        const Eigen::Matrix4d axesMatrix = pose.getMatrix();
        glMultMatrixd(axesMatrix.data());
        glCallList(GLuint(axesList));
        glPopMatrix();
    }
}

// The count follows from the copied pointer, so a failed allocation yields a cloud without label
// points, not a count that points at nothing. This relies on labelPoints being declared before
// labelCount in the class, since members are initialised in declaration order.
GLPointCloud::GLPointCloud(const GLPointCloud& other)
    : GLSceneObject(other)
    , labelPoints(copyLabelPoints(other.labelPoints, other.labelCount))
    , labelCount(labelPoints ? other.labelCount : 0)
    , labels(other.labels)
{
}

GLPointCloud& GLPointCloud::operator=(const GLPointCloud& other)
{
    // Without this test a self-assignment would free the points and then copy from the freed
    // memory.
    if (this == &other)
        return *this;
    GLSceneObject::operator=(other);
    delete[] labelPoints;
    labelPoints = copyLabelPoints(other.labelPoints, other.labelCount);
    labelCount = labelPoints ? other.labelCount : 0;
    labels = other.labels;
    return *this;
}

// Takes over the label buffer without allocating, which is what allows noexcept, and std::vector
// then moves slots when it relocates them. The base part is passed as an lvalue, so it is copied.
GLPointCloud::GLPointCloud(GLPointCloud&& other) noexcept
    : GLSceneObject(other)
    , labelPoints(other.labelPoints)
    , labelCount(other.labelCount)
    , labels(std::move(other.labels))
{
    // The source must let go of the buffer, or both destructors would free it.
    other.labelPoints = nullptr;
    other.labelCount = 0;
}

GLPointCloud& GLPointCloud::operator=(GLPointCloud&& other) noexcept
{
    if (this == &other)
        return *this;
    GLSceneObject::operator=(other);
    // The buffer held so far is freed before the pointer is overwritten, as nothing else refers to
    // it.
    delete[] labelPoints;
    labelPoints = other.labelPoints;
    labelCount = other.labelCount;
    labels = std::move(other.labels);
    other.labelPoints = nullptr;
    other.labelCount = 0;
    return *this;
}

GLPointCloud::~GLPointCloud()
{
    delete[] labelPoints;
}

HvlGLWidget::~HvlGLWidget()
{
    if (makeContextCurrent()) {
        // The shared axes list is deleted once here; discardSlots does not touch the copies of its
        // number in the slots.
        deleteList(axesList);
        deleteList(groundPlane.list);
        discardSlots(mappings);
        discardSlots(cameras);
        discardSlots(clouds);
        discardSlots(objects);
        // The texture goes before doneCurrent, because its destructor releases an OpenGL object
        // and needs the context.
        delete texture;
        doneCurrent();
    } else {
        delete texture;
    }
}

// Takes the number by reference and resets it to 0, so a second call does nothing and a number
// that OpenGL hands out again later is not deleted by mistake. The context must be current.
void HvlGLWidget::deleteList(int& list)
{
    if (isList(list))
        glDeleteLists(GLuint(list), 1);
    list = 0;
}

template <typename Slot> void HvlGLWidget::discardSlots(std::vector<Slot>& slotList)
{
    // The lists are deleted while the slots still hold their numbers. Only the slot's own list
    // goes, as axesList belongs to the widget.
    for (Slot& slot : slotList)
        deleteList(slot.list);
    slotList.clear();
}

void HvlGLWidget::setNumberOfMappings(int number)
{
    // An unchanged count keeps the slots and their contents. Any other count starts afresh: going
    // from 2 to 3 empties the first two as well.
    if (int(mappings.size()) == number || !makeContextCurrent())
        return;
    discardSlots(mappings);
    // Clamping comes before the cast, since -1 as size_t would ask for a gigantic vector.
    mappings.resize(size_t(std::max(number, 0)));
    for (GLSceneObject& slot : mappings) {
        slot.showAxes = true;
        slot.axesList = axesList;
    }
}

void HvlGLWidget::setNumberOfCameras(int number)
{
    if (int(cameras.size()) == number || !makeContextCurrent())
        return;
    discardSlots(cameras);
    cameras.resize(size_t(std::max(number, 0)));
    for (GLSceneObject& slot : cameras) {
        // Each slot compiles its own copy of the shape, because discardSlots deletes one list per
        // slot. The housing's z limits are passed maximum first: 0.125, then -0.125. Its body runs
        // from y = 0 back to -0.25, in green, while the view opens towards +Y.
        slot.list = makeCameraObject(
            -0.125, 0.125, -0.125, 0.125, 0.125, -0.125, 0.125, 0.125, -0.125, 0, -0.25, 0, 1, 0);
        slot.showAxes = true;
        slot.axesList = axesList;
    }
}

void HvlGLWidget::setNumberOfClouds(int number)
{
    if (int(clouds.size()) == number || !makeContextCurrent())
        return;
    // Clearing the slots also frees their label points through the GLPointCloud destructor.
    discardSlots(clouds);
    clouds.resize(size_t(std::max(number, 0)));
}

void HvlGLWidget::setNumberOfObjects(int number)
{
    if (int(objects.size()) == number || !makeContextCurrent())
        return;
    discardSlots(objects);
    objects.resize(size_t(std::max(number, 0)));
}

void HvlGLWidget::setPrevisCustom(
    float* vertices, float* texCoords, unsigned* indices, int indexCount, int mappingIndex)
{
    // The index is checked first, so a call for a missing slot does not even switch contexts.
    if (mappingIndex < 0 || mappingIndex >= int(mappings.size()) || !makeContextCurrent())
        return;
    GLSceneObject& slot = mappings[size_t(mappingIndex)];
    // The old list goes before its number is overwritten, since afterwards nothing could delete
    // it.
    deleteList(slot.list);
    slot.list = int(glGenLists(1));
    glNewList(GLuint(slot.list), GL_COMPILE);
    bindVertices(vertices);
    drawTriangles(GL_LINE, indices, indexCount);
    // Recorded into the list, so that each replay leaves filled polygons behind for the next slot.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEndList();
    unbindArrays();
    update();
}

// Expects count positions and count colours, three floats each. OpenGL copies them while
// compiling, so the caller may free both arrays once this returns. Only the list is replaced;
// label points from setCloudNamed stay as they are.
void HvlGLWidget::setCloud(float* positions, float* colors, int count, int cloudIndex, float pointSize)
{
    if (cloudIndex < 0 || cloudIndex >= int(clouds.size()) || !makeContextCurrent())
        return;
    GLPointCloud& slot = clouds[size_t(cloudIndex)];
    deleteList(slot.list);
    slot.list = int(glGenLists(1));
    glNewList(GLuint(slot.list), GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glPointSize(pointSize);
    bindVertices(positions);
    bindColors(colors, 3);
    glDrawArrays(GL_POINTS, 0, count);
    glEndList();
    unbindArrays();
    update();
}

void HvlGLWidget::setCloudNamed(const std::vector<amath::Avec3<double>>& points, QStringList& labels, float r,
    float g, float b, int cloudIndex, float pointSize)
{
    if (cloudIndex < 0 || cloudIndex >= int(clouds.size()) || !makeContextCurrent())
        return;
    GLPointCloud& slot = clouds[size_t(cloudIndex)];
    // Pointer and count are reset before the new allocation, so if that fails the slot has no
    // label points and drawLabels skips them. The points themselves are still drawn, because
    // makeCloud works from the vector.
    delete[] slot.labelPoints;
    slot.labelPoints = nullptr;
    slot.labelCount = 0;
    float* buffer = points.empty() ? nullptr : new (std::nothrow) float[points.size() * 3];
    if (buffer || points.empty()) {
        // Coordinates are packed as x, y, z in a row: point 2 fills elements 6 to 8. For an empty
        // vector the loop does not run and the null buffer is not touched.
        for (size_t i = 0; i < points.size(); ++i) {
            buffer[3 * i] = float(points[i].x);
            buffer[3 * i + 1] = float(points[i].y);
            buffer[3 * i + 2] = float(points[i].z);
        }
        slot.labelPoints = buffer;
        slot.labelCount = int(points.size());
        slot.labels = labels;
    }
    deleteList(slot.list);
    slot.list = makeCloud(points, r, g, b, pointSize);
    update();
}

// Draws X in red, Y in green and Z in blue. For length 1 each shaft runs from 0 to 1, and its head
// starts at 0.8 and reaches 0.05 to each side. The caller owns the list.
int HvlGLWidget::makeAxesObject(double length)
{
    if (!makeContextCurrent())
        return 0;
    const double l = length;
    const double base = 0.8 * l;
    const double w = 0.05 * l;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    // The wider line is confined to this list: the matching glPopAttrib brings back the width that
    // was set before the replay.
    glPushAttrib(GL_LINE_BIT);
    glLineWidth(2.0f);
    for (int axis = 0; axis < 3; ++axis) {
        // The axis runs along `axis`; the arrow head's corners lie along the two others.
        const auto at = [axis](double along, double first, double second) {
            double p[3] = { 0.0, 0.0, 0.0 };
            p[axis] = along;
            // The other two axes follow in cyclic order, so for Y `first` lies along Z and
            // `second` along X. This keeps the winding of the head the same for all three axes.
            p[(axis + 1) % 3] = first;
            p[(axis + 2) % 3] = second;
            glVertex3dv(p);
        };
        glColor3d(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0);
        glBegin(GL_LINES);
        at(0.0, 0.0, 0.0);
        at(l, 0.0, 0.0);
        glEnd();
        glBegin(GL_TRIANGLE_FAN);
        at(l, 0.0, 0.0);
        at(base, w, 0.0);
        at(base, 0.0, w);
        at(base, -w, 0.0);
        at(base, 0.0, -w);
        at(base, w, 0.0);
        glEnd();
        // Closes the base of the head. Its corners run the opposite way round from the first fan,
        // so that it faces away from the tip and is not culled when seen from behind.
        glBegin(GL_TRIANGLE_FAN);
        at(base, w, 0.0);
        at(base, 0.0, -w);
        at(base, -w, 0.0);
        at(base, 0.0, w);
        glEnd();
    }
    glPopAttrib();
    glEndList();
    return list;
}

int HvlGLWidget::makeGroundplaneObject(
    double xMin, double xMax, double yMin, double yMax, int cellsX, int cellsY)
{
    if (!makeContextCurrent())
        return 0;
    const auto isCentre = [](int i, int cells) { return cells % 2 == 0 && i == cells / 2; };
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glBegin(GL_LINES);
    glColor3d(0.25, 0.25, 0.25);
    for (int i = 0; i <= cellsY; ++i) {
        if (isCentre(i, cellsY))
            continue;
        // Multiplying first keeps the sum in double; i / cellsY alone would be an integer
        // division. From -10 to 10 in 20 cells, i = 3 gives -7.
        const double y = yMin + (yMax - yMin) * i / cellsY;
        line(xMin, y, 0.0, xMax, y, 0.0);
    }
    for (int i = 0; i <= cellsX; ++i) {
        if (isCentre(i, cellsX))
            continue;
        const double x = xMin + (xMax - xMin) * i / cellsX;
        line(x, yMin, 0.0, x, yMax, 0.0);
    }
    // Lighter lines halve the cells: in the same example they lie at -9.5, -8.5 and so on up to
    // 9.5.
    glColor3d(0.4, 0.4, 0.4);
    for (int i = 0; i < cellsY; ++i) {
        const double y = yMin + (yMax - yMin) * (i + 0.5) / cellsY;
        line(xMin, y, 0.0, xMax, y, 0.0);
    }
    for (int i = 0; i < cellsX; ++i) {
        const double x = xMin + (xMax - xMin) * (i + 0.5) / cellsX;
        line(x, yMin, 0.0, x, yMax, 0.0);
    }
    glColor3d(0.0, 0.0, 0.0);
    const double yc = (yMin + yMax) / 2.0;
    const double xc = (xMin + xMax) / 2.0;
    line(xMin, yc, 0.0, xMax, yc, 0.0);
    line(xc, yMin, 0.0, xc, yMax, 0.0);
    glEnd();
    glEndList();
    return list;
}

// Outlines a box from y = 0 to y = depth, with the grid on its far side only. No colour is
// recorded, so the slot's colour applies.
int HvlGLWidget::makeOrthoObject(
    double xMin, double xMax, double zMin, double zMax, double depth, int columns, int rows)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glBegin(GL_LINE_LOOP);
    vertex(xMin, 0.0, zMin);
    vertex(xMin, 0.0, zMax);
    vertex(xMax, 0.0, zMax);
    vertex(xMax, 0.0, zMin);
    glEnd();
    glBegin(GL_LINES);
    line(xMin, 0.0, zMin, xMin, depth, zMin);
    line(xMin, 0.0, zMax, xMin, depth, zMax);
    line(xMax, 0.0, zMax, xMax, depth, zMax);
    line(xMax, 0.0, zMin, xMax, depth, zMin);
    // Must stay between glBegin(GL_LINES) and glEnd, as planeGrid only emits vertices.
    planeGrid(xMin, xMax, zMin, zMax, depth, columns, rows);
    glEnd();
    glEndList();
    return list;
}

// The x and z limits are measured on the far plane, not as angles or at unit distance: the four
// edges run straight from the origin to those corners.
int HvlGLWidget::makePerspectiveObject(
    double xMin, double xMax, double zMin, double zMax, double depth, int columns, int rows)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glBegin(GL_LINES);
    line(0.0, 0.0, 0.0, xMin, depth, zMin);
    line(0.0, 0.0, 0.0, xMin, depth, zMax);
    line(0.0, 0.0, 0.0, xMax, depth, zMin);
    line(0.0, 0.0, 0.0, xMax, depth, zMax);
    planeGrid(xMin, xMax, zMin, zMax, depth, columns, rows);
    glEnd();
    glEndList();
    return list;
}

// Angles are in radians. `segments` and `rings` count samples, not gaps: 5 segments over half a
// turn give 0, 45, 90, 135 and 180 degrees, so four chords per ring. With a single sample the
// strips in that direction have one vertex and draw nothing.
int HvlGLWidget::makeCylObject(
    double radius, double zMin, double zMax, double angleStart, double angleEnd, int segments, int rings)
{
    if (!makeContextCurrent())
        return 0;
    // Angle 0 points along +Y, positive angles turn towards +X.
    const auto rim = [radius](double a, double z) { vertex(radius * std::sin(a), radius * std::cos(a), z); };
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glBegin(GL_LINES);
    // Spokes join the axis to the rim at both heights and both limiting angles, which marks the
    // open sides of a partial cylinder.
    for (double z : { zMin, zMax }) {
        for (double a : { angleStart, angleEnd }) {
            vertex(0.0, 0.0, z);
            rim(a, z);
        }
    }
    line(0.0, 0.0, zMin, 0.0, 0.0, zMax);
    glEnd();
    for (int k = 0; k < rings; ++k) {
        const double z = zMin + (zMax - zMin) * step(k, rings);
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j < segments; ++j)
            rim(angleStart + (angleEnd - angleStart) * step(j, segments), z);
        glEnd();
    }
    for (int j = 0; j < segments; ++j) {
        const double a = angleStart + (angleEnd - angleStart) * step(j, segments);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < rings; ++k)
            rim(a, zMin + (zMax - zMin) * step(k, rings));
        glEnd();
    }
    glEndList();
    return list;
}

int HvlGLWidget::makeTorusObject(double majorRadius, double minorRadius, double minorStart, double minorEnd,
    double majorStart, double majorEnd, int segments, int rings)
{
    if (!makeContextCurrent())
        return 0;
    const double R = majorRadius;
    const double r = minorRadius;
    // `t` turns around the Z axis and `p` around the tube. With R = 3 and r = 1, t = 0 and p = 0
    // give (0, 4, 0), and a quarter turn of p gives (0, 3, 1).
    const auto surface = [R, r](double t, double p) {
        vertex((R + r * std::cos(p)) * std::sin(t), (R + r * std::cos(p)) * std::cos(t), r * std::sin(p));
    };
    const auto majorAngle = [&](int j) { return majorStart + (majorEnd - majorStart) * step(j, segments); };
    const auto minorAngle = [&](int k) { return minorStart + (minorEnd - minorStart) * step(k, rings); };
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glBegin(GL_LINES);
    // Joins the tube's centre to its surface at the four corners of the angle ranges.
    for (double t : { majorStart, majorEnd }) {
        for (double p : { minorStart, minorEnd }) {
            vertex(R * std::sin(t), R * std::cos(t), 0.0);
            surface(t, p);
        }
    }
    glEnd();
    // With a major radius of 0 the surface is a sphere and the centre circle shrinks to a point,
    // so it is left out.
    if (R != 0.0) {
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j < segments; ++j)
            vertex(R * std::sin(majorAngle(j)), R * std::cos(majorAngle(j)), 0.0);
        glEnd();
    }
    for (int k = 0; k < rings; ++k) {
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j < segments; ++j)
            surface(majorAngle(j), minorAngle(k));
        glEnd();
    }
    for (int j = 0; j < segments; ++j) {
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < rings; ++k)
            surface(majorAngle(j), minorAngle(k));
        glEnd();
    }
    glEndList();
    return list;
}

int HvlGLWidget::makeGeometryObject(
    float* vertices, float* texCoords, unsigned* indices, int indexCount, bool wireframe)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    bindVertices(vertices, texCoords);
    glNewList(GLuint(list), GL_COMPILE);
    // White leaves the texture's colours unchanged where the two are multiplied, and it replaces
    // the slot's colour set in draw().
    glColor3f(1.0f, 1.0f, 1.0f);
    drawTriangles(GL_FILL, indices, indexCount);
    if (wireframe) {
        glColor3f(0.25f, 0.25f, 0.25f);
        // The edges share the depth of the fill beneath them; they stay visible through the line
        // offset that paintGL sets up.
        drawTriangles(GL_LINE, indices, indexCount);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEndList();
    unbindArrays();
    return list;
}

int HvlGLWidget::makeGeometryObjectColored(
    float* vertices, float* colors, unsigned* indices, int indexCount, bool wireframe)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    bindVertices(vertices);
    glNewList(GLuint(list), GL_COMPILE);
    // The edges come first, while the colour array is still off, so they take the plain grey. The
    // fill drawn later does not cover them, because the line offset puts them nearer to the
    // viewer.
    if (wireframe) {
        glColor3f(0.25f, 0.25f, 0.25f);
        drawTriangles(GL_LINE, indices, indexCount);
    }
    // Client state is not compiled but takes effect at once: the fill reads the colours, the edges did not.
    bindColors(colors, 4);
    glColor3f(1.0f, 1.0f, 1.0f);
    // The list ends in GL_FILL here, so no further reset of the polygon mode is needed.
    drawTriangles(GL_FILL, indices, indexCount);
    glEndList();
    unbindArrays();
    return list;
}

int HvlGLWidget::makeTriangulationObject(
    float* vertices, unsigned* indices, int indexCount, float r, float g, float b, bool filled)
{
    if (!makeContextCurrent())
        return 0;
    // Edges over a fill get a quarter of its brightness to stand out: a red of 0.8 becomes 0.2.
    // Without a fill they carry the full colour.
    const float edge = filled ? 0.25f : 1.0f;
    const int list = int(glGenLists(1));
    bindVertices(vertices);
    glNewList(GLuint(list), GL_COMPILE);
    glColor3f(r * edge, g * edge, b * edge);
    drawTriangles(GL_LINE, indices, indexCount);
    if (filled) {
        glColor3f(r, g, b);
        drawTriangles(GL_FILL, indices, indexCount);
    }
    // Needed for the unfilled case, where the last mode recorded is GL_LINE.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEndList();
    unbindArrays();
    return list;
}

int HvlGLWidget::makeAABBs(const std::vector<amath::Avec3<double>>& corners, float r, float g, float b)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    // Corners come in pairs, one box each: five corners give two boxes and the last is ignored.
    // Testing i + 1 rather than size() - 1 keeps an empty vector from wrapping around.
    for (size_t i = 0; i + 1 < corners.size(); i += 2) {
        const amath::Avec3<double>& lo = corners[i];
        const amath::Avec3<double>& hi = corners[i + 1];
        // Two loops at the lower and upper z, plus four uprights below, make up the twelve edges.
        for (double z : { lo.z, hi.z }) {
            glBegin(GL_LINE_LOOP);
            vertex(lo.x, lo.y, z);
            vertex(hi.x, lo.y, z);
            vertex(hi.x, hi.y, z);
            vertex(lo.x, hi.y, z);
            glEnd();
        }
        glBegin(GL_LINES);
        line(lo.x, lo.y, lo.z, lo.x, lo.y, hi.z);
        line(hi.x, lo.y, lo.z, hi.x, lo.y, hi.z);
        line(hi.x, hi.y, lo.z, hi.x, hi.y, hi.z);
        line(lo.x, hi.y, lo.z, lo.x, hi.y, hi.z);
        glEnd();
    }
    glEndList();
    return list;
}

int HvlGLWidget::makeCloud(
    const std::vector<amath::Avec3<double>>& points, float r, float g, float b, float pointSize)
{
    if (!makeContextCurrent())
        return 0;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glPointSize(pointSize);
    // An empty vector still yields a valid list that draws nothing.
    glBegin(GL_POINTS);
    for (const amath::Avec3<double>& p : points)
        glVertex3f(float(p.x), float(p.y), float(p.z));
    glEnd();
    glEndList();
    return list;
}

int HvlGLWidget::makeCameraObject(double left, double right, double bottom, double top, double distance,
    double housingXMin, double housingXMax, double housingZMax, double housingZMin, double housingYFront,
    double housingYBack, double housingR, double housingG, double housingB)
{
    if (!makeContextCurrent())
        return 0;
    // Half the housing's height also sets the size of the small lens pyramid. For z from -0.125 to
    // 0.125, v is 0.125 and the bevel starts at zc = 0.0625; for y from 0 to -0.25 it ends at yc =
    // -0.0625.
    const double v = (housingZMax - housingZMin) / 2.0;
    const double zc = 0.25 * housingZMin + 0.75 * housingZMax;
    const double yc = 0.75 * housingYFront + 0.25 * housingYBack;
    // The housing's side outline (y, z): a box with its front top edge bevelled.
    const double outline[5][2] = { { housingYFront, housingZMin }, { housingYFront, zc }, { yc, housingZMax },
        { housingYBack, housingZMax }, { housingYBack, housingZMin } };
    const double zm = (bottom + top) / 2.0;
    const double xm = (left + right) / 2.0;
    const int list = int(glGenLists(1));
    glNewList(GLuint(list), GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor3d(housingR, housingG, housingB);
    const double lens[4][3] = { { -v, v, -v }, { v, v, v }, { -v, v, v }, { v, v, -v } };
    // The pyramid has its tip at the origin and opens along +Y, ahead of the housing.
    glBegin(GL_LINES);
    for (const auto& corner : lens)
        line(0.0, 0.0, 0.0, corner[0], corner[1], corner[2]);
    glEnd();
    glBegin(GL_LINE_LOOP);
    vertex(-v, v, -v);
    vertex(-v, v, v);
    vertex(v, v, v);
    vertex(v, v, -v);
    glEnd();
    for (double x : { housingXMin, housingXMax }) {
        glBegin(GL_LINE_LOOP);
        for (const auto& corner : outline)
            vertex(x, corner[0], corner[1]);
        glEnd();
    }
    glBegin(GL_LINES);
    for (const auto& corner : outline)
        line(housingXMin, corner[0], corner[1], housingXMax, corner[0], corner[1]);
    glEnd();
    // The view itself is drawn in pale yellow: the optical axis, a cross in the picture plane and
    // four rays to its corners.
    glColor3d(1.0, 1.0, 0.5);
    glBegin(GL_LINES);
    line(0.0, 0.0, 0.0, 0.0, distance, 0.0);
    line(left, distance, zm, right, distance, zm);
    line(xm, distance, bottom, xm, distance, top);
    const double frame[4][2] = { { left, bottom }, { left, top }, { right, top }, { right, bottom } };
    for (const auto& corner : frame)
        line(0.0, 0.0, 0.0, corner[0], distance, corner[1]);
    glEnd();
    // The frame is left open from the middle of the left side over the top-left corner to the
    // middle of the top. The coloured lines below fill that gap.
    glBegin(GL_LINE_STRIP);
    vertex(xm, distance, top);
    vertex(right, distance, top);
    vertex(right, distance, bottom);
    vertex(left, distance, bottom);
    vertex(left, distance, zm);
    glEnd();
    // Red along the top and green down the side mark the picture's top-left corner.
    glBegin(GL_LINES);
    glColor3d(1.0, 0.0, 0.0);
    line(left, distance, top, xm, distance, top);
    glColor3d(0.0, 1.0, 0.0);
    line(left, distance, top, left, distance, zm);
    glEnd();
    glEndList();
    return list;
}

void HvlGLWidget::setAxesSize(double size)
{
    if (!makeContextCurrent())
        return;
    // The slots hold copies of the list number, so those showing axes must all be updated once it
    // changes. A stale number could draw nothing, or another list that OpenGL has since given that
    // number.
    deleteList(axesList);
    axesList = makeAxesObject(size);
    groundPlane.axesList = axesList;
    for (std::vector<GLSceneObject>* slotList : { &mappings, &cameras }) {
        for (GLSceneObject& slot : *slotList) {
            if (slot.showAxes)
                slot.axesList = axesList;
        }
    }
    update();
}

void HvlGLWidget::setGridSize(double size)
{
    if (!makeContextCurrent())
        return;
    deleteList(groundPlane.list);
    // Twenty cells across 20 * size make each cell `size` wide: 0.5 gives a plane from -5 to 5.
    groundPlane.list = makeGroundplaneObject(-10.0 * size, 10.0 * size, -10.0 * size, 10.0 * size, 20, 20);
    update();
}

void HvlGLWidget::setClearColorFromPalette()
{
    // Read anew at each repaint, so a changed palette shows with the next frame. Each channel is
    // capped at 0.5 on its own: 1.0 becomes 0.5, while 0.1 stays.
    const QColor base = palette().color(palette().currentColorGroup(), QPalette::Base);
    // A light style's white would drown the white labels and the grid.
    glClearColor(GLfloat(std::min(base.redF(), 0.5)), GLfloat(std::min(base.greenF(), 0.5)),
        GLfloat(std::min(base.blueF(), 0.5)), 1.0f);
}

void HvlGLWidget::initializeGL()
{
    setClearColorFromPalette();
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glPointSize(3.0f);
    glEnable(GL_POINT_SMOOTH);
    // The axes list has to exist before the slots are created below, since they copy its number.
    axesList = makeAxesObject(1.0);
    groundPlane.list = makeGroundplaneObject(-10.0, 10.0, -10.0, 10.0, 20, 20);
    groundPlane.axesList = axesList;
    groundPlane.showAxes = true;
    setNumberOfMappings(1);
    setNumberOfCameras(1);
    setNumberOfClouds(1);
    setNumberOfObjects(1);
    // Sent last, so that a receiver finds the axes, the grid and the first slots in place.
    emit initialized();
}

void HvlGLWidget::paintGL()
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Raw OpenGL calls are bracketed by begin and endNativePainting, because QPainter keeps its
    // own state in the same context. For the same reason the state the scene needs is set again
    // for each frame.
    painter.beginNativePainting();

    setClearColorFromPalette();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    if (culling) {
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a later line at the same depth replace an earlier one, such as the black
    // centre lines over the grid.
    glDepthFunc(GL_LEQUAL);
    // Wireframes win over the fills they lie on.
    glEnable(GL_POLYGON_OFFSET_LINE);
    // A negative offset pulls polygons drawn in GL_LINE mode towards the viewer. Plain GL_LINES
    // shapes, such as the grid, are not affected.
    glPolygonOffset(-1.0f, -1.0f);

    updateFrustum();
    loadModelView();

    glDisable(GL_TEXTURE_2D);
    groundPlane.drawRecoursive();
    for (GLPointCloud& slot : clouds)
        slot.drawRecoursive();
    glDisable(GL_TEXTURE_2D);
    for (GLSceneObject& slot : mappings)
        slot.drawRecoursive();
    for (GLSceneObject& slot : cameras)
        slot.drawRecoursive();

    // An object without storage has no image to sample, so it is neither bound nor released.
    const bool hasTexture = texture->isCreated() && texture->isStorageAllocated();
    if (hasTexture)
        texture->bind();
    glEnable(GL_TEXTURE_2D);
    // Coordinates outside 0 to 1 take the border colour set below, so the picture's edge pixels
    // are not smeared across the rest of the surface.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const GLfloat border[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (GLSceneObject& slot : objects)
        slot.drawRecoursive();
    if (hasTexture)
        texture->release();

    // Labels are flat and belong on top, so neither the scene's depth nor culling may remove parts
    // of them.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    painter.endNativePainting();

    drawLabels(painter);
    // The painter is ended before the rectangle is drawn with raw OpenGL, so the two do not mix
    // and the rectangle lands above the labels.
    painter.end();

    glEnable(GL_DEPTH_TEST);
    if (culling)
        glEnable(GL_CULL_FACE);
    if (interactionMode == SelectRectangle && rubberBandActive)
        drawRubberBand();
}

void HvlGLWidget::drawLabels(QPainter& painter)
{
    // Uses the same view, tangents and projection kind as the widget's camera, so that texts land
    // on the points they name. Positions that worldToPixel rejects get no text.
    const ViewCamera::Tangents tangents { tanLeft, tanRight, tanBottom, tanTop };
    const auto drawAt = [&](const amath::Avec3<double>& world, const QString& text) {
        amath::Avec2<int> pixel;
        if (ViewCamera::worldToPixel(view, tangents, orthographic, width(), height(), world, pixel))
            painter.drawText(QPoint(pixel.x, pixel.y), text);
    };
    const amath::Avec3<double> origin(0.0, 0.0, 0.0);
    painter.setPen(Qt::white);
    for (const GLPointCloud& slot : clouds) {
        if (!slot.visible)
            continue;
        if (!slot.name.isEmpty())
            drawAt(slot.transform.apply(origin), slot.name);
        // Points and labels arrive separately and may differ in number: 5 points with 3 labels
        // give three texts. Without label points the count is 0, so the null pointer is not read.
        const int count = std::min(slot.labelCount, int(slot.labels.size()));
        for (int i = 0; i < count; ++i) {
            const float* p = slot.labelPoints + 3 * i;
            // Label points are stored in the cloud's own coordinates and must go through its
            // transform, as its drawn points do.
            drawAt(slot.transform.apply(amath::Avec3<double>(p[0], p[1], p[2])), slot.labels[i]);
        }
    }
    for (const std::vector<GLSceneObject>* slotList : { &mappings, &cameras, &objects }) {
        for (const GLSceneObject& slot : *slotList) {
            if (slot.visible && !slot.name.isEmpty())
                drawAt(slot.transform.apply(origin), slot.name);
        }
    }
}

void HvlGLWidget::drawRubberBand()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom is the height and top is 0, so y grows downwards as in mouse positions, and one unit
    // is one widget pixel.
    glOrtho(0.0, width(), height(), 0.0, -1.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    // The depth test is on again by now; without this clear, scene parts nearer than the rectangle
    // would hide it.
    glClear(GL_DEPTH_BUFFER_BIT);
    glColor3d(1.0, 0.5, 0.0);
    glBegin(GL_LINE_LOOP);
    glVertex2i(pressPos.x(), pressPos.y());
    glVertex2i(currentPos.x(), pressPos.y());
    glVertex2i(currentPos.x(), currentPos.y());
    glVertex2i(pressPos.x(), currentPos.y());
    glEnd();
    glMatrixMode(GL_PROJECTION);
    // Only the projection is restored. The model view stays at identity, which does no harm to the
    // next frame, as paintGL loads it anew.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
