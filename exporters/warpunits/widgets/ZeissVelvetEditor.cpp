/*
 * Builds the form in code and copies values both ways between its widgets and the exporter. The
 * constructor fills the widgets before it connects them, so the first fill stores nothing. A
 * finished edit runs updateExporter(), which reads the widgets, stores the values and emits the
 * exporter's settingsChanged() when one of the four compared settings differs. That signal runs
 * updateUI(), which must not trigger updateExporter() in turn, or half-filled widgets would be
 * stored.
 */
#include "exporters/warpunits/widgets/ZeissVelvetEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/warpunits/ZeissVelvetExporter.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

ZeissVelvetEditor::ZeissVelvetEditor(ZeissVelvetExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("ZeissVelvetEditor"));
    setWindowTitle(tr("Form"));
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto* master = new QLabel(tr("Velvet Master:"));
    master->setObjectName(QStringLiteral("label"));
    auto* ipLabel = new QLabel(tr("IP"));
    ipLabel->setObjectName(QStringLiteral("label_3"));
    le_ip = new QLineEdit(QStringLiteral("127.0.0.1"));
    le_ip->setObjectName(QStringLiteral("le_ip"));
    auto* portLabel = new QLabel(tr("Port"));
    portLabel->setObjectName(QStringLiteral("label_4"));
    sb_port = new QSpinBox;
    sb_port->setObjectName(QStringLiteral("sb_port"));
    // The range comes before the value: a new spin box stops at 99 and would cut 8090 down to
    // that.
    sb_port->setRange(1000, 100000);
    sb_port->setValue(8090);
    auto* masterRow = new QHBoxLayout;
    masterRow->addWidget(ipLabel);
    masterRow->addWidget(le_ip);
    masterRow->addWidget(portLabel);
    masterRow->addWidget(sb_port);
    // Adding the row hands its widgets to this editor, so none of them needs an explicit parent.
    form->addRow(master, masterRow);

    cb_connect = new QCheckBox(tr("Connect to VelvetMaster"));
    cb_connect->setObjectName(QStringLiteral("cb_connect"));
    form->addRow(QString(), cb_connect);

    // Both pointers must be set by this call, as the tool tip and the connections below use them.
    EditorTools::addExportPathRow(form, le_export, pb_export);
    le_export->setToolTip(tr("export path"));

    tw_projectors = new QTableWidget(0, 1);
    tw_projectors->setObjectName(QStringLiteral("tw_projectors"));
    tw_projectors->setHorizontalHeaderLabels({ tr("Name") });
    tw_projectors->horizontalHeader()->setStretchLastSection(true);
    form->addRow(tw_projectors);

    updateUI();
    connect(le_export, &QLineEdit::editingFinished, this, &ZeissVelvetEditor::updateExporter);
    connect(le_ip, &QLineEdit::editingFinished, this, &ZeissVelvetEditor::updateExporter);
    connect(sb_port, &QSpinBox::editingFinished, this, &ZeissVelvetEditor::updateExporter);
    connect(tw_projectors, &QTableWidget::cellChanged, this, &ZeissVelvetEditor::updateExporter);
    connect(cb_connect, &QCheckBox::stateChanged, this, &ZeissVelvetEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &ZeissVelvetEditor::on_pb_export_clicked);
    connect(exporter, &Exporter::settingsChanged, this, &ZeissVelvetEditor::updateUI);
}

void ZeissVelvetEditor::updateUI()
{
    le_export->setText(exporter->exportPath);
    le_ip->setText(exporter->velvetMasterIP);
    sb_port->setValue(exporter->velvetMasterPort);
    // setChecked() emits stateChanged when the state flips. Unblocked, that would run
    // updateExporter() while the table still shows the old names, and these would overwrite the
    // exporter's new ones.
    const bool connectBlocked = cb_connect->blockSignals(true);
    cb_connect->setChecked(exporter->connectToVelvetMaster);
    cb_connect->blockSignals(connectBlocked);
    // Each setItem() would emit cellChanged. After the first of three rows, updateExporter() would
    // read the rows without items as empty and wipe the remaining names.
    const bool blocked = tw_projectors->blockSignals(true);
    tw_projectors->setRowCount(exporter->projectorNames.size());
    for (int i = 0; i < exporter->projectorNames.size(); ++i)
        tw_projectors->setItem(i, 0, new QTableWidgetItem(exporter->projectorNames[i]));
    tw_projectors->blockSignals(blocked);
}

void ZeissVelvetEditor::updateExporter()
{
    // Storing a value refills the editor, so every widget is read first.
    const QString path = le_export->text();
    const QString ip = le_ip->text();
    const int port = sb_port->value();
    const bool connectMaster = cb_connect->isChecked();
    QStringList names = exporter->projectorNames;
    // Only rows present on both sides are taken: with three names and two rows, the third name
    // keeps its value.
    for (int i = 0; i < names.size() && i < tw_projectors->rowCount(); ++i) {
        const QTableWidgetItem* item = tw_projectors->item(i, 0);
        names[i] = item ? item->text() : QString();
    }
    // Names change without a signal; the settings below signal once each when they differ.
    exporter->projectorNames = names;
    // Compared before the assignments below, which would make both sides equal. A port going from
    // 8090 to 8091 together with a new path gives one signal, not two.
    const bool changed = path != exporter->exportPath || ip != exporter->velvetMasterIP
        || port != exporter->velvetMasterPort || connectMaster != exporter->connectToVelvetMaster;
    exporter->exportPath = path;
    exporter->velvetMasterIP = ip;
    exporter->velvetMasterPort = port;
    exporter->connectToVelvetMaster = connectMaster;
    if (changed)
        emit exporter->settingsChanged();
}

void ZeissVelvetEditor::on_pb_export_clicked()
{
    // Text set by code does not emit editingFinished, so a chosen folder is stored by a direct
    // call.
    if (EditorTools::chooseFolder(this, le_export))
        updateExporter();
}
