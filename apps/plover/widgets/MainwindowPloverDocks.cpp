#include "MainwindowPlover.h"

#include "apps/plover/widgets/InterpolationsEditor.h"
#include "apps/plover/widgets/ShadingInfoEditor.h"
#include "apps/plover/widgets/ui_InterpolationsEditor.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/Mapping.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"

#include <QItemSelection>
#include <QTabWidget>

#include <algorithm>

namespace {

// What a decimal box shows for a stored value: clamped to its range and rounded to its decimals the
// way the box rounds. A value the box cannot show exactly (more decimals, out of range) must not count
// as an edit the user made, or refreshing any other field would overwrite it.
double shownValue(const QDoubleSpinBox* box, double stored)
{
    const double clamped = std::clamp(stored, box->minimum(), box->maximum());
    return QString::number(clamped, 'f', box->decimals()).toDouble();
}

int shownValue(const QSpinBox* box, double stored)
{
    return std::clamp(qRound(stored), box->minimum(), box->maximum());
}

} // namespace

MainwindowPlover::FormSignalsCut::~FormSignalsCut()
{
    for (QObject* child : window->findChildren<QObject*>())
        QObject::disconnect(child, nullptr, window, nullptr);
    QObject::disconnect(&window->project, nullptr, window, nullptr);
    // The editors outlive the project (widgets go after the members): they let go of it while it exists,
    // so no edit finished by the moving focus reaches a record or builder of a project already gone.
    // The form's pointers are gone by now; the widgets are not.
    for (ShadingInfoEditor* editor : window->findChildren<ShadingInfoEditor*>())
        editor->setShadingInfo(nullptr);
    for (InterpolationsEditor* editor : window->findChildren<InterpolationsEditor*>())
        editor->setProject(nullptr);
}

void MainwindowPlover::setupMappingDock()
{
    // The shading editor sits beside the mapping's own pages.
    if (auto* tabs = ui->mappingSettings->findChild<QTabWidget*>(QStringLiteral("tabWidget")))
        tabs->addTab(ui->shadingInfoSettings, tr("Shading"));
    ui->shadingInfoSettings->setEnabled(false);
    connect(ui->shadingInfoSettings, &ShadingInfoEditor::showClippingEditor, this,
        &MainwindowPlover::showClippingEditor);
    connect(ui->actionClippingEditor, &QAction::triggered, this, &MainwindowPlover::showClippingEditor,
        Qt::UniqueConnection);

    connect(ui->pb_useDefaultMapping, &QPushButton::clicked, this, &MainwindowPlover::useDefaultMapping);
    connect(ui->actionDuplicate_Current_Mapping, &QAction::triggered, this,
        &MainwindowPlover::duplicateCurrentMapping, Qt::UniqueConnection);
}

void MainwindowPlover::setupSettingsDock()
{
    for (QAbstractSpinBox* field :
        std::initializer_list<QAbstractSpinBox*> { ui->ed_bbScale, ui->ed_touchMargin, ui->ed_gamma,
            ui->sb_maxOverlap, ui->ed_blackLevel, ui->ed_oversizeH, ui->ed_oversizeV })
        connect(field, &QAbstractSpinBox::editingFinished, this, &MainwindowPlover::updateValue);
    connect(ui->le_bgImage, &QLineEdit::editingFinished, this, &MainwindowPlover::updateValue);
    connect(ui->cb_tarvikment, &QCheckBox::clicked, this, &MainwindowPlover::updateValue);
    connect(ui->cb_advancedBLC, &QCheckBox::clicked, this, &MainwindowPlover::updateValue);

    connect(ui->pb_database, &QPushButton::clicked, this, &MainwindowPlover::openDatabase);
    connect(ui->pb_bgImage, &QPushButton::clicked, this, &MainwindowPlover::openImage);

    connect(ui->cb_automaticUniformity, &QCheckBox::toggled, ui->sb_automaticUniformityAmount,
        &QWidget::setEnabled);
    ui->sb_automaticUniformityAmount->setEnabled(true);
    // The advanced correction works without the overlap count and the flat black level.
    connect(ui->cb_advancedBLC, &QCheckBox::toggled, this, [this](bool advanced) {
        for (QWidget* widget : std::initializer_list<QWidget*> {
                 ui->label_53, ui->sb_maxOverlap, ui->label_22, ui->ed_blackLevel })
            widget->setVisible(!advanced);
    });
    // The editor follows the project's settingsChanged() itself: the window adds no second refresh.
    ui->interpolationSettings->setProject(&project);
    ui->interpolationSettings->hide3dOverride();
}

