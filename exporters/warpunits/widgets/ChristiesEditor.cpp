/*
 * Builds the settings form for the Christie exporter in code and keeps form and exporter in step.
 * An edit runs updateExporter(), which reads the form as a whole and passes it to the exporter's
 * setters; settingsChanged() leads back to updateUI(), which refills the form and enables the
 * fields that fit the Twist version. The browse buttons put a chosen path into its line edit and
 * then take the same route. Visible texts are set apart from the widgets, in retranslate(), so a
 * language change can renew them in place.
 */
#include "exporters/warpunits/widgets/ChristiesEditor.h"

#include "exporters/warpunits/ChristiesExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

// The widgets are created without a parent; adding them to the grid installed on this editor,
// directly or through a nested layout, makes the editor their parent, which deletes them. The
// order matters: build, tab order, texts, edit connections, first fill, and only then the
// exporter's signal.
ChristiesEditor::ChristiesEditor(ChristiesExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("ChristiesEditor"));
    resize(302, 293);
    // The browse slots call the dialog members at each click, so a replacement assigned after
    // construction works from the next click on. Cancel, or an accept with nothing selected,
    // yields an empty string, which the slots take as no change.
    folderDialog = [this](const QString& title, const QString& start) {
        QFileDialog dialog(this, title, start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setViewMode(QFileDialog::Detail);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    fileDialog = [this](const QString& title, const QString& start) {
        return QFileDialog::getOpenFileName(this, title, start, tr("Twist file(*.twist)"));
    };

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Hands the widget back with its own type, so it can be created, named and stored in its
    // member in one statement.
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    const auto pathRow = [&](int row, QLabel* label, QLineEdit* edit, QPushButton* button) {
        grid->addWidget(label, row, 0);
        auto* box = new QHBoxLayout;
        box->addWidget(edit);
        box->addWidget(button);
        grid->addLayout(box, row, 1);
    };

    label_twist_version = named(new QLabel, "label_twist_version");
    cb_twist_version = named(new QComboBox, "cb_twist_version");
    // Two blank items hold the places that retranslate() fills by index. The index doubles as the
    // version stored for a new choice: 0 for 1.5.x, 1 for 1.6.x.
    cb_twist_version->addItem(QString());
    cb_twist_version->addItem(QString());
    grid->addWidget(label_twist_version, 0, 0);
    grid->addWidget(cb_twist_version, 0, 1);

    label_templatePath = named(new QLabel, "label_templatePath");
    le_templatePath = named(new QLineEdit, "le_templatePath");
    pb_templatePath = named(new QPushButton, "pb_templatePath");
    label_templatePath->setBuddy(le_templatePath);
    pathRow(1, label_templatePath, le_templatePath, pb_templatePath);

    label_export = named(new QLabel, "label_export");
    le_export = named(new QLineEdit, "le_export");
    pb_export = named(new QPushButton, "pb_export");
    label_export->setBuddy(le_export);
    pathRow(2, label_export, le_export, pb_export);

    label_twist_file = named(new QLabel, "label_twist_file");
    label_twist_file->setAcceptDrops(false);
    le_source_twist = named(new QLineEdit, "le_source_twist");
    pb_source_twist = named(new QPushButton, "pb_source_twist");
    pathRow(3, label_twist_file, le_source_twist, pb_source_twist);

    label_options = named(new QLabel, "label_options");
    grid->addWidget(label_options, 4, 0);
    auto* options = new QGridLayout;
    options->setObjectName(QStringLiteral("gridLayout_options"));
    cb_warping = named(new QCheckBox, "cb_warping");
    cb_shading = named(new QCheckBox, "cb_shading");
    cb_bla = named(new QCheckBox, "cb_bla");
    cb_create = named(new QCheckBox, "cb_create");
    cb_patch = named(new QCheckBox, "cb_patch");
    cb_upload = named(new QCheckBox, "cb_upload");
    options->addWidget(cb_warping, 0, 0);
    options->addWidget(cb_shading, 0, 1);
    options->addWidget(cb_bla, 0, 2);
    options->addWidget(cb_create, 1, 0);
    options->addWidget(cb_patch, 1, 1);
    options->addWidget(cb_upload, 1, 2);
    grid->addLayout(options, 4, 1);

    tw_warpUnits = named(new QTableWidget(2, 2), "tw_warpUnits");
    tw_warpUnits->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(tw_warpUnits, 7, 0, 1, 2);

    // Qt links two widgets in the tab order only if they share a window, so this has to follow the
    // layout calls that give them their parent. Each call continues from the widget the previous
    // one ended on.
    setTabOrder(le_templatePath, pb_templatePath);
    setTabOrder(pb_templatePath, le_export);
    setTabOrder(le_export, pb_export);
    retranslate();

    // editingFinished and clicked are not emitted by setText() or setChecked(), so a refill does
    // not write back through them. currentIndexChanged also fires for a change made in code, which
    // is why updateUI() blocks the combo box.
    for (QLineEdit* edit : { le_export, le_templatePath, le_source_twist })
        connect(edit, &QLineEdit::editingFinished, this, &ChristiesEditor::updateExporter);
    connect(cb_twist_version, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ChristiesEditor::updateExporter);
    for (QCheckBox* box : { cb_bla, cb_shading, cb_warping, cb_create, cb_upload, cb_patch })
        connect(box, &QCheckBox::clicked, this, &ChristiesEditor::updateExporter);
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &ChristiesEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &ChristiesEditor::on_pb_export_clicked);
    connect(pb_templatePath, &QPushButton::clicked, this, &ChristiesEditor::on_pb_templatePath_clicked);
    connect(pb_source_twist, &QPushButton::clicked, this, &ChristiesEditor::on_pb_source_twist_clicked);

    // The first fill is made by hand because settingsChanged() reports only later changes. With
    // this editor as the receiver, Qt drops that connection when the editor is destroyed.
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &ChristiesEditor::updateUI);
    // An explicit hide() holds when the editor itself is shown later. The upload box is still
    // filled by updateUI() and read by updateExporter(), so its setting survives an edit of
    // another field.
    cb_bla->hide();
    cb_upload->hide();
    tw_warpUnits->hide();
}

