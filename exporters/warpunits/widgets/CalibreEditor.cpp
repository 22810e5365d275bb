/*
 * Builds the Calibre settings form in code and keeps it in step with the exporter. The constructor
 * creates and lays out the widgets, lets retranslate() put in the visible texts, connects the
 * signals and fills the form with updateUI(). User edits go through updateExporter(), which stores
 * the unit rows directly and the other values through setters; settingsChanged() brings the result
 * back through updateUI(). Texts and values are kept apart, so a language change renews the texts
 * without touching the settings.
 */
#include "exporters/warpunits/widgets/CalibreEditor.h"

#include "exporters/warpunits/CalibreExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// Returns the pointer with its own type, so a widget can be created, named and stored in its
// member in one statement.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Wraps each string in a paragraph, and turns an empty one into a line break so that it still
// takes up a line: {"a", ""} gives <p>a</p><p><br/></p> inside the body. The strings are inserted
// unescaped, so a "<" in a translation is read as markup.
QString richText(const QStringList& paragraphs)
{
    QString html = QStringLiteral("<html><head/><body>");
    for (const QString& p : paragraphs)
        html += QStringLiteral("<p>") + (p.isEmpty() ? QStringLiteral("<br/>") : p) + QStringLiteral("</p>");
    return html + QStringLiteral("</body></html>");
}

} // namespace

CalibreEditor::CalibreEditor(CalibreExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("CalibreEditor"));
    resize(384, 401);
    auto* form = new QFormLayout(this);
    le_export_path = named(new QLineEdit, "le_export_path");
    pb_export_path = named(new QPushButton, "pb_export_path");
    le_dim_x = named(new QLineEdit, "le_dim_x");
    le_dim_y = named(new QLineEdit, "le_dim_y");
    // The resolution is only displayed here; the user cannot type into these fields, yet
    // updateExporter() still reads them back.
    le_dim_x->setEnabled(false);
    le_dim_y->setEnabled(false);
    cb_enable_grid = named(new QCheckBox, "cb_enable_grid");
    cb_enable_warp = named(new QCheckBox, "cb_enable_warp");
    sb_user_map_no = named(new QSpinBox, "sb_user_map_no");
    // The spin box clamps what it is given: a stored map number of 0 is shown as 1, and the next
    // updateExporter() passes 1 on.
    sb_user_map_no->setRange(1, 8);
    cb_enable_blending = named(new QCheckBox, "cb_enable_blending");
    cb_enable_bla = named(new QCheckBox, "cb_enable_bla");
    cb_blend_warping = named(new QCheckBox, "cb_blend_warping");
    cb_upload_missing = named(new QCheckBox, "cb_upload_missing");
    cb_enable_direct_upload = named(new QCheckBox, "cb_enable_direct_upload");
    tw_warpUnits = named(new QTableWidget(0, 2), "tw_warpUnits");
    // Looping by reference stores the new labels in the member array, from which the rows below
    // and retranslate() take them by index.
    for (QLabel*& label : labels)
        label = new QLabel;

    // The widgets are created without a parent; adding these rows to the form, which is installed
    // on this editor, makes them its children, so they are deleted with it.
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(le_export_path);
    pathRow->addWidget(pb_export_path);
    form->addRow(labels[0], pathRow);
    auto* dimRow = new QHBoxLayout;
    dimRow->addWidget(new QLabel(QStringLiteral("x")));
    dimRow->addWidget(le_dim_x);
    dimRow->addWidget(new QLabel(QStringLiteral("y")));
    dimRow->addWidget(le_dim_y);
    form->addRow(labels[1], dimRow);
    auto* geometryRow = new QHBoxLayout;
    geometryRow->addWidget(cb_enable_grid);
    geometryRow->addWidget(cb_enable_warp);
    form->addRow(labels[2], geometryRow);
    form->addRow(labels[3], sb_user_map_no);
    auto* shadingRow = new QHBoxLayout;
    shadingRow->addWidget(cb_enable_blending);
    shadingRow->addWidget(cb_enable_bla);
    form->addRow(labels[4], shadingRow);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(cb_blend_warping);
    optionRow->addWidget(cb_upload_missing);
    form->addRow(optionRow);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->addRow(line);
    form->addRow(labels[5], cb_enable_direct_upload);
    form->addRow(tw_warpUnits);
    // Needs all the labels and controls to exist, since it sets text on them without checking.
    retranslate();

    connect(le_dim_x, &QLineEdit::editingFinished, this, &CalibreEditor::updateExporter);
    connect(le_dim_y, &QLineEdit::editingFinished, this, &CalibreEditor::updateExporter);
    // A typed path counts when the user finishes it, not only at the next other change.
    connect(le_export_path, &QLineEdit::editingFinished, this, &CalibreEditor::updateExporter);
    // A typed or stepped number is taken over on Enter or when the focus leaves the box.
    // setValue() does not emit this signal, so a refill does not come back through here.
    connect(sb_user_map_no, &QSpinBox::editingFinished, this, &CalibreEditor::updateExporter);
    // clicked is emitted for user actions and not for setChecked(), which keeps updateUI() from
    // triggering updateExporter() through these boxes.
    for (QCheckBox* box : { cb_enable_grid, cb_enable_warp, cb_enable_blending, cb_enable_bla,
             cb_blend_warping, cb_upload_missing, cb_enable_direct_upload })
        connect(box, &QCheckBox::clicked, this, &CalibreEditor::updateExporter);
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &CalibreEditor::updateExporter);
    connect(pb_export_path, &QPushButton::clicked, this, &CalibreEditor::on_pb_export_path_clicked);
    connect(exporter, &Exporter::settingsChanged, this, &CalibreEditor::updateUI);
    updateUI();
}

