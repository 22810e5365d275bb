#include "exporters/imagegenerators/widgets/xPlaneEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/xPlaneExporter.h"

#include "ui_xPlaneEditor.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

xPlaneEditor::xPlaneEditor(xPlaneExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::xPlaneEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &xPlaneEditor::updateExporter);
    connect(ui->cb_frustum, &QCheckBox::clicked, this, &xPlaneEditor::updateExporter);
    connect(ui->cb_warping, &QCheckBox::clicked, this, &xPlaneEditor::updateExporter);
    connect(ui->tw_slices, &QTableWidget::cellChanged, this, &xPlaneEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &xPlaneEditor::updateUI);
}

xPlaneEditor::~xPlaneEditor()
{
    // Closing a shown editor takes the focus from the path field or a cell in edit, whose
    // editingFinished or cellChanged would then reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
    disconnect(ui->tw_slices, nullptr, this, nullptr);
}

void xPlaneEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_warping->setChecked(exporter->isWarpingEnabled());
    ui->cb_frustum->setChecked(exporter->isFrustumEnabled());

    const std::vector<xPlaneExporter::ChannelInfo> rows = exporter->getChannelInfos();
    QTableWidget* table = ui->tw_slices;
    const bool blocked = table->blockSignals(true);
    table->setRowCount(int(rows.size()));
    // 50 px holds the check box; a larger font would clip the column's title, so it gets its room.
    table->setColumnWidth(1, std::max(50, table->horizontalHeader()->sectionSizeHint(1)));
    for (int i = 0; i < int(rows.size()); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(QString::number(rows[size_t(i)].id)));
        auto* upload = new QTableWidgetItem(QString());
        upload->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        upload->setCheckState(rows[size_t(i)].upload ? Qt::Checked : Qt::Unchecked);
        table->setItem(i, 1, upload);
    }
    table->blockSignals(blocked);
}

void xPlaneEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const bool warping = ui->cb_warping->isChecked();
    const bool frustum = ui->cb_frustum->isChecked();
    // Only the rows the table shows: the exporter's table may have been resized since it was filled.
    const QTableWidget* table = ui->tw_slices;
    std::vector<xPlaneExporter::ChannelInfo> rows = exporter->getChannelInfos();
    for (int i = 0; i < std::min(int(rows.size()), table->rowCount()); ++i) {
        const QTableWidgetItem* id = table->item(i, 0);
        const QTableWidgetItem* upload = table->item(i, 1);
        rows[size_t(i)].id = id ? id->text().toInt(nullptr, 10) : 0;
        rows[size_t(i)].upload = upload && upload->checkState() == Qt::Checked;
    }

    exporter->setExportPath(path);
    exporter->setWarping(warping);
    exporter->setFrustum(frustum);
    exporter->setChannelInfos(rows);
}

void xPlaneEditor::on_pb_export_clicked()
{
    UserPrompt::FileRequest request;
    request.mode = UserPrompt::FileMode::Open;
    request.caption = tr("Select Profile to patch");
    request.folder = ui->le_export->text();
    request.filter = tr("XPlane configuration(*.prf)");
    const QString chosen = UserPrompt::chooseFile(request);
    if (chosen.isEmpty())
        return;
    ui->le_export->setText(chosen);
    updateExporter();
}

void xPlaneEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
