// Screen generation: the point-cloud editor's fit becomes a screen or reference points; the screen
// assistant: the current screen's shape edited by its few characteristic sizes; the screen fitting: its
// shape fitted to the surveyed reference points.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/ScreenFromFit.h"
#include "ui/mainwindow/widgets/ScreenAssistantDialog.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/screen/widgets/dlgFitting.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace {

// Copies the editor's fit into a plain value, so applyFittedShape can work without the dialog.
// Plane, cylinder, sphere and mesh fields are all copied whatever fittingType says, so a field the
// editor gains must also be added here to reach the screen.
FittedShape fittedShape(const DlgPointCloud& editor)
{
    FittedShape shape;
    shape.fittingType = editor.fittingType();
    shape.shapeTransform = editor.m_shapeTransform;
    shape.planeXMin = editor.m_planeXMin;
    shape.planeXMax = editor.m_planeXMax;
    shape.planeZMin = editor.m_planeZMin;
    shape.planeZMax = editor.m_planeZMax;
    shape.cylinderRadius = editor.m_cylinderRadius;
    shape.cylinderHeightMin = editor.m_cylinderHeightMin;
    shape.cylinderHeightMax = editor.m_cylinderHeightMax;
    shape.cylinderHeadingMin = editor.m_cylinderHeadingMin;
    shape.cylinderHeadingMax = editor.m_cylinderHeadingMax;
    shape.sphereRadius = editor.m_sphereRadius;
    shape.spherePitchMin = editor.m_spherePitchMin;
    shape.spherePitchMax = editor.m_spherePitchMax;
    shape.sphereHeadingMin = editor.m_sphereHeadingMin;
    shape.sphereHeadingMax = editor.m_sphereHeadingMax;
    shape.mesh = editor.m_mesh;
    return shape;
}

} // namespace

// Runs two modal steps, the editor and then the choice of target. Cancelling either one returns
// before a screen or the marker list is touched.
void MainWindowKestrel::generateScreen()
{
    if (!isProjectOpen())
        return;
    DlgPointCloud editor;
    editor.setDevelopVisible(!releaseMode);
    editor.setFittingType(FittedShape::Mesh);
    editor.showTriangulationTab();

    const ScreenCloudSources sources = collectScreenSources(*project);
    // Each measured group goes in with the position it was seen from, and the scan files follow
    // with their own list of positions.
    for (const ScreenCloudSources::Measured& measured : sources.measured)
        editor.addPoints(measured.points, measured.position);
    editor.loadMultipleClouds(sources.scanFiles, sources.scanPositions, false);
    // The editor lives on the stack and outlasts exec(), so its fit and its selected points can
    // still be read further down.
    if (editor.exec() != QDialog::Accepted)
        return;

    // The answer comes back as translated text. The same strings therefore serve as list items and
    // in the comparisons below; an untranslated literal there would match in one language only.
    const QString updateCurrent = tr("Update Current Screen");
    const QString addNew = tr("Add Screen");
    UserPrompt::ItemRequest request;
    request.title = tr("Extraction");
    request.label = tr("Import As");
    request.items = QStringList { updateCurrent, addNew, tr("Add Points") };
    request.editable = false;
    request.parent = this;
    const std::optional<QString> chosen = UserPrompt::askItem(request);
    if (!chosen)
        return;

    if (*chosen == updateCurrent || *chosen == addNew) {
        Mapping* screen = nullptr;
        if (*chosen == addNew) {
            // The new screen is held by the pointer from addScreen. updateScreenSelector puts the
            // selector back on row 0, so selectedScreen() would then return the first screen
            // instead.
            screen = project->addScreen(0);
            updateScreenSelector();
        } else {
            screen = selectedScreen();
        }
        // A null screen, as when no row is selected, is skipped, and the 3D view is rebuilt only
        // if applyFittedShape reports success.
        if (screen && applyFittedShape(fittedShape(editor), *screen))
            deferredUpdate3dView();
        return;
    }

    // The points are appended to a copy of the marker panel's list. If appendImportedPoints
    // returns false, the copy is dropped and the panel keeps its list as it was.
    std::vector<TcontrolPoint> points = ui->markerSettings->controlPoints;
    if (!appendImportedPoints(points, editor.getSelectedPoints())) {
        UserPrompt::ask(UserPrompt::Icon::Warning, importPointsTitle(), importPointsWarning(), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    }
    ui->markerSettings->assignControlPoints(std::move(points));
    // Sent after the assignment, so that whoever listens finds the new list in the panel.
    emit ui->markerSettings->markersChanged();
}

void MainWindowKestrel::on_actionScreenAssistant_triggered()
{
    if (!isProjectOpen())
        return;
    // selectedScreen() reads project without a check of its own, so the test for an open project
    // has to come first.
    Mapping* screen = selectedScreen();
    if (!screen)
        return;
    const int type = screen->getMappingType();
    // The type is tested before the dialog opens; an unsupported one gets a warning and the screen
    // stays unchanged.
    if (!assistantSupports(type)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, screenAssistantTitle(), screenAssistantWarning(),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }

    if (runScreenAssistant(this, *screen))
        deferredUpdate3dView();
}

void MainWindowKestrel::on_actionFitting_triggered()
{
    if (!isProjectOpen())
        return;
    // The guarded pointer turns null when the Mapping is destroyed, which the test after exec()
    // relies on. A raw pointer would dangle there.
    QPointer<Mapping> screen = selectedScreen();
    if (!screen)
        return;
    const int type = screen->getMappingType();
    if (!fittingSupports(type)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, screenFittingTitle(), screenFittingWarning(),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }

    dlgFitting dialog;
    const FittingValues preset = fittingPreset(*screen);
    // Without a preset transform none of the preset sizes are taken either, and the dialog starts
    // from its own values.
    if (preset.presetTransform) {
        dialog.transform = preset.transform;
        dialog.cylinderRadius = preset.cylinderRadius;
        dialog.cylinderHeight = preset.cylinderHeight;
        dialog.sphereRadius = preset.sphereRadius;
    }
    std::vector<TcontrolPoint> points;
    // The points come from the project database here, while generateScreen extends the list held
    // by the marker panel.
    project->database->getControlPoints(points);
    dialog.setPoints(fittingPoints(points));
    // The type is set from the screen and then locked, because the result is written back to this
    // same screen and has to match its kind of shape.
    dialog.setFittingType(fittingTypeIndex(type));
    dialog.setFittingTypeEnabled(false);
    // The fit waits in an event loop; a screen removed meanwhile gets nothing.
    if (dialog.exec() != QDialog::Accepted || !screen)
        return;
    FittingValues result;
    result.transform = dialog.transform;
    result.cylinderRadius = dialog.cylinderRadius;
    result.cylinderHeight = dialog.cylinderHeight;
    result.sphereRadius = dialog.sphereRadius;
    applyFittingResult(result, *screen);
    deferredUpdate3dView();
}

// Opens the editor with no clouds loaded and ignores how it is closed, so nothing reaches the
// project.
void MainWindowKestrel::testPCL()
{
    DlgPointCloud editor;
    editor.exec();
}