// Sets texts and tool tips only, so it can run again at any time without altering a setting. The
// index of each label matches the form row it was added to in the constructor: labels[3], for
// example, belongs to the map number.
void CalibreEditor::retranslate()
{
    setWindowTitle(tr("Form"));
    labels[0]->setText(tr("Export path"));
    labels[1]->setText(tr("Resolution"));
    labels[2]->setText(tr("Geometry"));
    labels[3]->setText(tr("Warpmap No."));
    labels[4]->setText(tr("Shading"));
    labels[5]->setText(tr("Warp Units"));
    pb_export_path->setText(tr("..."));
    const QString pathTip = richText({ tr("locate the folder, where all generated files are stored."),
        tr("(they are created there even if direct upload is activated)") });
    // The element type is spelled out because the three pointers have different static types, from
    // which no common one would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*> { labels[0], le_export_path, pb_export_path })
        w->setToolTip(pathTip);
    cb_enable_grid->setText(tr("Grid Files"));
    cb_enable_grid->setToolTip(
        richText({ tr("export warping information as grid file, used by calibre warp generator software") }));
    cb_enable_warp->setText(tr("Warp Files (warping on)"));
    cb_enable_warp->setToolTip(
        richText({ tr("export warp files, which can be transferred directly to the calibre units.") }));
    sb_user_map_no->setToolTip(
        tr("select the user map (1...8) where the warp information is stored on the unit"));
    cb_enable_blending->setText(tr("General"));
    cb_enable_blending->setToolTip(tr("activated shading calculation"));
    cb_enable_bla->setText(tr("Black Level Adjust"));
    cb_enable_bla->setToolTip(tr("activate black level calculation"));
    cb_blend_warping->setText(tr("Blend Warping"));
    cb_blend_warping->setToolTip(richText({ tr("Choose the type of created blending information:"),
        tr("-checked: the blend file has to be warped in the hardware unit"),
        tr("-unchecked: the blend file is already warped and no further processing should be applied") }));
    cb_upload_missing->setText(tr("create empty Blend/Warp"));
    // The empty last string becomes a blank line at the end of the tip.
    cb_upload_missing->setToolTip(richText({ tr("Create and upload 1:1 files if needed for export "),
        tr("If you want to export only BLA, you need Warping and blending (which does nothing) for "
           "digitalprojection to work"),
        QString() }));
    cb_enable_direct_upload->setText(tr("Direct Upload"));
    cb_enable_direct_upload->setToolTip(tr(
        "if direct upload is active, all files/information is transferred directly to the calibre units."));
    // This call creates the header items when the table has none yet, so it must come before
    // horizontalHeaderItem(), which would otherwise return null.
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
    tw_warpUnits->horizontalHeaderItem(0)->setToolTip(tr("ip address"));
    tw_warpUnits->horizontalHeaderItem(1)->setToolTip(tr("upload data to unit"));
    tw_warpUnits->setToolTip(tr("select the ip addresses of the calibre units."));
}