ChristiesEditor::~ChristiesEditor() = default;

// Runs at the end of building and again after each language change; tr() looks its text up at
// every call. It needs all the labels, buttons and both combo items to exist. A new widget with a
// visible text needs its line here as well.
void ChristiesEditor::retranslate()
{
    setWindowTitle(tr("Form"));
    const QString versionTip = tr("Select the Twist software version you intent to use.");
    label_twist_version->setText(tr("Twist version"));
    label_twist_version->setToolTip(versionTip);
    cb_twist_version->setItemText(0, tr("1.5.x"));
    cb_twist_version->setItemText(1, tr("1.6.x"));
    cb_twist_version->setToolTip(versionTip);
    const QString templateTip
        = tr("The path, where the christie template files are stored. Usually they are in "
             "the \"program folder/templates/Christie\"");
    label_templatePath->setText(tr("Templates"));
    label_templatePath->setToolTip(templateTip);
    le_templatePath->setToolTip(templateTip);
    pb_templatePath->setText(tr("..."));
    const QString exportTip = tr("Target path for the exported data.");
    label_export->setText(tr("Export Path"));
    label_export->setToolTip(exportTip);
    le_export->setToolTip(exportTip);
    pb_export->setText(tr("..."));
    label_twist_file->setText(tr("Patch-Twist File"));
    label_twist_file->setToolTip(
        tr("Select a existing twist file to be patched. Projector names have to match "
           "between twist and SorelProject."));
    pb_source_twist->setText(tr("..."));
    label_options->setText(tr("Options"));
    cb_warping->setText(tr("Warping"));
    cb_warping->setToolTip(tr("export mesh containing warping information"));
    cb_shading->setText(tr("Shading"));
    cb_shading->setToolTip(tr("export blending, fadeout, ramps and clipping combined in an image"));
    cb_bla->setText(tr("BLA"));
    cb_bla->setToolTip(tr("export Black Level Adjust image"));
    cb_create->setText(tr("Create"));
    cb_patch->setText(tr("Patch"));
    cb_upload->setText(tr("Upload"));
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
}

