/*
 * Builds the Barco settings form in code and carries values both ways between its widgets and the
 * exporter. A user edit runs updateExporter(), which takes the unit table and the other fields and
 * passes them to the exporter's setters; the exporter's settingsChanged() runs updateUI(), which
 * fills the widgets again. The protected constructor builds and connects the form without filling
 * it, so a derived editor can create its own fields before the first updateUI().
 */
#include "exporters/warpunits/widgets/BarcoEditor.h"
#include "exporters/general/widgets/EditorTools.h"

#include "exporters/warpunits/BarcoExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

BarcoEditor::BarcoEditor(BarcoExporter* exporter_, QWidget* parent)
    : BarcoEditor(exporter_, parent, true)
{
    setObjectName(QStringLiteral("BarcoEditor"));
    resize(260, 260);
    // The delegated constructor has built all the widgets by now. A virtual call made here runs
    // this class's updateUI(), which is why a derived editor has to fill itself from its own
    // constructor.
    updateUI();
}

BarcoEditor::BarcoEditor(BarcoExporter* exporter_, QWidget* parent, bool withBla)
    : QWidget(parent)
    , exporter(exporter_)
{
    setWindowTitle(tr("Form"));
    formLayout = new QFormLayout(this);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    // Neither member has a value before this call, and the connects below use both, so the path
    // row has to come first.
    EditorTools::addExportPathRow(formLayout, le_export, pb_export);

    auto* labelOptions = new QLabel(tr("Options"));
    labelOptions->setObjectName(QStringLiteral("label_4"));
    auto* options = new QHBoxLayout;
    options->setObjectName(QStringLiteral("horizontalLayout"));
    cb_warping = new QCheckBox(tr("Warping"));
    cb_warping->setObjectName(QStringLiteral("cb_warping"));
    cb_warping->setToolTip(tr("export mesh containing warping information"));
    cb_shading = new QCheckBox(tr("Shading"));
    cb_shading->setObjectName(QStringLiteral("cb_shading"));
    options->addWidget(cb_warping);
    options->addWidget(cb_shading);
    // Without the BLA box cb_bla stays null, so code that touches it has to test it first.
    if (withBla) {
        cb_shading->setToolTip(tr("export blending, fadeout, ramps and clipping combined in an image"));
        cb_bla = new QCheckBox(tr("BLA"));
        cb_bla->setObjectName(QStringLiteral("cb_bla"));
        cb_bla->setToolTip(tr("export Black Level Adjust image"));
        options->addWidget(cb_bla);
    }
    formLayout->addRow(labelOptions, options);

    auto* labelUnits = new QLabel(tr("Warp Units"));
    labelUnits->setObjectName(QStringLiteral("label_3"));
    cb_directUpload = new QCheckBox(tr("Direct upload"));
    cb_directUpload->setObjectName(QStringLiteral("cb_directUpload"));
    formLayout->addRow(labelUnits, cb_directUpload);
    tw_warpUnits = new QTableWidget(0, 2);
    tw_warpUnits->setObjectName(QStringLiteral("tw_warpUnits"));
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
    formLayout->addRow(tw_warpUnits);

    connect(le_export, &QLineEdit::editingFinished, this, &BarcoEditor::updateExporter);
    // clicked comes from the user only, whereas toggled would also fire for the setChecked() calls
    // in updateUI() and write back a half-filled form. The list can hold a null cb_bla, hence the
    // test.
    for (QCheckBox* box : { cb_warping, cb_shading, cb_bla, cb_directUpload })
        if (box)
            connect(box, &QCheckBox::clicked, this, &BarcoEditor::updateExporter);
    // The check mark is part of the cell's item, so this one signal reports both an edited address
    // and a changed upload mark.
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &BarcoEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &BarcoEditor::on_pb_export_clicked);
    // Both slots are virtual, so these connections reach the overrides of a derived editor and it
    // need not connect the shared widgets again.
    connect(exporter, &Exporter::settingsChanged, this, &BarcoEditor::updateUI);
}

void BarcoEditor::updateUI()
{
    le_export->setText(exporter->exportPath);
    cb_warping->setChecked(exporter->warping);
    cb_shading->setChecked(exporter->shading);
    if (cb_bla)
        cb_bla->setChecked(exporter->bla);
    cb_directUpload->setChecked(exporter->directUpload);
    showUnitRows(tw_warpUnits, exporter->warpUnitInfos);
}

bool BarcoEditor::takeTable()
{
    bool changed = false;
    auto& entries = exporter->warpUnitInfos;
    // Rows and entries are paired by index up to the shorter of the two: with 3 entries and 2
    // rows, entries 0 and 1 are taken and entry 2 keeps its values.
    for (int i = 0; i < int(entries.size()) && i < tw_warpUnits->rowCount(); ++i) {
        const QTableWidgetItem* ip = tw_warpUnits->item(i, 0);
        const QTableWidgetItem* upload = tw_warpUnits->item(i, 1);
        // A cell without an item counts as an empty address, or as not marked for upload.
        const QString address = ip ? ip->text() : QString();
        const bool checked = upload && upload->checkState() == Qt::Checked;
        // The comparison has to precede the two assignments, since afterwards both sides would be
        // equal. The |= keeps an earlier row's change when later rows are the same.
        changed |= entries[size_t(i)].ip != address || entries[size_t(i)].upload != checked;
        entries[size_t(i)].ip = address;
        entries[size_t(i)].upload = checked;
    }
    return changed;
}

void BarcoEditor::updateExporter()
{
    // A changed row marks the project modified through one signal of its own.
    const bool rowsChanged = takeTable();
    // The setters may refill the editor, so every value is read first.
    const QString path = le_export->text();
    const bool warp = cb_warping->isChecked();
    const bool shade = cb_shading->isChecked();
    // Without the box the exporter's present value is handed back to it, so enableBLA() below
    // changes nothing.
    const bool blackLevel = cb_bla ? cb_bla->isChecked() : exporter->bla;
    const bool direct = cb_directUpload->isChecked();
    exporter->setExportPath(path);
    exporter->enableWarping(warp);
    exporter->enableShading(shade);
    exporter->enableBLA(blackLevel);
    exporter->enableDirectUpload(direct);
    // takeTable() writes the entries directly, without a setter. Sending the signal last lets the
    // refill it causes read the complete new settings.
    if (rowsChanged)
        emit exporter->settingsChanged();
}

void BarcoEditor::on_pb_export_clicked()
{
    // Setting a line edit's text from code does not emit editingFinished, so the new path is
    // passed on by a direct call.
    if (EditorTools::chooseFolder(this, le_export))
        updateExporter();
}
