/*
 * Links a form of print and mask settings with its exporter in both directions. User edits reach
 * updateExporter(), which stores the values in steps; a change can come back through
 * settingsChanged() and updateUI() while the later steps are still waiting to read their widgets.
 * That makes the order of reads and stores significant. The signals used for writing back are
 * mostly ones that only user actions emit; the slider's valueChanged is the exception and is cut
 * off during a refill.
 */
#include "exporters/imagegenerators/widgets/OpticalBlendsEditor.h"

#include "exporters/imagegenerators/OpticalBlendsExporter.h"

#include "ui_OpticalBlendsEditor.h"

#include <cmath>

OpticalBlendsEditor::OpticalBlendsEditor(OpticalBlendsExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::OpticalBlendsEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    // editingFinished, clicked and textActivated are not emitted when updateUI() sets the widgets
    // from code, so these connections cannot feed a refill back into the exporter.
    connect(ui->le_export, &QLineEdit::editingFinished, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->sb_printHeight, &QDoubleSpinBox::editingFinished, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->sb_printWidth, &QDoubleSpinBox::editingFinished, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->cb_brightnessAdjustion, &QCheckBox::clicked, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->cb_clipping, &QCheckBox::clicked, this, &OpticalBlendsEditor::updateExporter);
    // Unlike the other signals here, valueChanged also fires on setValue(). The updateUI() call
    // below drops this connection and makes it again.
    connect(ui->s_random, &QSlider::valueChanged, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->cb_paperFormat, &QComboBox::textActivated, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->sb_lpmm, &QDoubleSpinBox::editingFinished, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->cb_print_fiducial_marks, &QCheckBox::clicked, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->sb_fiducial_marks_dx, &QDoubleSpinBox::editingFinished, this,
        &OpticalBlendsEditor::updateExporter);
    connect(ui->sb_fiducial_marks_dy, &QDoubleSpinBox::editingFinished, this,
        &OpticalBlendsEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &OpticalBlendsEditor::updateUI);
}

OpticalBlendsEditor::~OpticalBlendsEditor()
{
    // Closing a shown editor takes the focus from an edit, whose editingFinished would then reach
    // this editor after its form is gone.
    for (QWidget* edit : std::initializer_list<QWidget*> { ui->le_export, ui->sb_printWidth,
             ui->sb_printHeight, ui->sb_lpmm, ui->sb_fiducial_marks_dx, ui->sb_fiducial_marks_dy })
        disconnect(edit, nullptr, this, nullptr);
}

void OpticalBlendsEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    // The shown... helpers pair each spin box with the exporter's value here, and updateExporter()
    // has to read the box through the same helper.
    shownWidth.show(ui->sb_printWidth, exporter->getPrintWidth());
    shownHeight.show(ui->sb_printHeight, exporter->getPrintHeight());
    ui->cb_brightnessAdjustion->setChecked(exporter->isBrightnessAdjustEnabled());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    // Placing the slider must not write back.
    disconnect(ui->s_random, nullptr, nullptr, nullptr);
    // Rounded because the value comes from a float: 0.29f times 100 is slightly below 29, and
    // truncation would move the slider to 28.
    const int random = int(std::lround(double(exporter->getRandomizeHalfetoneingValue()) * 100.0));
    ui->s_random->setValue(random);
    // Both connections are restored, as the disconnect removed every receiver of the slider,
    // including the label slot that setupUi had connected by name. Because all were removed first,
    // repeated refills do not pile up duplicates.
    connect(ui->s_random, &QSlider::valueChanged, this, &OpticalBlendsEditor::updateExporter);
    connect(ui->s_random, &QSlider::valueChanged, this, &OpticalBlendsEditor::on_s_random_valueChanged);
    // The slider moved while nothing was connected, so on_s_random_valueChanged() did not run and
    // the label has to be set here.
    ui->l_randomHalfetoning->setText(QString::number(random));
    ui->cb_paperFormat->setCurrentText(exporter->getcurrentPaperFormat());
    shownLpmm.show(ui->sb_lpmm, exporter->getLinesPerMillimeter());
    ui->cb_print_fiducial_marks->setChecked(exporter->isPrintFiducialMarks());
    shownDX.show(ui->sb_fiducial_marks_dx, exporter->getFiducialMarksDX());
    shownDY.show(ui->sb_fiducial_marks_dy, exporter->getFiducialMarksDY());
}

void OpticalBlendsEditor::updateExporter()
{
    // Step by step: a change may refill the form before the next step reads it, so a size typed over
    // a preset has turned the paper format into "User defined" by the time the format is read. The
    // widgets of one step are read together, as one refill could otherwise undo its second value.
    exporter->setExportPath(ui->le_export->text());
    exporter->setPrintWidth(shownWidth.read(ui->sb_printWidth, exporter->getPrintWidth()));
    exporter->setPrintHeight(shownHeight.read(ui->sb_printHeight, exporter->getPrintHeight()));

    // Read before the first store of this group: a refill after setBrightnessAdjust() would put
    // the clipping box and the slider back to the exporter's old values, and the user's change
    // would be lost.
    const bool brightness = ui->cb_brightnessAdjustion->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    // Inverse of the scaling in updateUI(): slider position 29 is stored as 0.29 and comes back as
    // 29.
    const float random = float(ui->s_random->value()) / 100.0f;
    exporter->setBrightnessAdjust(brightness);
    exporter->setClipping(clipping);
    exporter->setRandomizeHalfetoneingValue(random);

    exporter->setCurrentPaperFormat(ui->cb_paperFormat->currentText());

    // Read only now, after the paper format is stored, so a refill caused by that step is already
    // in the widgets. These four are then held in locals until all are stored.
    const double lpmm = shownLpmm.read(ui->sb_lpmm, exporter->getLinesPerMillimeter());
    const bool marks = ui->cb_print_fiducial_marks->isChecked();
    const double dX = shownDX.read(ui->sb_fiducial_marks_dx, exporter->getFiducialMarksDX());
    const double dY = shownDY.read(ui->sb_fiducial_marks_dy, exporter->getFiducialMarksDY());
    exporter->setLinesPerMillimeter(lpmm);
    exporter->setPrintFiducialMarks(marks);
    exporter->setFiducialMarksDX(dX);
    exporter->setFiducialMarksDY(dY);
}

void OpticalBlendsEditor::on_pb_export_clicked()
{
    // Storing goes through the whole form, so the other widgets' current contents are written
    // along with the new folder.
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

// Shows the slider's whole-number position, not the fraction the exporter holds, and stores
// nothing itself.
void OpticalBlendsEditor::on_s_random_valueChanged(int value)
{
    ui->l_randomHalfetoning->setText(QString::number(value));
}
