/*
 * Offers a Perception3DExporter's export path and blending switch as a two-row form. A finished
 * edit sends both values to the exporter through updateExporter(), and settingsChanged() has
 * updateUI() show the stored state again.
 */
#include "exporters/warpunits/widgets/Perception3DEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/warpunits/Perception3DExporter.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Perception3DEditor::Perception3DEditor(Perception3DExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("Perception3DEditor"));
    setWindowTitle(tr("Form"));
    resize(291, 66);
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Sets le_export and pb_export, which have no value before this and are needed from updateUI()
    // on.
    EditorTools::addExportPathRow(form, le_export, pb_export);
    cb_blending = new QCheckBox(tr("Blending"));
    cb_blending->setObjectName(QStringLiteral("cb_blending"));
    form->addRow(QString(), cb_blending);

    // Done by hand once, because the signal connected below reports only later changes.
    updateUI();
    connect(le_export, &QLineEdit::editingFinished, this, &Perception3DEditor::updateExporter);
    // clicked leaves out changes made with setChecked(), so updateUI() does not trigger a write.
    connect(cb_blending, &QCheckBox::clicked, this, &Perception3DEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &Perception3DEditor::on_pb_export_clicked);
    connect(exporter, &Exporter::settingsChanged, this, &Perception3DEditor::updateUI);
}

void Perception3DEditor::updateUI()
{
    le_export->setText(exporter->getExportPath());
    cb_blending->setChecked(exporter->isBlendingEnabled());
}

void Perception3DEditor::updateExporter()
{
    // Storing one value refills the editor, so both are read first.
    const QString path = le_export->text();
    // Read after setExportPath(), the box could already be back at the stored state and the user's
    // click would be lost.
    const bool blend = cb_blending->isChecked();
    exporter->setExportPath(path);
    exporter->setBlending(blend);
}

void Perception3DEditor::on_pb_export_clicked()
{
    // Only a true result is stored; updateExporter() then reads the path from le_export.
    if (EditorTools::chooseFolder(this, le_export))
        updateExporter();
}
