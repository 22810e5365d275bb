/*
 * Loads the reference mesh of the custom screen type and shows it. A path comes from the file
 * dialog or the name field, is read behind a busy dialog with the chosen unit and axis, and ends
 * in setMesh, which stores the mesh and refreshes the view and the counts. A cancelled or failed
 * read leaves the old mesh and file name in place, while an empty path clears the mesh.
 */
#include "ui/channel/widgets/SimpleScreenWidget.h"

#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/ReferenceMeshBusyImport.h"
#include "ui/view3d/GlArrays.h"
#include "ui_SimpleScreenWidget.h"

#include <qopengl.h>

#include <cstdint>
#include <vector>

void SimpleScreenWidget::importReferenceMesh()
{
    UserPrompt::FileRequest request;
    request.caption = QStringLiteral("Load Geometry");
    // The dialog is handed the present file name as its starting place.
    request.folder = ui->mesh_fileName->text();
    request.filter = ReferenceMeshImport::fileFilter();
    request.selectedFilter = ReferenceMeshImport::allFormatsFilter();
    const QString path = UserPrompt::chooseFile(request);
    // A cancelled dialog gives an empty path, which the overload would take as an order to clear
    // the mesh.
    if (!path.isEmpty())
        importReferenceMesh(path);
}

void SimpleScreenWidget::importReferenceMesh(QString path)
{
    if (path.isEmpty()) {
        setMesh(math::CMesh());
        return;
    }
    // The wait below runs an event loop; a second import meanwhile would race the first.
    if (importing)
        return;
    importing = true;
    ReferenceMeshImport::Settings settings;
    settings.unitIndex = ui->mesh_units->currentIndex();
    settings.axisIndex = ui->mesh_axis->currentIndex();
    const std::optional<ReferenceMeshImport::Result> read
        = ReferenceMeshImport::importWhileBusy(this, path, settings, Qt::WindowModal);
    importing = false;
    if (!read)
        return;
    const ReferenceMeshImport::Result& result = *read;
    if (!result.ok) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Import Mesh"),
            tr("Import failed:\n%0").arg(result.error), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    // setText does not send editingFinished, so this does not start another import.
    ui->mesh_fileName->setText(path);
    setMesh(result.mesh);
}

// Unit and axis are applied while the file is read, so changing either means reading it again.
void SimpleScreenWidget::onMeshImportSettingsChanged()
{
    importReferenceMesh(ui->mesh_fileName->text());
}

void SimpleScreenWidget::setMesh(const math::CMesh& newMesh)
{
    // An owner may change the public mesh member in place and pass it back here just to refresh
    // the display.
    if (&newMesh != &mesh)
        mesh = newMesh;
    updateMeshView();
    updateMeshInfo();
}

void SimpleScreenWidget::updateMeshInfo()
{
    const ReferenceMeshImport::Counts counts = ReferenceMeshImport::countsOf(mesh);
    QString text = tr("Triangles: %0 Vertices: %1").arg(counts.triangles).arg(counts.vertices);
    text += tr(" UVs: %1").arg(counts.uvs);
    text += tr(" Normals: %1").arg(counts.normals);
    ui->mesh_info->setText(text);
}

void SimpleScreenWidget::updateMeshView()
{
    HvlGLWidget* view = ui->glWidget;
    // Without a graphics context nothing can be built; the view's initialized signal calls this
    // method again once there is one.
    if (!view->isValid())
        return;
    // The view draws in metres: one cell of its ground grid is one metre of the mesh.
    std::vector<float> vertices = glarrays::positions(mesh.coords, 0.001);
    // One texture coordinate a vertex, missing ones (0, 0).
    std::vector<float> uvs = glarrays::texCoords(mesh.uvs);
    // Also cuts off surplus coordinates, so the array holds exactly two floats a vertex.
    uvs.resize(2 * mesh.coords.size(), 0.0f);
    std::vector<unsigned> indices(mesh.indices.begin(), mesh.indices.end());
    // The back side is drawn by the same triangles turned the other way.
    std::vector<unsigned> reversed(indices.size());
    // A triangle 0, 1, 2 becomes 2, 1, 0.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        reversed[t] = indices[t + 2];
        reversed[t + 1] = indices[t + 1];
        reversed[t + 2] = indices[t];
    }
    const int indexCount = int(indices.size());

    view->setNumberOfCameras(0);
    view->culling = true;
    view->setNumberOfObjects(2);

    // Deleting and building display lists both need this view's context to be current.
    view->makeCurrent();
    GLSceneObject& front = view->objects[0];
    // A list of 0 means none was built yet; an older one is freed before its number is
    // overwritten.
    if (front.list != 0)
        glDeleteLists(GLuint(front.list), 1);
    front.list = view->makeGeometryObject(vertices.data(), uvs.data(), indices.data(), indexCount, true);
    front.visible = true;

    GLSceneObject& back = view->objects[1];
    if (back.list != 0)
        glDeleteLists(GLuint(back.list), 1);
    back.list = view->makeTriangulationObject(
        vertices.data(), reversed.data(), indexCount, 0.25f, 0.25f, 0.25f, false);
    view->update();
    back.visible = true;
}
