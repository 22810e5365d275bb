#include "ui/screen/widgets/ScreenEditor.h"

#include "ui_MappingEditor.h"

ScreenEditor::ScreenEditor(QWidget* parent, Mapping* mapping)
    : MappingEditor(parent, mapping)
{
    ui->label_easy_culling->show();
    ui->cb_easy_culling->show();
    ui->label_traceMode->hide();
    ui->cb_traceMode->hide();
    const int uvTab = ui->tabWidget->indexOf(ui->tab_transformUV);
    if (uvTab >= 0)
        ui->tabWidget->removeTab(uvTab);
    setupTypeNames();
    setupDefaultTypes();
    updateUI();
}

void ScreenEditor::setupTypeNames()
{
    typeNames.clear();
    typeNames << tr("Perspective") << tr("Plane") << tr("Cylinder") << tr("Dome") << tr("Sphere Segment")
              << tr("Mesh") << tr("Torus");
}

void ScreenEditor::setupDefaultTypes()
{
    setAvailableTypes({ 1, 2, 3, 4, 5, 6 });
}
