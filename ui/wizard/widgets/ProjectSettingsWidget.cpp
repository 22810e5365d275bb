/*
 * Copies settings between a project and the controls of the panel, in both directions.
 * updateFromProject loads the controls and updateProject stores them; the project's type and
 * database file are only shown. A setting added to one of the two needs its counterpart in the
 * other, or the panel saves a value it never loaded. setDevelopVisible fills the list of
 * calibration modes that both rely on. Size hints are refreshed whenever the shown page or the
 * visible rows change, which keeps the dialog fitted to its content.
 */
#include "ProjectSettingsWidget.h"

#include "ui_ProjectSettingsWidget.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QComboBox>
#include <QLayout>
#include <QSizePolicy>
#include <QStackedWidget>

ProjectSettingsWidget::ProjectSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ProjectSettingsWidget)
{
    ui->setupUi(this);
    // The project's type is shown here, never changed.
    ui->cb_mode->setEnabled(false);
    // Sized by their entries from the start, so the dialog opens wide enough for them.
    for (QComboBox* box : findChildren<QComboBox*>())
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A stacked widget is as large as its largest page: only the page of the project's type counts.
    const auto fitPage = [this](int shown) {
        for (int i = 0; i < ui->stackedWidget->count(); ++i) {
            // An ignored policy takes a page out of the stack's size hint, and Preferred brings it
            // back once it is current. With three pages and page 1 shown, pages 0 and 2 are
            // ignored.
            const QSizePolicy::Policy policy = i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            ui->stackedWidget->widget(i)->setSizePolicy(policy, policy);
        }
        refreshSizeHints();
    };
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, fitPage);
    // currentChanged reports later changes only, so the page that is already current is fitted by
    // hand.
    fitPage(ui->stackedWidget->currentIndex());
}

void ProjectSettingsWidget::refreshSizeHints()
{
    // Showing and hiding rows before the panel is shown leaves the enclosing (nested) layouts with
    // the old sizes, and the dialog would open at those.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
    updateGeometry();
}

ProjectSettingsWidget::~ProjectSettingsWidget() = default;

// The list is rebuilt from empty, so the earlier selection is lost and repeated calls add no
// duplicates. The item data is the mode stored in the project and differs from the position:
// Concentric Circles sits at index 1 but carries 2. Look entries up by data, not by index.
void ProjectSettingsWidget::setDevelopVisible(bool visible)
{
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->label_mode, ui->cb_mode, ui->label_database,
             ui->le_database, ui->cb_useConfidence, ui->gb_interpolatedFill, ui->cb_extrapolateProjectors,
             ui->gb_RANSAC_filter })
        widget->setVisible(visible);
    ui->cb_calibrationMode->clear();
    ui->cb_calibrationMode->addItem(tr("Classic Dot"), 0);
    ui->cb_calibrationMode->addItem(tr("Concentric Circles"), 2);
    if (visible) {
        ui->cb_calibrationMode->addItem(tr("Modern Dot (Develop)"), 1);
        ui->cb_calibrationMode->addItem(tr("Zorbel BlendMasks (Develop)"), 3);
    }
    refreshSizeHints();
}

