// The 3D tab: the view, its options menu and its rebuild from the project.
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "core/project/ProjectorInfo.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <map>

namespace {

// Shared by the three clouds that showCloud fills, which therefore differ only in grey level and
// visibility.
constexpr float kPointSize = 2.5f;

// The project keeps mapping angles in degrees; each one is multiplied by this on its way to a list
// builder.
constexpr double kRad = math::kDegToRad;

// Adds three floats per point behind what `to` already holds, so several projectors can be
// gathered in one array.
void appendPoints(std::vector<float>& to, const std::vector<amath::Avec3<double>>& points)
{
    for (const amath::Avec3<double>& p : points)
        to.insert(to.end(), { float(p.x), float(p.y), float(p.z) });
}

// A mesh as the view's builders take it: flat floats and 32-bit indices.
struct FlatMesh
{
    // Three floats per vertex: vertex n starts at 3 * n.
    std::vector<float> vertices;
    // Two floats per vertex, in the order of the vertices; both arrays must cover the same
    // vertices, since one index addresses both.
    std::vector<float> uvs;
    // Three per triangle. Only their number is passed to the builder, so each must stay below
    // vertices.size() / 3.
    std::vector<unsigned> indices;
};

// The projector's mapping, or null when its mapping index names none.
Mapping* mappingOf(SorelProject& project, int projector)
{
    const int index = project.mappingIndexOf(projector);
    if (index < 0 || size_t(index) >= project.mappings.size())
        return nullptr;
    // The entry is handed on as stored and may itself be null, so callers test the result even for
    // a valid index.
    return project.mappings[size_t(index)];
}

// Appends the points with the texture coordinates (u, 1 - v) of the projector's mapping; a reference mesh
// (or a point its mapping cannot place) gets (0, 0).
void appendTextured(
    FlatMesh& mesh, SorelProject& project, int projector, const std::vector<amath::Avec3<double>>& points)
{
    // Stays empty when no mapping is asked, and that emptiness selects the (0, 0) fallback below.
    std::vector<amath::Avec2<double>> uv;
    Mapping* mapping = mappingOf(project, projector);
    if (mapping && mapping->getMappingType() != Mapping::ReferenceMesh && !points.empty()) {
        std::vector<amath::Avec3<double>> surfacePoints;
        mapping->map(points, uv, surfacePoints, true);
    }
    appendPoints(mesh.vertices, points);
    for (size_t i = 0; i < points.size(); ++i) {
        // All or nothing: uv[i] belongs to points[i] only when the counts agree. With 100 points
        // and 99 coordinates, all 100 get (0, 0).
        const bool mapped = uv.size() == points.size();
        mesh.uvs.push_back(mapped ? float(uv[i].x) : 0.0f);
        mesh.uvs.push_back(mapped ? float(1.0 - uv[i].y) : 0.0f);
    }
}

// The builders take mutable arrays but only read them while the list compiles.
int geometryObject(HvlGLWidget& view, FlatMesh& mesh)
{
    return view.makeGeometryObject(
        mesh.vertices.data(), mesh.uvs.data(), mesh.indices.data(), int(mesh.indices.size()), true);
}

// The surface outline of a mapping in object slot `index`; a mapping without type keeps the slot's list.
void showMapping(HvlGLWidget& view, Mapping& mapping, size_t index)
{
    // The caller keeps `index` below view.mappings.size() and has the view's GL context current,
    // as the lists are deleted and compiled here.
    GLSceneObject& slot = view.mappings[index];
    switch (mapping.getMappingType()) {
    case Mapping::Perspective: {
        const math::Cplane& p = mapping.planePerspective;
        // The old list goes first, because the assignment below overwrites the only handle this
        // slot has to it.
        view.deleteList(slot.list);
        slot.list = view.makePerspectiveObject(
            p.width.min, p.width.max, p.height.min, p.height.max, p.distance, 9, 7);
        break;
    }
    case Mapping::Orthographic: {
        const math::Cplane& p = mapping.plane;
        view.deleteList(slot.list);
        slot.list
            = view.makeOrthoObject(p.width.min, p.width.max, p.height.min, p.height.max, p.distance, 9, 7);
        break;
    }
    case Mapping::Cylindrical: {
        const math::Ccylinder& c = mapping.cylinder;
        view.deleteList(slot.list);
        slot.list = view.makeCylObject(
            c.radius, c.height.min, c.height.max, kRad * c.headingMin, kRad * c.headingMax, 36, 16);
        break;
    }
    case Mapping::SphericalPolar:
    case Mapping::SphericalLongLat: {
        // The two spherical types share the drawing code but each keeps its own radius and angle
        // ranges.
        const math::Csphere& s
            = mapping.getMappingType() == Mapping::SphericalPolar ? mapping.sphere : mapping.sphereLongLat;
        view.deleteList(slot.list);
        // A sphere is drawn as a torus whose first radius is 0, the argument where the Torus case
        // passes radius2.
        slot.list = view.makeTorusObject(0.0, s.radius, kRad * s.pitchMin, kRad * s.pitchMax,
            kRad * s.headingMin, kRad * s.headingMax, 33, 17);
        break;
    }
    case Mapping::ReferenceMesh: {
        const math::CMesh& mesh = mapping.referenceMesh;
        FlatMesh flat;
        appendPoints(flat.vertices, mesh.coords);
        // Zeros for every vertex first, so that a mesh without matching texture coordinates still
        // has a full array.
        flat.uvs.assign(mesh.coords.size() * 2, 0.0f);
        if (mesh.uvs.size() == mesh.coords.size())
            for (size_t i = 0; i < mesh.uvs.size(); ++i) {
                // Taken over as stored; the 1 - v turn of appendTextured is not applied to a
                // reference mesh.
                flat.uvs[2 * i] = float(mesh.uvs[i].x);
                flat.uvs[2 * i + 1] = float(mesh.uvs[i].y);
            }
        for (const long i : mesh.indices)
            flat.indices.push_back(unsigned(i));
        // Takes the slot's index instead of returning a list, so slot.list is not assigned here as
        // in the other cases.
        view.setPrevisCustom(
            flat.vertices.data(), flat.uvs.data(), flat.indices.data(), int(flat.indices.size()), int(index));
        break;
    }
    case Mapping::Torus: {
        const math::CTorus& t = mapping.torus;
        view.deleteList(slot.list);
        slot.list = view.makeTorusObject(t.radius2, t.radius, kRad * t.pitchMin, kRad * t.pitchMax,
            kRad * t.headingMin, kRad * t.headingMax, 33, 17);
        break;
    }
    default:
        break;
    }
}

// Replaces the list of one cloud, drawn in a single grey from 0 to 1; a missing slot is ignored.
// Visibility is left to the caller.
void showCloud(HvlGLWidget& view, size_t index, const std::vector<amath::Avec3<double>>& points, float grey)
{
    if (index >= view.clouds.size())
        return;
    view.deleteList(view.clouds[index].list);
    view.clouds[index].list = view.makeCloud(points, grey, grey, grey, kPointSize);
}

} // namespace