void ChristiesEditor::changeEvent(QEvent* event)
{
    // The base class handles each event first. Qt sends LanguageChange when a translator is
    // installed or removed.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void ChristiesEditor::updateUI()
{
    le_export->setText(exporter->exportPath);
    le_templatePath->setText(exporter->templatePath);
    le_source_twist->setText(exporter->sourceTwistFile);
    // Without the block, setCurrentIndex() could run updateExporter() in the middle of the refill,
    // when the paths are new but the check boxes still show the old state, and those old values
    // would overwrite the exporter's. The former block state is put back rather than cleared, in
    // case a caller had blocked the box.
    const bool blocked = cb_twist_version->blockSignals(true);
    // Every version but 0 is written as 1.6.x, so the box shows it as such rather than as no choice,
    // which a later edit would store as a version of its own.
    const bool creates = exporter->twistVersion == 0;
    cb_twist_version->setCurrentIndex(creates ? 0 : 1);
    cb_twist_version->blockSignals(blocked);
    // Version 0 unlocks the create box with the template and export paths and locks shading; other
    // versions do the reverse. A stored 5 gives creates == false, so the box shows index 1,
    // shading is enabled and create is greyed out.
    for (QWidget* w :
        std::initializer_list<QWidget*> { cb_create, le_templatePath, pb_templatePath, le_export, pb_export })
        w->setEnabled(creates);
    cb_shading->setEnabled(!creates);
    le_source_twist->setEnabled(true);
    pb_source_twist->setEnabled(true);
    cb_create->setChecked(exporter->create);
    cb_patch->setChecked(exporter->patch);
    cb_upload->setChecked(exporter->upload);
    cb_warping->setChecked(exporter->warping);
    cb_shading->setChecked(exporter->shading);

    showUnitRows(tw_warpUnits, exporter->warpUnitInfos);
}

void ChristiesEditor::updateExporter()
{
    // Each setter may refill the form, so every value is read before the first one is stored.
    const QString exportPath = le_export->text();
    const QString templatePath = le_templatePath->text();
    const QString twistFile = le_source_twist->text();
    // A version the box has no item for (5, say) stays as stored while 1.6.x is shown.
    const int shown = cb_twist_version->currentIndex();
    // Stored 0 and shown 1 gives 1; stored 5 and shown 1 gives 5; stored 5 and shown 0 gives 0,
    // after which the 5 is gone and picking 1.6.x stores 1.
    const int version = shown == 1 && exporter->twistVersion != 0 ? exporter->twistVersion : shown;
    // Disabled fields are read as well. They hold what updateUI() last showed, so a locked create
    // or shading goes back to the exporter as it was.
    const bool warping = cb_warping->isChecked();
    const bool shading = cb_shading->isChecked();
    const bool create = cb_create->isChecked();
    const bool upload = cb_upload->isChecked();
    const bool patch = cb_patch->isChecked();
    // The units' fields emit nothing; taken first, before a setter refills the table.
    takeUnitRows(tw_warpUnits, exporter->warpUnitInfos);
    // If an early setter causes a refill, the combo box falls back to the version still stored;
    // the local copy carries the user's choice on to setTwistVersion().
    exporter->setExportPath(exportPath);
    exporter->setTemplatePath(templatePath);
    exporter->setSourceTwistFileName(twistFile);
    exporter->setTwistVersion(version);
    exporter->enableWarping(warping);
    exporter->enableShading(shading);
    exporter->enableCreate(create);
    exporter->enableUpload(upload);
    exporter->enablePatch(patch);
}

// setText() emits no editingFinished, so the new path is stored by the explicit updateExporter(),
// which sends the rest of the form along with it.
void ChristiesEditor::on_pb_templatePath_clicked()
{
    const QString folder = folderDialog(tr("Select Template Folder"), le_templatePath->text());
    if (folder.isEmpty())
        return;
    le_templatePath->setText(folder);
    updateExporter();
}

void ChristiesEditor::on_pb_export_clicked()
{
    const QString folder = folderDialog(tr("Select Export Folder"), le_export->text());
    if (folder.isEmpty())
        return;
    le_export->setText(folder);
    updateExporter();
}

// Choosing a file does not tick the patch box; that option is stored as the form shows it.
void ChristiesEditor::on_pb_source_twist_clicked()
{
    const QString file = fileDialog(tr("Select existing Twist file to be patched"), le_source_twist->text());
    if (file.isEmpty())
        return;
    le_source_twist->setText(file);
    updateExporter();
}
