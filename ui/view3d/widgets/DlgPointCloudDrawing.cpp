/*
 * Redraws the editor's cloud, selection box, fitted shape and mesh in the OpenGL view from the
 * current members and widgets. The updaters do nothing until the view is valid, then refill fixed
 * slots: objects[0] holds the mesh, objects[1] the box, mappings[0] the plane, cylinder or sphere,
 * and `clouds` the point sets. Where a slot owns a display list, the context is made current, the
 * old list is dropped and a new one stored. updateGLShape decides between mesh and fitted shape
 * and hands over to updateGLMesh for the former.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/geometry/MathConstants.h"
#include "ui/view3d/CloudDrawing.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "ui_DlgPointCloud.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The caller has made the view's context current.
void dropList(int& list)
{
    // Zero stands for no list. Resetting to 0 afterwards keeps a second call from deleting a
    // number that OpenGL may have given out again.
    if (list > 0 && glIsList(GLuint(list)))
        glDeleteLists(GLuint(list), 1);
    list = 0;
}

} // namespace

void DlgPointCloud::updateGLBoundingBox()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid())
        return;
    // updateGLMesh asks for the same two slots, so either method may run first.
    view->setNumberOfObjects(2);
    const amath::Avec3<double> lo(ui->sb_xmin->value(), ui->sb_ymin->value(), ui->sb_zmin->value());
    const amath::Avec3<double> hi(ui->sb_xmax->value(), ui->sb_ymax->value(), ui->sb_zmax->value());
    if (view->objects.size() < 2)
        return;
    GLSceneObject& box = view->objects[1];
    view->makeCurrent();
    dropList(box.list);
    const CloudDrawing::Colour c = CloudDrawing::kSelected;
    box.list = view->makeAABBs({ lo, hi }, c.r, c.g, c.b);
    // The box is rebuilt even while hidden, so its list is current when the selection mode changes
    // to index 1.
    box.visible = ui->cb_selectionMode->currentIndex() == 1;
    view->update();
}

void DlgPointCloud::updateGLPointCloud()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid())
        return;
    CloudDrawing::CloudArrays cloud = CloudDrawing::fillCloud(
        *m_pointCloud, m_pointSelection, ui->cb_shadingStyle->currentIndex(), float(ui->sb_gain->value()));
    CloudDrawing::PointArrays stitch = CloudDrawing::fillStitchCloud(*m_stitchCloud);
    // Slots 0 to 6; this method fills 0, 1, 2, 5 and 6 and leaves 3 and 4 alone.
    view->setNumberOfClouds(7);
    if (view->clouds.size() < 7)
        return;
    // Other sizes derive from this one: with s = 3, selected points are drawn at 6 and the key
    // point and inlier markers at 8, so they stand out from the 3 of the rest.
    const float s = CloudDrawing::basePointSize(currentRow(), ui->sb_pointSize->value());
    view->clouds[0].visible = true;
    view->setCloud(
        cloud.unselected.positions.get(), cloud.unselected.colours.get(), cloud.unselected.count, 0, s);
    view->clouds[1].visible = true;
    view->setCloud(
        cloud.selected.positions.get(), cloud.selected.colours.get(), cloud.selected.count, 1, 2.0f * s);

    const auto markers
        = [&](int slot, const std::vector<amath::Avec3<double>>& points, CloudDrawing::Colour c) {
              GLPointCloud& entry = view->clouds[size_t(slot)];
              entry.visible = true;
              // Deleting and creating lists acts on the current context, so this has to come
              // before dropList.
              view->makeCurrent();
              dropList(entry.list);
              entry.list = view->makeCloud(points, c.r, c.g, c.b, s + 5.0f);
          };
    markers(2, m_keyPoints, CloudDrawing::kKeyPoint);
    markers(5, m_inlierPoints, CloudDrawing::kInlier);

    view->clouds[6].visible = true;
    view->setCloud(stitch.positions.get(), stitch.colours.get(), stitch.count, 6, s);
    view->update();
}

void DlgPointCloud::updateGLShape()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid())
        return;
    const int type = ui->cb_fittingType->currentIndex();
    if (type == 3) {
        if (!view->objects.empty())
            view->objects[0].visible = true;
        if (!view->mappings.empty())
            view->mappings[0].visible = false;
        // updateGLMesh requests the repaint itself, hence the return without view->update().
        updateGLMesh();
        return;
    }
    // A combo box without a current entry gives -1; that and indices above 3 leave the view as it
    // is.
    if (type < 0 || type > 2)
        return;
    if (!view->objects.empty())
        view->objects[0].visible = false;
    if (view->mappings.empty())
        return;
    GLSceneObject& shape = view->mappings[0];
    shape.visible = true;
    view->makeCurrent();
    dropList(shape.list);
    // Angles are kept in degrees and converted here, so 180 becomes about 3.1416. The sphere is
    // drawn as a torus whose first radius is 0, which leaves a ball of the second radius.
    if (type == 0)
        shape.list = view->makeOrthoObject(m_planeXMin, m_planeXMax, m_planeZMin, m_planeZMax, 0, 10, 10);
    else if (type == 1)
        shape.list = view->makeCylObject(m_cylinderRadius, m_cylinderHeightMin, m_cylinderHeightMax,
            math::degToRad(m_cylinderHeadingMin), math::degToRad(m_cylinderHeadingMax), 33, 17);
    else
        shape.list = view->makeTorusObject(0, m_sphereRadius, math::degToRad(m_spherePitchMin),
            math::degToRad(m_spherePitchMax), math::degToRad(m_sphereHeadingMin),
            math::degToRad(m_sphereHeadingMax), 33, 17);
    // A copy takes the parameters only, so the slot's matrices are recomputed.
    shape.transform = m_shapeTransform;
    view->update();
}

void DlgPointCloud::updateGLMesh()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->isValid())
        return;
    view->setNumberOfObjects(2);
    if (m_verticeSelection.size() != m_mesh.coords.size()) {
        // The previous drawing stays: a half-updated selection must not colour the
        // wrong vertices.
        const std::string text = "alarm\nm_verticeSelection" + std::to_string(m_verticeSelection.size())
            + "\nvertexCount" + std::to_string(m_mesh.coords.size()) + "\n";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    if (view->objects.empty())
        return;
    CloudDrawing::MeshArrays mesh = CloudDrawing::fillMesh(m_mesh, m_verticeSelection);
    const int indexCount = int(mesh.indices.size());
    GLSceneObject& entry = view->objects[0];
    view->makeCurrent();
    dropList(entry.list);
    // Row 1 draws the mesh with a colour per vertex, which is where the vertex selection shows;
    // other rows draw it in the single edge colour.
    if (currentRow() == 1) {
        entry.list = view->makeGeometryObjectColored(
            mesh.positions.data(), mesh.colours.data(), mesh.indices.data(), indexCount, true);
    } else {
        const CloudDrawing::Colour c = CloudDrawing::kMeshEdge;
        entry.list = view->makeTriangulationObject(
            mesh.positions.data(), mesh.indices.data(), indexCount, c.r, c.g, c.b, false);
    }
    entry.transform = m_shapeTransform;
    entry.visible = true;
    view->update();
}