// Builds the widget and its menu without touching GL. The context exists only once the view emits
// `initialized`, and init3dView then does the first rebuild.
void MainwindowPlover::setup3dView()
{
    view3d = new HvlGLWidget(ui->tab_3D);
    view3d->setObjectName(QStringLiteral("view3d"));
    ui->verticalLayout_3D->addWidget(view3d, 1);
    connect(view3d, &HvlGLWidget::initialized, this, &MainwindowPlover::init3dView);

    menu3dViewOptions = new QMenu(tr("3DView Options"), this);
    actionShowMapping = menu3dViewOptions->addAction(tr("Show Mapping"));
    actionShowMapping->setObjectName(QStringLiteral("actionShowMapping"));
    actionShowMapping->setCheckable(true);
    actionShowMapping->setChecked(true);
    // Connected after setChecked(true), since `toggled` also fires for changes made by code and
    // would call the slot during setup.
    connect(actionShowMapping, &QAction::toggled, this, &MainwindowPlover::setView3dMappingVisible);

    QMenu* projection = menu3dViewOptions->addMenu(tr("Projection"));
    projectionGroup = new QActionGroup(this);
    // Exactly one of the three entries is checked at a time, which lets update3dView treat them as
    // one choice.
    projectionGroup->setExclusive(true);
    // Pairs each member pointer's address with its menu text, so the loop can both create the
    // action and store it.
    const std::pair<QAction**, const char*> entries[] = { { &actionMeasuredPoints, "Measured Points" },
        { &actionMeasuredMesh, "Measured Mesh" }, { &actionFullMesh, "Full Mesh" } };
    for (const auto& entry : entries) {
        QAction* action = projection->addAction(tr(entry.second));
        action->setCheckable(true);
        projectionGroup->addAction(action);
        *entry.first = action;
    }
    actionMeasuredPoints->setObjectName(QStringLiteral("actionMeasuredPoints"));
    actionMeasuredMesh->setObjectName(QStringLiteral("actionMeasuredMesh"));
    actionFullMesh->setObjectName(QStringLiteral("actionFullMesh"));
    actionFullMesh->setChecked(true);
    // `triggered` follows the user's choice and not setChecked, so the default set above starts no
    // rebuild.
    connect(projectionGroup, &QActionGroup::triggered, this, &MainwindowPlover::onView3dOptionsChanged);
    ui->tb_view3d_options->setMenu(menu3dViewOptions);
}