void MainwindowPlover::bindMappingEditors(int index)
{
    const bool exists = index >= 0 && index < int(project.mappings.size());
    // setMapping keeps the editor on exactly one mapping's settingsChanged() and refreshes it once.
    ui->mappingSettings->setMapping(exists ? project.mappings[size_t(index)] : nullptr);
    // An edit of the current mapping moves the projectors' grids: the views and the clipping window
    // follow it.
    disconnect(mappingChangedConnection);
    if (exists)
        mappingChangedConnection = connect(project.mappings[size_t(index)], &Mapping::settingsChanged, this,
            &MainwindowPlover::onMappingChanged);
    // The blend records run parallel to the mappings; the editor follows the one of the same index.
    const bool shaded = index >= 0 && index < int(project.shadingInfos.size());
    ui->shadingInfoSettings->setShadingInfo(shaded ? project.shadingInfos[size_t(index)] : nullptr);
}

void MainwindowPlover::on_cb_mappings_currentIndexChanged(int index)
{
    if (!isProjectLoaded() || index < 0 || index >= int(project.mappings.size()))
        return;
    bindMappingEditors(index);

    QItemSelection rows;
    const std::vector<ProjectorData> records = project.projectors;
    for (size_t row = 0; row < records.size(); ++row) {
        if (project.mappingIndexOf(records[row].num) != index)
            continue;
        const QModelIndex cell = projectorListModel.index(int(row), 0);
        rows.select(cell, cell);
    }
    if (QItemSelectionModel* selection = ui->lv_projector->selectionModel())
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
    update2dView();
}

void MainwindowPlover::useDefaultMapping()
{
    if (!isProjectLoaded())
        return;
    project.setDefaultMapping();
    onProjectChanged();
}

void MainwindowPlover::duplicateCurrentMapping()
{
    const int index = ui->cb_mappings->currentIndex();
    if (!isProjectLoaded() || index < 0 || index >= int(project.mappings.size()))
        return;
    UserPrompt::ask(UserPrompt::Icon::Information, tr("Mappings"),
        tr("Duplicate current mapping %1").arg(index), UserPrompt::Ok, UserPrompt::Ok, this);
    project.duplicateMapping(index);
    onProjectChanged();
}

void MainwindowPlover::updateSettingsView()
{
    ui->le_database->setText(project.dbFileName);
    ui->le_bgImage->setText(project.fnmImage);
    ui->ed_bbScale->setValue(project.boundingBoxScale);
    ui->cb_tarvikment->setChecked(project.useTarvik);
    ui->ed_touchMargin->setValue(project.touchMargin);
    ui->ed_gamma->setValue(project.gamma);
    ui->cb_automaticUniformity->setChecked(project.autoUniformity);
    ui->sb_automaticUniformityAmount->setValue(qRound(project.autoUniformityAmount * 100.0));
    ui->cb_advancedBLC->setChecked(project.advancedBLC);
    ui->sb_maxOverlap->setValue(shownValue(ui->sb_maxOverlap, project.maxOverlap));
    ui->ed_blackLevel->setValue(project.blackLevel);
    ui->ed_oversizeH->setValue(project.oversizeH);
    ui->ed_oversizeV->setValue(project.oversizeV);
    ui->interpolationSettings->updateUI();
}

void MainwindowPlover::markWarpsStale()
{
    project.invalidateWarps();
}

void MainwindowPlover::reportSettingChanged()
{
    emit project.settingsChanged();
    project.setModified(true);
}

