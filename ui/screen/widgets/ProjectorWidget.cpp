/*
 * Carries values between the text fields of a tab page and its marker model. Finishing an edit in
 * any field writes them all to the model and emits changed(), while updateUI and updateRadius fill
 * the fields from the model. Setting text from code does not emit editingFinished, so filling the
 * fields starts no new update.
 */
#include "ui/screen/widgets/ProjectorWidget.h"

#include "ui/screen/MarkerProjector.h"

#include "ui_ProjectorWidget.h"

ProjectorWidget::ProjectorWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ProjectorWidget)
{
    ui->setupUi(this);
    for (QLineEdit* field : { ui->le_number, ui->le_resx, ui->le_resy, ui->le_rad })
        connect(field, &QLineEdit::editingFinished, this, &ProjectorWidget::updateProjector);
}

ProjectorWidget::~ProjectorWidget() = default;

void ProjectorWidget::updateProjector()
{
    if (!projector)
        return;
    projector->number = ui->le_number->text().toInt();
    if (!projector->changeResolution(ui->le_resx->text().toInt(), ui->le_resy->text().toInt())) {
        ui->le_resx->setText(QString::number(projector->width));
        ui->le_resy->setText(QString::number(projector->height));
    }
    if (!projector->markers.isEmpty()) {
        const int radius = ui->le_rad->text().toInt();
        // The field shows the first marker's radius but is written to every marker, so finishing
        // an edit in any field gives them all one radius.
        for (MarkerEntry& marker : projector->markers)
            marker.radius = radius;
    }
    emit changed();
}

void ProjectorWidget::updateRadius()
{
    // Also covers a page whose model is not set yet.
    if (!projector || projector->markers.isEmpty()) {
        ui->le_rad->setText(tr("no markers"));
        ui->le_rad->setEnabled(false);
        return;
    }
    ui->le_rad->setText(QString::number(projector->markers.front().radius));
    ui->le_rad->setEnabled(true);
}

void ProjectorWidget::updateUI()
{
    if (projector) {
        ui->le_number->setText(QString::number(projector->number));
        ui->le_resx->setText(QString::number(projector->width));
        ui->le_resy->setText(QString::number(projector->height));
    }
    updateRadius();
}
