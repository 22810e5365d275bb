/*
 * Lays out the form for a MIPSExporter and mirrors its settings: export path, output switches,
 * upload switches and a table of warp units. An edit runs updateExporter(), which takes the whole
 * form, table included, and calls all the setters used here. The exporter's settingsChanged()
 * leads back to updateUI(), which refills the form from the exporter's fields. The browse button
 * joins the same path by writing into the line edit first.
 */
#include "exporters/warpunits/widgets/MIPSEditor.h"
#include "exporters/general/widgets/EditorTools.h"

#include "exporters/warpunits/MIPSExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

MIPSEditor::MIPSEditor(MIPSExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("MIPSEditor"));
    setWindowTitle(tr("WarpUnits"));
    resize(257, 202);
    // getExistingDirectory() returns an empty string on cancel, which on_pb_export_clicked() takes
    // as keeping the old path. The slot calls this member at each click, so it can be replaced at
    // any time after construction.
    folderDialog = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    };

    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    // le_export and pb_export have no value before this call, so it must come ahead of the tool
    // tip and the connections that use them.
    EditorTools::addExportPathRow(form, le_export, pb_export);
    le_export->setToolTip(tr("export path"));

    auto* labelGeometry = new QLabel(tr("Geometry"));
    labelGeometry->setObjectName(QStringLiteral("label"));
    cb_warping = new QCheckBox(tr("Warping"));
    cb_warping->setObjectName(QStringLiteral("cb_warping"));
    cb_warping->setToolTip(tr("export mesh containing warping information"));
    form->addRow(labelGeometry, cb_warping);

    auto* labelShading = new QLabel(tr("Shading"));
    labelShading->setObjectName(QStringLiteral("label_2"));
    cb_shading = new QCheckBox(tr("General"));
    cb_shading->setObjectName(QStringLiteral("cb_shading"));
    cb_shading->setToolTip(tr("export blending, fadeout, ramps and clipping combined in an image"));
    cb_bla = new QCheckBox(tr("BLA"));
    cb_bla->setObjectName(QStringLiteral("cb_bla"));
    cb_bla->setToolTip(tr("export Black Level Adjust image"));
    auto* shadingRow = new QHBoxLayout;
    shadingRow->addWidget(cb_shading);
    shadingRow->addWidget(cb_bla);
    form->addRow(labelShading, shadingRow);

    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // A row added with a single widget spans both columns, as the table's row does further down.
    form->addRow(line);

    auto* labelUnits = new QLabel(tr("Warp Units"));
    labelUnits->setObjectName(QStringLiteral("label_3"));
    cb_directUpload = new QCheckBox(tr("Direct upload"));
    cb_directUpload->setObjectName(QStringLiteral("cb_directUpload"));
    cb_autoAccept = new QCheckBox(tr("Auto Accept"));
    cb_autoAccept->setObjectName(QStringLiteral("cb_autoAccept"));
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(cb_directUpload);
    unitRow->addWidget(cb_autoAccept);
    form->addRow(labelUnits, unitRow);

    tw_warpUnits = new QTableWidget(0, 2);
    tw_warpUnits->setObjectName(QStringLiteral("tw_warpUnits"));
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
    form->addRow(tw_warpUnits);

    connect(le_export, &QLineEdit::editingFinished, this, &MIPSEditor::updateExporter);
    for (QCheckBox* box : { cb_warping, cb_shading, cb_bla, cb_directUpload, cb_autoAccept })
        connect(box, &QCheckBox::clicked, this, &MIPSEditor::updateExporter);
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &MIPSEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &MIPSEditor::on_pb_export_clicked);

    // The first fill is made by hand, since settingsChanged() reports only later changes. Setting
    // texts and check marks in code emits neither editingFinished nor clicked, so those
    // connections do not write back during a fill.
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &MIPSEditor::updateUI);
}

MIPSEditor::~MIPSEditor() = default;

void MIPSEditor::updateUI()
{
    le_export->setText(exporter->exportPath);
    cb_warping->setChecked(exporter->warping);
    cb_shading->setChecked(exporter->shading);
    cb_bla->setChecked(exporter->bla);
    cb_directUpload->setChecked(exporter->directUpload);
    cb_autoAccept->setChecked(exporter->autoAccept);
    showUnitRows(tw_warpUnits, exporter->warpUnitInfos);
}

void MIPSEditor::updateExporter()
{
    // The cells go straight into the exporter's own list, without a setter. This has to precede
    // the setters: a refill caused by one of them would redraw the table from that list, and an
    // address just typed would be lost.
    takeUnitRows(tw_warpUnits, exporter->warpUnitInfos);
    // Each setter may refill the form, so every value is read before the first one is stored.
    const QString path = le_export->text();
    // Positions here match the setter calls below, from 0 for warping to 4 for auto accept. A new
    // box needs a place here and a call, plus its entry in the constructor's connect loop and in
    // updateUI().
    const bool values[] = { cb_warping->isChecked(), cb_shading->isChecked(), cb_bla->isChecked(),
        cb_directUpload->isChecked(), cb_autoAccept->isChecked() };
    exporter->setExportPath(path);
    exporter->enableWarping(values[0]);
    exporter->enableShading(values[1]);
    exporter->enableBLA(values[2]);
    exporter->enableDirectUpload(values[3]);
    exporter->enableAutoAccept(values[4]);
}

// Text set in code does not count as a finished edit, so the new path needs the explicit
// updateExporter().
void MIPSEditor::on_pb_export_clicked()
{
    const QString folder = folderDialog(tr("Export path"), le_export->text());
    if (folder.isEmpty())
        return;
    le_export->setText(folder);
    updateExporter();
}
