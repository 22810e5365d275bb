/*
 * Transfers a prepared 3D content into the slots of the OpenGL widget as display lists,
 * transforms, colours and visibility flags. showView3dContent drives it: it makes the context
 * current, fills the screens, and goes on to clouds, reference points, mesh and cameras only for
 * complete content. A slot that is built from a few numbers remembers them in builtFrom next to
 * its list, so an unchanged one is not compiled again. The list and that record must change
 * together, and the list calls need the view's context to be current.
 */
#include "ui/mainwindow/widgets/View3dScene.h"

#include "ui/mainwindow/View3dContent.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

namespace {

constexpr float kPointSize = 2.5f;

// The slot owns its list: the old one is deleted and the new number takes its place. Zero or less
// stands for no list, and glIsList keeps numbers unknown to the current context away from
// glDeleteLists.
void replaceList(int& list, int newList)
{
    if (list > 0 && glIsList(GLuint(list)))
        glDeleteLists(GLuint(list), 1);
    list = newList;
}

// The slot's list made by `build` from `arguments`; a list made from the same ones is kept, as a rebuild
// redraws most slots unchanged and each new list costs the driver far more than its few vertices.
template <typename Build> void rebuildList(GLSceneObject& slot, std::vector<double> arguments, Build&& build)
{
    // The values are compared exactly, so the smallest change builds a new list. The glIsList test
    // covers a remembered number that no longer names a list in the current context.
    if (slot.list > 0 && slot.builtFrom == arguments && glIsList(GLuint(slot.list)))
        return;
    replaceList(slot.list, build());
    slot.builtFrom = std::move(arguments);
}

// For lists that are made without an argument record. Clearing builtFrom keeps a later rebuildList
// from matching the values of an earlier list and keeping the wrong one.
void setList(GLSceneObject& slot, int list)
{
    replaceList(slot.list, list);
    slot.builtFrom.clear();
}

// The builders take mutable arrays but only read them while the list compiles.
template <typename T> T* data(const std::vector<T>& values)
{
    return const_cast<T*>(values.data());
}

void showScreens(HvlGLWidget& view, const View3dContent& content, bool visible)
{
    view.setNumberOfMappings(content.screenCount);
    // Bounded by both sizes, so screens beyond the slots the view really has are left out.
    for (size_t i = 0; i < content.screens.size() && i < view.mappings.size(); ++i) {
        const View3dScreen& screen = content.screens[i];
        GLSceneObject& slot = view.mappings[i];
        slot.transform = screen.transform;
        slot.showAxes = screen.current;
        std::copy(screen.colour, screen.colour + 3, slot.color);
        const double* a = screen.arguments;
        std::vector<double> arguments(a, a + 6);
        // Shape and grid size belong to the key: a plane and a cylinder can share the same six
        // numbers, and without the shape the old list would be kept after a switch.
        arguments.insert(
            arguments.end(), { double(screen.shape), double(screen.columns), double(screen.rows) });
        switch (screen.shape) {
        case View3dScreen::Shape::Plane:
            rebuildList(slot, std::move(arguments), [&] {
                return view.makeOrthoObject(a[0], a[1], a[2], a[3], a[4], screen.columns, screen.rows);
            });
            break;
        case View3dScreen::Shape::Cylinder:
            rebuildList(slot, std::move(arguments), [&] {
                return view.makeCylObject(a[0], a[1], a[2], a[3], a[4], screen.columns, screen.rows);
            });
            break;
        // Both shapes use the torus builder with all six arguments; the shape in the key still
        // differs, so changing between them builds a new list.
        case View3dScreen::Shape::Sphere:
        case View3dScreen::Shape::Torus:
            rebuildList(slot, std::move(arguments), [&] {
                return view.makeTorusObject(a[0], a[1], a[2], a[3], a[4], a[5], screen.columns, screen.rows);
            });
            break;
        case View3dScreen::Shape::Mesh:
            view.setPrevisCustom(data(screen.vertices), data(screen.texCoords), data(screen.indices),
                int(screen.indices.size()), int(i));
            // The mesh enters by slot index and not through rebuildList, so the old record has to
            // go; otherwise a return to the earlier plane would match it and leave the mesh on
            // show.
            slot.builtFrom.clear();
            break;
        case View3dScreen::Shape::None:
            setList(slot, 0);
            break;
        }
        slot.visible = visible;
    }
}

void showCloud(HvlGLWidget& view, const View3dCloud& cloud, int slot, bool visible)
{
    view.setCloud(data(cloud.positions), data(cloud.colours), cloud.count(), slot, kPointSize);
    setView3dCloudVisible(view, slot, visible);
}

void showReferencePoints(HvlGLWidget& view, const View3dContent& content, bool visible)
{
    // A working copy is passed, so the const content stays as it is; the same variable then serves
    // the selected points, drawn brighter and larger in their own slot.
    QStringList labels = content.referenceLabels[0];
    view.setCloudNamed(content.referencePoints[0], labels, 0.66f, 0.66f, 0.66f, kReferenceSlot, 4.0f);
    labels = content.referenceLabels[1];
    view.setCloudNamed(content.referencePoints[1], labels, 1.0f, 1.0f, 1.0f, kSelectedReferenceSlot, 6.0f);
    for (const int slot : { kReferenceSlot, kSelectedReferenceSlot })
        setView3dCloudVisible(view, slot, visible);
}

void showMesh(HvlGLWidget& view, const View3dMesh& mesh, bool visible)
{
    // Tested before any list is made, since a list without a slot would have no owner to delete
    // it.
    if (view.objects.empty())
        return;
    // The number of indices, not of triangles.
    const int count = int(mesh.indices.size());
    // With deviation colours the mesh brings its own colours; otherwise the whole surface is
    // white. The list is compiled anew on each call, hence setList and not rebuildList.
    const int list = mesh.byDeviation() ? view.makeGeometryObjectColored(
                         data(mesh.positions), data(mesh.colours), data(mesh.indices), count, true)
                                        : view.makeTriangulationObject(data(mesh.positions),
                                            data(mesh.indices), count, 1.0f, 1.0f, 1.0f, true);
    setList(view.objects[0], list);
    view.objects[0].visible = visible;
}

void showCameras(HvlGLWidget& view, const View3dContent& content)
{
    view.setNumberOfCameras(content.cameraSlotCount);
    const double* housing = kCameraHousing;
    for (size_t k = 0; k < content.cameras.size() && k < view.cameras.size(); ++k) {
        const View3dCamera& camera = content.cameras[k];
        GLSceneObject& slot = view.cameras[k];
        slot.showAxes = camera.current;
        slot.visible = true;
        slot.transform = camera.transform;
        // A camera can move or change its flags without a new glyph: those are already set above,
        // and the slot keeps its present list.
        if (!camera.rebuildGlyph)
            continue;
        // The housing dimensions are not in the key because every camera takes them from
        // kCameraHousing.
        rebuildList(slot,
            { camera.left, camera.right, camera.bottom, camera.top, camera.distance, camera.colour[0],
                camera.colour[1], camera.colour[2] },
            [&] {
                return view.makeCameraObject(camera.left, camera.right, camera.bottom, camera.top,
                    camera.distance, housing[0], housing[1], housing[2], housing[3], housing[4], housing[5],
                    camera.colour[0], camera.colour[1], camera.colour[2]);
            });
    }
    // The slots of the projector records show nothing.
    for (size_t k = content.cameras.size(); k < view.cameras.size(); ++k)
        view.cameras[k].visible = false;
}

} // namespace