void MainwindowPlover::updateValue()
{
    if (!isProjectLoaded())
        return;
    // Every value is taken before the first one is stored: a refresh run by settingsChanged() must
    // not reset a field that is still to be compared.
    const double gamma = ui->ed_gamma->value();
    const bool advancedBLC = ui->cb_advancedBLC->isChecked();
    const double blackLevel = ui->ed_blackLevel->value();
    const int maxOverlap = ui->sb_maxOverlap->value();
    const double oversizeH = ui->ed_oversizeH->value();
    const double oversizeV = ui->ed_oversizeV->value();
    const bool useTarvik = ui->cb_tarvikment->isChecked();
    const double boundingBoxScale = ui->ed_bbScale->value();
    const QString image = ui->le_bgImage->text();
    const double touchMargin = ui->ed_touchMargin->value();

    if (gamma != shownValue(ui->ed_gamma, project.gamma))
        project.setGamma(gamma);
    if (advancedBLC != project.advancedBLC) {
        project.advancedBLC = advancedBLC;
        reportSettingChanged();
    }
    if (blackLevel != shownValue(ui->ed_blackLevel, project.blackLevel))
        project.setBlackLevel(blackLevel);
    if (maxOverlap != shownValue(ui->sb_maxOverlap, project.maxOverlap)) {
        project.maxOverlap = maxOverlap;
        reportSettingChanged();
    }
    if (oversizeH != shownValue(ui->ed_oversizeH, project.oversizeH)) {
        project.oversizeH = oversizeH;
        reportSettingChanged();
    }
    if (oversizeV != shownValue(ui->ed_oversizeV, project.oversizeV)) {
        project.oversizeV = oversizeV;
        reportSettingChanged();
    }
    if (useTarvik != project.useTarvik) {
        project.useTarvik = useTarvik;
        markWarpsStale();
        reportSettingChanged();
    }
    if (boundingBoxScale != shownValue(ui->ed_bbScale, project.boundingBoxScale)) {
        project.boundingBoxScale = float(boundingBoxScale);
        reportSettingChanged();
    }
    if (image != project.fnmImage) {
        project.fnmImage = image;
        reportSettingChanged();
    }
    updateTexture();

    // The margin only changes how the warps are fitted: they are rebuilt on their next use, and no
    // other part of the window has anything to redraw from the setting itself.
    if (touchMargin != shownValue(ui->ed_touchMargin, project.touchMargin)) {
        project.touchMargin = touchMargin;
        markWarpsStale();
        project.setModified(true);
    }

    update2dView();
    update3dView();
    updateStatusBar();
    if (clippingWindow->isVisible())
        updateClippingEditor();
}

void MainwindowPlover::on_cb_tarvikment_stateChanged(int state)
{
    const bool on = state != Qt::Unchecked;
    if (!isProjectLoaded() || on == project.useTarvik)
        return;
    project.useTarvik = on;
    markWarpsStale();
    reportSettingChanged();
}

void MainwindowPlover::on_cb_automaticUniformity_clicked(bool on)
{
    if (isProjectLoaded())
        project.setAutoUniformity(on);
}

void MainwindowPlover::on_sb_automaticUniformityAmount_editingFinished()
{
    const float amount = float(ui->sb_automaticUniformityAmount->value() * 0.01);
    if (!isProjectLoaded() || amount == project.autoUniformityAmount)
        return;
    project.autoUniformityAmount = amount;
    project.uniformityApplied = false;
    reportSettingChanged();
}

void MainwindowPlover::on_pb_oversize_test_clicked()
{
    if (!isProjectLoaded())
        return;
    const std::vector<ProjectorData> records = project.projectors;
    for (const ProjectorData& record : records) {
        const int x = int(project.oversizeH * record.res_x);
        const int y = int(project.oversizeV * record.res_y);
        // Black inside the addressable area less the margins, so the light beyond it shows on the dark grey.
        projectorPreview->previewRectangle(
            record.num, x, y, record.res_x - 2 * x, record.res_y - 2 * y, 0, 0, 0, 15, 15, 15);
    }
}