void CalibreEditor::changeEvent(QEvent* event)
{
    // Qt sends this event to widgets after a translator is installed or removed. Texts set once in
    // the constructor would stay in the old language.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // Forwarded for all change types, including the one handled above, because QWidget reacts to
    // others such as font or style changes.
    QWidget::changeEvent(event);
}

// Writes to the widgets only. The setters used on the line edits, the spin box and the check boxes
// do not emit the signals connected to updateExporter().
void CalibreEditor::updateUI()
{
    le_export_path->setText(exporter->exportPath);
    le_dim_x->setText(QString::number(exporter->dimX));
    le_dim_y->setText(QString::number(exporter->dimY));
    sb_user_map_no->setValue(exporter->userMapNumber);
    cb_enable_grid->setChecked(exporter->exportGridFiles);
    cb_enable_warp->setChecked(exporter->exportWarpFiles);
    cb_enable_blending->setChecked(exporter->exportBlendFiles);
    cb_enable_bla->setChecked(exporter->exportBlaFiles);
    cb_blend_warping->setChecked(exporter->blendWarping);
    cb_upload_missing->setChecked(exporter->uploadMissing);
    cb_enable_direct_upload->setChecked(exporter->directUpload);
    showUnitRows(tw_warpUnits, exporter->warpUnitInfos);
}

void CalibreEditor::updateExporter()
{
    // A changed row marks the project modified through one signal; several edits in one pass, one signal.
    bool rowsChanged = false;
    auto& rows = exporter->warpUnitInfos;
    // Pairs table rows with stored units by position and stops at the shorter list, so units
    // without a row keep their values.
    for (int i = 0; i < int(rows.size()) && i < tw_warpUnits->rowCount(); ++i) {
        const QTableWidgetItem* ip = tw_warpUnits->item(i, 0);
        const QTableWidgetItem* upload = tw_warpUnits->item(i, 1);
        // A missing item reads as an empty address, and below as an unset upload mark.
        const QString address = ip ? ip->text() : QString();
        const bool checked = upload && upload->checkState() == Qt::Checked;
        // Compared before the entry is overwritten. The flag is never reset, so one changed row
        // among several is enough.
        if (rows[size_t(i)].ip != address || rows[size_t(i)].upload != checked)
            rowsChanged = true;
        rows[size_t(i)].ip = address;
        rows[size_t(i)].upload = checked;
    }
    // Each setter below may refill the editor, so every value is read before the first of them.
    const QString path = le_export_path->text();
    // toInt() gives 0 for text that is not a whole number, including an empty field; "1920" gives
    // 1920.
    const int dimX = le_dim_x->text().toInt();
    const int dimY = le_dim_y->text().toInt();
    const int map = sb_user_map_no->value();
    const bool direct = cb_enable_direct_upload->isChecked();
    const bool bla = cb_enable_bla->isChecked();
    const bool blend = cb_enable_blending->isChecked();
    const bool warp = cb_enable_warp->isChecked();
    const bool grid = cb_enable_grid->isChecked();
    const bool blendWarping = cb_blend_warping->isChecked();
    const bool missing = cb_upload_missing->isChecked();
    // If this setter causes a refill, the widgets go back to the exporter's old values for
    // everything not yet passed on. The setters that follow use the local copies, so the user's
    // input survives.
    exporter->setExportPath(path);
    exporter->setDimX(dimX);
    exporter->setDimY(dimY);
    exporter->setUserMapNumber(map);
    exporter->setDirectUpload(direct);
    exporter->setExportBlaFiles(bla);
    exporter->setExportBlendFiles(blend);
    exporter->setExportWarpFiles(warp);
    exporter->setExportGridFiles(grid);
    exporter->setBlendWarping(blendWarping);
    exporter->setUploadMissing(missing);
    // The rows were written without a setter, so nothing has announced them yet. Coming last, the
    // signal lets its listeners see the rows and the other settings together.
    if (rowsChanged)
        emit exporter->settingsChanged();
}

void CalibreEditor::on_pb_export_path_clicked()
{
    // The dialog opens at the path now in the field, even one not yet passed to the exporter.
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select Export Folder"), le_export_path->text(), QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty string, which must not replace the present path.
    if (folder.isEmpty())
        return;
    le_export_path->setText(folder);
    // Text set from code does not emit editingFinished, so the new folder would otherwise reach
    // the exporter only with a later edit.
    updateExporter();
}
