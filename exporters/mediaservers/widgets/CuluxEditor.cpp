/*
 * Keeps a form and a CuluxExporter in step in both directions. updateUI() copies the exporter's
 * settings into the widgets, and updateExporter() reads the widgets and stores the settings again.
 * An edit runs updateExporter(), whose stores come back through settingsChanged() to updateUI(),
 * so refilling must not look like another edit. That is why the table and the unit box are blocked
 * while they are filled, and why the other inputs are connected through signals that only user
 * input raises. The units per 1000 pixels take their own path, from a picked resolution straight
 * to the exporter.
 */
#include "exporters/mediaservers/widgets/CuluxEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/CuluxExporter.h"

#include "ui_CuluxEditor.h"

#include <QSignalBlocker>
#include <QStringList>

#include <initializer_list>
#include <vector>

namespace {

// With no precision given, 'g' prints six significant digits: 8.3333333 becomes "8.33333". The
// text is therefore for display only.
QString unitsText(float unitsPer1000px)
{
    return QStringLiteral("%1").arg(double(unitsPer1000px), 0, 'g');
}

} // namespace

CuluxEditor::CuluxEditor(CuluxExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::CuluxEditor)
    , exporter(exporter_)
{
    // on_pb_export_clicked() has no connect() below: setupUi() binds slots named
    // on_<object>_<signal> by name, so renaming the slot or the button cuts the link without a
    // compile error.
    ui->setupUi(this);
    // The box is only hidden. updateUI() still fills it and updateExporter() still reads it, which
    // carries the exporter's value through unchanged.
    ui->cb_bla->hide();
    // Only the 2D path places its camera in front of the content plane.
    const bool contentPlane = !exporter->is3dPath();
    // Hidden boxes also stay part of both copies, so their stored values survive an edit made in
    // the 3D path. The casts give the list a single element type.
    for (QWidget* w : { static_cast<QWidget*>(ui->label_3), static_cast<QWidget*>(ui->label_4),
             static_cast<QWidget*>(ui->sb_contentWidth), static_cast<QWidget*>(ui->label_5),
             static_cast<QWidget*>(ui->sb_contentHeight), static_cast<QWidget*>(ui->label_6),
             static_cast<QWidget*>(ui->sb_camDistance) })
        w->setVisible(contentPlane);
    // The first fill comes before the connections, so opening the editor stores nothing.
    updateUI();

    connect(ui->le_export, &QLineEdit::editingFinished, this, &CuluxEditor::updateExporter);
    // clicked() is raised by the user but not by setChecked(), so a refill does not start a store.
    // editingFinished() behaves the same way towards setText() and setValue().
    connect(ui->cb_warping, &QCheckBox::clicked, this, &CuluxEditor::updateExporter);
    connect(ui->cb_shading, &QCheckBox::clicked, this, &CuluxEditor::updateExporter);
    for (QDoubleSpinBox* box : { ui->sb_contentWidth, ui->sb_contentHeight, ui->sb_camDistance })
        connect(box, &QDoubleSpinBox::editingFinished, this, &CuluxEditor::updateExporter);
    // cellChanged() also fires when code sets an item, so updateUI() has to block the table while
    // filling it.
    connect(ui->tw_channels, &QTableWidget::cellChanged, this, &CuluxEditor::updateExporter);
    connect(ui->gb_automation, &QGroupBox::clicked, this, &CuluxEditor::updateExporter);
    connect(ui->le_pb_master_ip, &QLineEdit::editingFinished, this, &CuluxEditor::updateExporter);
    connect(ui->sp_domain_id, &QSpinBox::editingFinished, this, &CuluxEditor::updateExporter);
    connect(ui->cb_invertY, &QCheckBox::clicked, this, &CuluxEditor::updateExporter);
    connect(ui->cb_unitTranslationMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &CuluxEditor::updateExporter);
    connect(ui->cb_pixel, &QCheckBox::clicked, this, &CuluxEditor::updateExporter);
    connect(
        ui->tb_initWithResolution, &QToolButton::clicked, this, &CuluxEditor::updateFixed3DUnitsPer1000Pixel);
    connect(exporter, &Exporter::settingsChanged, this, &CuluxEditor::updateUI);
}

// The destructor body runs before the form and the child widgets go, which makes it the last
// moment to cut these links. An input newly connected through editingFinished() belongs in this
// list too.
CuluxEditor::~CuluxEditor()
{
    // Closing takes the focus from an edit, whose editingFinished() must not reach a deleted form.
    for (QWidget* w : std::initializer_list<QWidget*> { ui->le_export, ui->le_pb_master_ip, ui->sp_domain_id,
             ui->sb_contentWidth, ui->sb_contentHeight, ui->sb_camDistance })
        disconnect(w, nullptr, this, nullptr);
}

void CuluxEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_warping->setChecked(exporter->isWarpingEnabled());
    ui->cb_shading->setChecked(exporter->isShadingEnabled());
    ui->cb_bla->setChecked(exporter->isBLAEnabled());
    ui->le_pb_master_ip->setText(exporter->getPbIP());
    ui->sp_domain_id->setValue(exporter->getPbDomain());
    ui->gb_automation->setChecked(exporter->getDoAutomation());
    ui->cb_invertY->setChecked(exporter->getInvertY());
    ui->cb_pixel->setChecked(exporter->getPixels());
    {
        // Without the blocker the first setItem() would call updateExporter() in the middle of the
        // fill, and rows not yet refreshed would be stored over the exporter's newer values.
        const QSignalBlocker blocker(ui->tw_channels);
        const std::vector<PBInfo>& infos = *exporter->getPBInfos();
        ui->tw_channels->setRowCount(int(infos.size()));
        for (int i = 0; i < int(infos.size()); ++i) {
            // The table takes ownership of the new item and deletes the one it replaces, so
            // repeated refills do not pile up items.
            ui->tw_channels->setItem(i, 0, new QTableWidgetItem(QString::number(infos[size_t(i)].siteID)));
            ui->tw_channels->setItem(i, 1, new QTableWidgetItem(QString::number(infos[size_t(i)].domainID)));
        }
    }
    ui->gb_automation->setEnabled(exporter->canDoAutomation());
    ui->l_gu_pix->setText(unitsText(exporter->getFixed3dUnitsPer1000Pixel()));
    {
        // setCurrentIndex() raises currentIndexChanged() for changes made by code as well.
        // Unblocked, it would start a store before the content boxes below are refilled.
        const QSignalBlocker blocker(ui->cb_unitTranslationMode);
        // The mode is used directly as the list index, so the order of the entries in the form
        // must match the exporter's mode numbers.
        ui->cb_unitTranslationMode->setCurrentIndex(exporter->getUnitTranslationMode());
    }
    ui->tb_initWithResolution->setEnabled(exporter->getUnitTranslationMode() != 0);
    const QString suffix = exporter->getPixels() ? QStringLiteral(" px") : QString();
    for (QDoubleSpinBox* box : { ui->sb_contentWidth, ui->sb_contentHeight, ui->sb_camDistance })
        box->setSuffix(suffix);
    shownWidth.show(ui->sb_contentWidth, double(exporter->getContentWidth()));
    shownHeight.show(ui->sb_contentHeight, double(exporter->getContentHeight()));
    shownDistance.show(ui->sb_camDistance, double(exporter->getCameraDistance()));
}

void CuluxEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one is stored. The units
    // label only shows the value: read back, it would lose digits.
    const QString path = ui->le_export->text();
    const bool warping = ui->cb_warping->isChecked();
    const bool shading = ui->cb_shading->isChecked();
    const bool bla = ui->cb_bla->isChecked();
    // The exporter's current value is passed along as the one to keep if the box was not changed
    // since the last refill.
    const float width = float(shownWidth.read(ui->sb_contentWidth, double(exporter->getContentWidth())));
    const float height = float(shownHeight.read(ui->sb_contentHeight, double(exporter->getContentHeight())));
    const float distance
        = float(shownDistance.read(ui->sb_camDistance, double(exporter->getCameraDistance())));
    const QString ip = ui->le_pb_master_ip->text();
    const int domain = ui->sp_domain_id->value();
    const bool automation = ui->gb_automation->isChecked();
    const bool invertY = ui->cb_invertY->isChecked();
    const bool pixels = ui->cb_pixel->isChecked();
    const int unit = ui->cb_unitTranslationMode->currentIndex();
    // Working on a copy keeps the edits apart from the refills that the stores below set off, and
    // preserves the fields of an entry that the table does not show.
    std::vector<PBInfo> infos = *exporter->getPBInfos();
    for (int i = 0; i < int(infos.size()); ++i) {
        // A missing cell leaves the stored number as it is, while text that is not a number
        // becomes 0.
        if (const QTableWidgetItem* site = ui->tw_channels->item(i, 0))
            infos[size_t(i)].siteID = site->text().toInt();
        if (const QTableWidgetItem* device = ui->tw_channels->item(i, 1))
            infos[size_t(i)].domainID = device->text().toInt();
    }

    exporter->setExportPath(path);
    exporter->enableWarping(warping);
    exporter->enableShading(shading);
    exporter->enableBLA(bla);
    exporter->setContentWidth(width);
    exporter->setContentHeight(height);
    exporter->setCameraDistance(distance);
    exporter->setPbIP(ip);
    exporter->setPbDomain(domain);
    exporter->setDoAutomation(automation);
    exporter->setInvertY(invertY);
    exporter->setPixels(pixels);
    exporter->setUnitTranslationMode(unit);
    // These stores may refill the table as well, but the values come from the local copy, so later
    // rows still get what the user typed.
    for (int i = 0; i < int(infos.size()); ++i)
        exporter->setPBInfo(i, infos[size_t(i)]);
}

void CuluxEditor::updateFixed3DUnitsPer1000Pixel()
{
    QStringList resolutions;
    for (const PBResolution& r : exporter->getPBResolutions())
        resolutions << QStringLiteral("%1x%2").arg(r.width).arg(r.height);
    // Sorted as text, so "1024x768" comes before "800x600". Projectors sharing a resolution then
    // give one entry.
    resolutions.sort();
    resolutions.removeDuplicates();

    UserPrompt::ItemRequest request;
    request.title = tr("Fixed Unit Relationship");
    request.label = tr("Resolution currently in use: ");
    request.items = resolutions;
    request.current = 0;
    // A fixed list guarantees that the answer has the "width x height" form that is split below.
    request.editable = false;
    request.parent = this;
    // A cancelled prompt or an empty answer leaves the stored units untouched.
    const std::optional<QString> chosen = UserPrompt::askItem(request);
    if (!chosen || chosen->isEmpty())
        return;
    // Only the width counts: "1920x1080" gives 1920, then 1920 * 0.0625 = 120 and 1000 / 120 =
    // 8.3333. Doubling the width to 3840 halves the result to 4.1667.
    const float width = chosen->section(QLatin1Char('x'), 0, 0).toFloat();
    const float units = float(1000.0 / (double(width) * 0.0625));
    ui->l_gu_pix->setText(unitsText(units));
    // The exporter gets the full float, not the shortened text of the label.
    exporter->setFixed3dUnitsPer1000Pixel(units);
}

void CuluxEditor::on_pb_export_clicked()
{
    // A path set by code raises no editingFinished(), so the store has to be started here. A
    // refused choice stores nothing.
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Export path")))
        updateExporter();
}
