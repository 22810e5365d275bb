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
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/mainwindow/ScreenFromFit.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/screen/widgets/dlgFitting.h"
#include "ui/view3d/widgets/DlgPointCloud.h"
#include "ui_DlgPointCloud.h"
#include "ui_SimpleScreenWidget.h"
#include "ui_dlgFitting.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

FittedShape fittedShape(const DlgPointCloud& editor)
{
    FittedShape shape;
    shape.fittingType = editor.ui->cb_fittingType->currentIndex();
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

void MainWindowKestrel::generateScreen()
{
    if (!isProjectOpen())
        return;
    DlgPointCloud editor;
    editor.ui->tb_develop->setVisible(!releaseMode);
    editor.ui->pb_mergeClouds->setVisible(!releaseMode);
    editor.ui->cb_fittingType->setCurrentIndex(FittedShape::Mesh);
    editor.ui->tabWidget->setCurrentIndex(1);

    const ScreenCloudSources sources = collectScreenSources(*project);
    for (const ScreenCloudSources::Measured& measured : sources.measured)
        editor.addPoints(measured.points, measured.position);
    editor.loadMultipleClouds(sources.scanFiles, sources.scanPositions, false);
    if (editor.exec() != QDialog::Accepted)
        return;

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
            screen = project->addScreen(0);
            updateScreenSelector();
        } else {
            screen = selectedScreen();
        }
        if (screen && applyFittedShape(fittedShape(editor), *screen))
            deferredUpdate3dView();
        return;
    }

    std::vector<TcontrolPoint> points = ui->markerSettings->controlPoints;
    if (!appendImportedPoints(points, editor.getSelectedPoints())) {
        UserPrompt::ask(UserPrompt::Icon::Warning, importPointsTitle(), importPointsWarning(), UserPrompt::Ok,
            UserPrompt::Ok, this);
        return;
    }
    ui->markerSettings->assignControlPoints(std::move(points));
    emit ui->markerSettings->markersChanged();
}

void MainWindowKestrel::on_actionScreenAssistant_triggered()
{
    if (!isProjectOpen())
        return;
    Mapping* screen = selectedScreen();
    if (!screen)
        return;
    const int type = screen->getMappingType();
    if (!assistantSupports(type)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, screenAssistantTitle(), screenAssistantWarning(),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }

    QDialog dialog(this);
    dialog.setWindowTitle(tr("Screen Assistant"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new SimpleScreenWidget(&dialog);
    editor->setMarkersVisible(false);
    editor->setAvailableTypes(assistantTypes());
    layout->addWidget(editor);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    Ui::SimpleScreenWidget* form = editor->ui;
    form->stackedWidget->setCurrentIndex(type - 1);
    const std::vector<int>& offered = editor->availableTypes;
    const int preselected = assistantPreselection(type);
    const auto found = std::find(offered.begin(), offered.end(), preselected);
    form->screenType->setCurrentIndex(found == offered.end() ? -1 : int(found - offered.begin()));

    const AssistantValues seed = assistantValues(*screen);
    form->plane_width->setValue(seed.plane_width);
    form->plane_height->setValue(seed.plane_height);
    form->plane_bottom->setValue(seed.plane_bottom);
    editor->setCylinderRadius(seed.cylinder_radius);
    form->cylinder_height->setValue(seed.cylinder_height);
    form->cylinder_bottom->setValue(seed.cylinder_bottom);
    editor->setCylinderAngle(seed.cylinder_angle);
    // The measures of the dome and the sphere follow each value, as when the user types it.
    for (const auto& entry : { std::make_pair(form->dome_radius, seed.dome_radius),
             std::make_pair(form->dome_pitchMin, seed.dome_pitchMin),
             std::make_pair(form->dome_posZ, seed.dome_posZ) }) {
        entry.first->setValue(entry.second);
        editor->updateDomeST();
    }
    for (const auto& entry : { std::make_pair(form->sphere_radius, seed.sphere_radius),
             std::make_pair(form->sphere_pitchMin, seed.sphere_pitchMin),
             std::make_pair(form->sphere_pitchMax, seed.sphere_pitchMax),
             std::make_pair(form->sphere_heading, seed.sphere_heading),
             std::make_pair(form->sphere_posZ, seed.sphere_posZ) }) {
        entry.first->setValue(entry.second);
        editor->updateSphereST();
    }
    editor->setMesh(screen->referenceMesh);

    if (dialog.exec() != QDialog::Accepted)
        return;
    const int chosen = form->screenType->currentIndex();
    if (chosen < 0 || size_t(chosen) >= offered.size())
        return;
    AssistantValues values;
    values.plane_width = form->plane_width->value();
    values.plane_height = form->plane_height->value();
    values.plane_bottom = form->plane_bottom->value();
    values.cylinder_radius = form->cylinder_radius->value();
    values.cylinder_height = form->cylinder_height->value();
    values.cylinder_bottom = form->cylinder_bottom->value();
    values.cylinder_angle = form->cylinder_angle->value();
    values.dome_radius = form->dome_radius->value();
    values.dome_pitchMin = form->dome_pitchMin->value();
    values.dome_posZ = form->dome_posZ->value();
    values.sphere_radius = form->sphere_radius->value();
    values.sphere_pitchMin = form->sphere_pitchMin->value();
    values.sphere_pitchMax = form->sphere_pitchMax->value();
    values.sphere_heading = form->sphere_heading->value();
    values.sphere_posZ = form->sphere_posZ->value();
    if (applyAssistantValues(offered[size_t(chosen)], values, *screen))
        deferredUpdate3dView();
}

void MainWindowKestrel::on_actionFitting_triggered()
{
    if (!isProjectOpen())
        return;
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
    if (preset.presetTransform) {
        dialog.transform = preset.transform;
        dialog.cylinderRadius = preset.cylinderRadius;
        dialog.cylinderHeight = preset.cylinderHeight;
        dialog.sphereRadius = preset.sphereRadius;
    }
    std::vector<TcontrolPoint> points;
    project->database->getControlPoints(points);
    dialog.setPoints(fittingPoints(points));
    dialog.ui->cb_fittingType->setCurrentIndex(fittingTypeIndex(type));
    dialog.ui->cb_fittingType->setEnabled(false);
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

void MainWindowKestrel::testPCL()
{
    DlgPointCloud editor;
    editor.exec();
}