void setView3dCloudVisible(HvlGLWidget& view, int slot, bool visible)
{
    if (slot >= 0 && size_t(slot) < view.clouds.size())
        view.clouds[size_t(slot)].visible = visible;
}

void showView3dContent(HvlGLWidget& view, const View3dContent& content, const View3dSwitches& switches)
{
    if (!view.isValid())
        return;
    view.makeCurrent();
    showScreens(view, content, switches.screens);
    // Incomplete content updates the screens alone; clouds, mesh and cameras keep what they showed
    // before.
    if (!content.complete) {
        view.update();
        return;
    }
    view.setNumberOfClouds(kCloudSlots);
    // Made current again before each group, so the list calls do not depend on which context the
    // calls in between leave current.
    view.makeCurrent();
    showCloud(view, content.measured, kMeasuredSlot, switches.measuredPoints);
    showCloud(view, content.tarvik, kTarvikSlot, switches.tarvikPoints);
    showCloud(view, content.scan, kScanSlot, switches.scanPoints);
    showReferencePoints(view, content, switches.referencePoints);
    view.makeCurrent();
    showMesh(view, content.mesh, switches.geometry);
    showCameras(view, content);
    if (view.clouds.size() >= size_t(kCloudSlots)) {
        view.makeCurrent();
        GLPointCloud& footprint = view.clouds[size_t(kFootprintSlot)];
        // The flattened coordinates are the key, 12 numbers for 4 points. Colour and point size
        // are fixed in the call below and need no place in it.
        std::vector<double> points;
        points.reserve(3 * content.footprint.size());
        for (const amath::Avec3<double>& p : content.footprint)
            points.insert(points.end(), { p.x, p.y, p.z });
        rebuildList(footprint, std::move(points),
            [&] { return view.makeCloud(content.footprint, 1.0f, 1.0f, 0.5f, kPointSize); });
        // No switch governs the footprint; with no points it simply has nothing to draw.
        footprint.visible = true;
    }
    view.update();
}
