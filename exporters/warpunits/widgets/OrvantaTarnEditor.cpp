/*
 * Shows an OrvantaTarnExporter's folder, three output switches and warp units, and writes them
 * back after an edit. Control runs in a loop: a widget signal calls updateExporter(), its setters
 * lead to settingsChanged(), and updateUI() refills the form. The unit list goes through a local
 * copy, so a refill on the way does not cost the user's edit.
 */
#include "exporters/warpunits/widgets/OrvantaTarnEditor.h"
#include "exporters/general/widgets/EditorTools.h"

#include "exporters/warpunits/OrvantaTarnExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

OrvantaTarnEditor::OrvantaTarnEditor(OrvantaTarnExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("OrvantaTarnEditor"));
    setWindowTitle(tr("Tarn Editor"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Must run before updateUI() and the connections, since it is what gives le_export and
    // pb_export their widgets.
    EditorTools::addExportPathRow(form, le_export, pb_export);

    auto* labelOptions = new QLabel(tr("Options"));
    labelOptions->setObjectName(QStringLiteral("label_4"));
    cb_warping = new QCheckBox(tr("Warping"));
    cb_warping->setObjectName(QStringLiteral("cb_warping"));
    cb_warping->setToolTip(tr("export mesh containing warping information"));
    cb_shading = new QCheckBox(tr("Shading"));
    cb_shading->setObjectName(QStringLiteral("cb_shading"));
    cb_shading->setToolTip(tr("export blending, fadeout, ramps and clipping combined in an image"));
    cb_blacklevel = new QCheckBox(tr("BLA"));
    cb_blacklevel->setObjectName(QStringLiteral("cb_blacklevel"));
    cb_blacklevel->setToolTip(tr("export Black Level Adjust image"));
    auto* options = new QHBoxLayout;
    options->addWidget(cb_warping);
    options->addWidget(cb_shading);
    options->addWidget(cb_blacklevel);
    form->addRow(labelOptions, options);

    tw_warpUnits = new QTableWidget(0, 2);
    tw_warpUnits->setObjectName(QStringLiteral("tw_warpUnits"));
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
    layout->addWidget(tw_warpUnits);

    // The first fill precedes the connections, so cells it creates cannot reach updateExporter()
    // through cellChanged.
    updateUI();
    connect(le_export, &QLineEdit::editingFinished, this, &OrvantaTarnEditor::updateExporter);
    // clicked, unlike toggled, is not emitted by setChecked(), so a refill by updateUI() does not
    // come back as an edit.
    for (QCheckBox* box : { cb_warping, cb_shading, cb_blacklevel })
        connect(box, &QCheckBox::clicked, this, &OrvantaTarnEditor::updateExporter);
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &OrvantaTarnEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &OrvantaTarnEditor::on_pb_export_clicked);
    connect(exporter, &Exporter::settingsChanged, this, &OrvantaTarnEditor::updateUI);
}

void OrvantaTarnEditor::updateUI()
{
    le_export->setText(exporter->getExportPath());
    cb_warping->setChecked(exporter->isWarpingEnabled());
    cb_shading->setChecked(exporter->isShadingEnabled());
    cb_blacklevel->setChecked(exporter->isBLAEnabled());
    showUnitRows(tw_warpUnits, exporter->warpUnitInfos);
}

void OrvantaTarnEditor::updateExporter()
{
    const QString path = le_export->text();
    const bool warp = cb_warping->isChecked();
    const bool shade = cb_shading->isChecked();
    const bool blackLevel = cb_blacklevel->isChecked();
    // takeUnitRows() works on this copy while the exporter keeps its old list. If a user changes
    // an address, setExportPath() may redraw the table with the old one, but the copy still holds
    // the new one for setWarpUnitInfos().
    std::vector<OrvantaTarnExporter::WUInfo> units = exporter->getWarpUnitInfos();
    takeUnitRows(tw_warpUnits, units);
    exporter->setExportPath(path);
    exporter->enableWarping(warp);
    exporter->enableShading(shade);
    exporter->enableBLA(blackLevel);
    exporter->setWarpUnitInfos(units);
}

// A cancelled choice stores nothing. Otherwise the folder is picked up from le_export, together
// with the other widgets' current values.
void OrvantaTarnEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, le_export))
        updateExporter();
}