// Runs when the view's GL context is ready; update3dView returns early before that, so the call at
// the end catches up on a project loaded in the meantime.
void MainwindowPlover::init3dView()
{
    if (view3d->isValid())
        view3d->setTexture(referenceImage);
    // The range comes before the distance, so the starting 10000 falls inside limits already in
    // force. The far depth of 200000 lies beyond the largest distance of 100000.
    view3d->setDistanceRange(100, 100000);
    view3d->setDistance(10000);
    view3d->setDepthRange(10, 200000);
    view3d->updateFrustum();
    // The axes at 1000 and the ground plane over ±10000 in 20 cells replace the view's defaults.
    view3d->setAxesSize(1000);
    view3d->setGridSize(1000);
    // Needed although update3dView repaints too: without a loaded project that method returns
    // before its own update().
    view3d->update();
    update3dView();
}

// Hands over the current reference image once GL is ready; an earlier change is not lost, as
// init3dView sets the texture itself. Call it only after setup3dView, because view3d is not tested
// for null.
void MainwindowPlover::updateTexture()
{
    if (view3d->isValid())
        view3d->setTexture(referenceImage);
}

// Rebuilds the whole scene from the project in a fixed order: mapping surfaces, point clouds,
// projector meshes. Checked menu actions and the current mapping are read afresh each time, so
// callers pass nothing.
void MainwindowPlover::update3dView()
{
    if (!isProjectLoaded() || !view3d || !view3d->isValid())
        return;
    view3d->setNumberOfMappings(int(project.mappings.size()));
    // List work needs the current context, so it is taken after each sizing call that building
    // follows.
    view3d->makeCurrent();
    const int current = ui->cb_mappings->currentIndex();
    for (size_t j = 0; j < project.mappings.size() && j < view3d->mappings.size(); ++j) {
        Mapping* mapping = project.mappings[j];
        // A mapping without type ends the rebuild: what follows keeps its previous state.
        if (!mapping || mapping->getMappingType() == -1)
            return;
        GLSceneObject& slot = view3d->mappings[j];
        slot.transform = mapping->transform;
        // The current mapping shows axes and orange (1, 0.75, 0), the others grey 0.4. An empty
        // combo box reports -1, which matches no slot.
        const bool selected = int(j) == current;
        slot.showAxes = selected;
        const float colour[3] = { selected ? 1.0f : 0.4f, selected ? 0.75f : 0.4f, selected ? 0.0f : 0.4f };
        std::copy(colour, colour + 3, slot.color);
        showMapping(*view3d, *mapping, j);
    }

    const std::vector<ProjectorData> projectors = selectedProjectors();
    // Slot 0 holds the measured points, 1 the fitted ones, 2 the plain ones used with useTarvik.
    view3d->setNumberOfClouds(3);
    view3d->makeCurrent();
    const bool measuredPoints = actionMeasuredPoints->isChecked();

    // Gathered over all selected projectors, so each cloud is one list however many projectors are
    // selected.
    std::vector<amath::Avec3<double>> measured;
    std::vector<amath::Avec3<double>> fitted;
    std::vector<amath::Avec3<double>> plain;
    for (const ProjectorData& record : projectors) {
        std::vector<amath::Avec2<double>> coords;
        std::vector<amath::Avec3<double>> points;
        project.getCoordPairsNormalized(record.num, coords, points, project.useTarvik, false, false, true);
        measured.insert(measured.end(), points.begin(), points.end());
        // The points the projector's image warp is fitted to, with fallback, touches and modifiers.
        coords.clear();
        // Emptied so the second query cannot mix with the points already added to `measured`.
        points.clear();
        project.getCoordPairsNormalized(record.num, coords, points, project.useTarvik, true, true, true);
        fitted.insert(fitted.end(), points.begin(), points.end());
        if (project.useTarvik) {
            std::vector<size_t> codes;
            points.clear();
            project.getCoords(record.num, codes, points, false);
            plain.insert(plain.end(), points.begin(), points.end());
        }
    }
    showCloud(*view3d, 0, measured, 1.0f);
    view3d->clouds[0].visible = measuredPoints;
    if (view3d->clouds.size() >= 2) {
        showCloud(*view3d, 1, fitted, 0.75f);
        // Follows Show Mapping rather than Measured Points, in step with setView3dMappingVisible.
        view3d->clouds[1].visible = actionShowMapping->isChecked();
    }
    if (view3d->clouds.size() >= 3) {
        if (project.useTarvik) {
            showCloud(*view3d, 2, plain, 0.25f);
            view3d->clouds[2].visible = measuredPoints;
        } else {
            // Only hidden; its list stays until a rebuild with useTarvik replaces it.
            view3d->clouds[2].visible = false;
        }
    }

    if (actionMeasuredMesh->isChecked()) {
        view3d->setNumberOfObjects(1);
        view3d->makeCurrent();
        std::map<int, std::vector<amath::Avec3<double>>> triangles = project.getTriangles(true);
        FlatMesh soup;
        // All projectors share one object. A projector without an entry gets an empty vector from
        // operator[] and adds nothing.
        for (const ProjectorData& record : projectors)
            appendTextured(soup, project, record.num, triangles[record.num]);
        // Triangles share no vertices here, so the indices just count up: 18 floats are 6
        // vertices, indices 0 to 5, two triangles.
        for (unsigned i = 0; i < unsigned(soup.vertices.size() / 3); ++i)
            soup.indices.push_back(i);
        view3d->deleteList(view3d->objects[0].list);
        view3d->objects[0].list = geometryObject(*view3d, soup);
        view3d->objects[0].visible = true;
    } else if (actionFullMesh->isChecked()) {
        view3d->setNumberOfObjects(int(projectors.size()));
        view3d->makeCurrent();
        // Fetched once and used for every projector in the loop.
        math::InterpolationBuilder* builder = project.getInterpolationBuilder(SorelProject::FULL_MESH, true);
        for (size_t j = 0; j < projectors.size() && j < view3d->objects.size(); ++j) {
            const ProjectorData& record = projectors[j];
            std::vector<amath::Avec3<double>> vertices;
            std::vector<amath::Avec2<double>> coords;
            project.getFullMesh(record.num, record.dim_x, record.dim_y, vertices, coords, builder,
                amath::Avec2<double>(0, 0), amath::Avec2<double>(1, 1));
            FlatMesh mesh;
            appendTextured(mesh, project, record.num, vertices);
            // Clamped before the cast, as a negative size would become a huge unsigned number.
            const unsigned dimX = unsigned(std::max(record.dim_x, 0));
            const unsigned dimY = unsigned(std::max(record.dim_y, 0));
            // Only cells whose four corners the mesh holds.
            if (dimX >= 2 && dimY >= 2 && vertices.size() >= size_t(dimX) * dimY)
                for (unsigned row = 0; row + 1 < dimY; ++row)
                    for (unsigned column = 0; column + 1 < dimX; ++column) {
                        // Row-major index of the cell's first corner. With dimX 4, row 1, column 2
                        // it is 6, giving triangles 6, 7, 10 and 7, 11, 10, which share the edge
                        // 7-10 and wind the same way.
                        const unsigned l = row * dimX + column;
                        for (const unsigned i : { l, l + 1, l + dimX, l + 1, l + dimX + 1, l + dimX })
                            mesh.indices.push_back(i);
                    }
            // Also done when the cells were skipped: the list is then built from zero indices and
            // the old mesh does not linger.
            view3d->deleteList(view3d->objects[j].list);
            view3d->objects[j].list = geometryObject(*view3d, mesh);
            view3d->objects[j].visible = true;
        }
    } else {
        // Measured Points is chosen: the clouds stand alone, without projector meshes.
        view3d->setNumberOfObjects(0);
    }

    view3d->setNumberOfCameras(0);
    view3d->update();
}

// Switches visibility flags only, so no list is rebuilt and no context is needed. The fitted cloud
// goes with the mapping surfaces.
void MainwindowPlover::setView3dMappingVisible(bool visible)
{
    for (GLSceneObject& slot : view3d->mappings)
        slot.visible = visible;
    if (view3d->clouds.size() >= 2)
        view3d->clouds[1].visible = visible;
    view3d->update();
}

// The action is ignored because update3dView reads the checked states itself. A full rebuild is
// needed, as the choice decides which meshes exist.
void MainwindowPlover::onView3dOptionsChanged(QAction*)
{
    update3dView();
}