void ProjectSettingsWidget::updateFromProject(SorelProjectKestrel* project)
{
    if (!project)
        return;
    ui->cb_mode->setCurrentIndex(project->isTarvikProject() ? 1 : 0);
    ui->le_database->setText(project->dbFileName);

    ui->cb_positionCombination->setCurrentIndex(project->MergePositionsMode);
    ui->cb_useConfidence->setChecked(project->UseConfidence);
    ui->cb_extrapolateProjectors->setChecked(project->ExtrapolateProjectors);
    ui->sb_maxError->setValue(project->Accuracy);

    ui->cb_tarvikMode->setCurrentIndex(project->Mode);
    ui->cb_fillTarvik->setChecked(project->Fill);
    ui->cb_screenTarvik->setChecked(project->Screen);
    ui->cb_projectionTarvik->setChecked(project->Projection);

    // The check mark stands for the existence of a fill builder, and the number of its type
    // doubles as the index in the type list. With two entries, type 1 selects the second one and
    // type 2 gives -1.
    math::InterpolationBuilder* fill = project->getInterpolationBuilder(SorelProject::FILL_TARVIK, false);
    ui->gb_interpolatedFill->setChecked(fill != nullptr);
    if (fill)
        // Only polynomial and spline have an entry; any other type leaves the box without selection.
        ui->cb_interpolationType->setCurrentIndex(
            int(fill->type()) < ui->cb_interpolationType->count() ? int(fill->type()) : -1);

    ui->sb_triangulation_iteration->setValue(project->Iteration);
    ui->sb_triangulation_thresh->setValue(project->Thresh);

    ui->gb_SORFilter->setChecked(project->SOR);
    ui->gb_RANSAC_filter->setChecked(project->RANSAC);
    ui->sb_SORfilter->setValue(project->SIGMA);
    ui->sb_RANSAC_iterations->setValue(project->ITER);
    ui->sb_RANSAC_cellsize->setValue(project->SIZE);

    // findData gives -1 for a mode that is not listed, such as 1 while the development entries are
    // left out; the box then has no selection.
    ui->cb_calibrationMode->setCurrentIndex(ui->cb_calibrationMode->findData(project->CalibrationMode));

    ui->sb_CameraSystem_delay->setValue(project->CommunicationTimeout);
    ui->sb_OscSyncPort->setValue(project->OscSyncPort);
}

void ProjectSettingsWidget::updateProject(SorelProjectKestrel* project)
{
    if (!project)
        return;
    project->MergePositionsMode = ui->cb_positionCombination->currentIndex();

    const bool useConfidence = ui->cb_useConfidence->isChecked();
    // The flag is held by the project and again by the calibration of each camera, so a change has
    // to reach both. Cameras without a calibration are skipped.
    if (useConfidence != project->UseConfidence) {
        project->UseConfidence = useConfidence;
        for (CalibratedCamera* camera : project->cameras)
            if (camera && camera->calibration)
                camera->calibration->useConfidence = useConfidence;
    }
    const bool extrapolate = ui->cb_extrapolateProjectors->isChecked();
    if (extrapolate != project->ExtrapolateProjectors) {
        project->ExtrapolateProjectors = extrapolate;
        emit project->settingsChanged();
    }
    if (ui->sb_maxError->value() != project->Accuracy) {
        project->Accuracy = ui->sb_maxError->value();
        emit project->settingsChanged();
        project->setModified(true);
    }

    project->Mode = ui->cb_tarvikMode->currentIndex();
    project->Fill = ui->cb_fillTarvik->isChecked();
    project->Screen = ui->cb_screenTarvik->isChecked();
    project->Projection = ui->cb_projectionTarvik->isChecked();

    // A null builder is what updateFromProject shows as an unchecked group.
    if (!ui->gb_interpolatedFill->isChecked())
        project->setInterpolationBuilder(nullptr, SorelProject::FILL_TARVIK);
    else if (ui->cb_interpolationType->currentIndex() >= 0)
        project->setInterpolationType(ui->cb_interpolationType->currentIndex(), SorelProject::FILL_TARVIK);
    // A type without an entry (a combined builder) keeps its builder: no choice is no change.

    project->Iteration = ui->sb_triangulation_iteration->value();
    project->Thresh = ui->sb_triangulation_thresh->value();
    project->setModified(true);

    project->SOR = ui->gb_SORFilter->isChecked();
    project->RANSAC = ui->gb_RANSAC_filter->isChecked();
    project->SIGMA = ui->sb_SORfilter->value();
    project->ITER = ui->sb_RANSAC_iterations->value();
    project->SIZE = ui->sb_RANSAC_cellsize->value();

    const QVariant mode = ui->cb_calibrationMode->currentData();
    // Without a selection currentData is invalid, and mode 0, Classic Dot, is stored.
    project->CalibrationMode = mode.isValid() ? mode.toInt() : 0;
    // Each projector has its own copy of the detection mode, so it is set and announced for every
    // entry; the pointers in the map must not be null.
    for (auto& entry : project->baseProjectors) {
        entry.second->detection.mode = unsigned(project->CalibrationMode);
        emit entry.second->settingsChanged();
    }

    emit project->settingsChanged();
    project->setModified(true);

    project->setCommunicationTimeout(ui->sb_CameraSystem_delay->value());
    project->OscSyncPort = ui->sb_OscSyncPort->value();
}
