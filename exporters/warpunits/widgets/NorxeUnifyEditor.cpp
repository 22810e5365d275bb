/*
 * Builds the form for a NorxeUnifyExporter and moves values both ways between its widgets and the
 * exporter's getters and setters. A finished edit runs updateExporter(), which snapshots the form,
 * works on a copy of the unit list and then calls the setters one after another. The
 * settingsChanged() signal brings updateUI() in to show what the exporter now holds. Since that
 * can happen between two setters, the snapshot has to be complete before the first of them.
 */
#include "exporters/warpunits/widgets/NorxeUnifyEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/warpunits/NorxeUnifyExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Makes a spin box for one side of the native resolution, from 2 up to the given maximum. It has
// no parent yet; the layout it is added to provides one. The suffix is display only, and value()
// still returns the plain number.
QSpinBox* pixelBox(const char* name, int maximum)
{
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    // The range has to be set before the value: a new QSpinBox allows 0 to 99, so setting 4096
    // first would leave 99.
    box->setRange(2, maximum);
    box->setValue(maximum);
    box->setSuffix(QStringLiteral("px"));
    return box;
}

} // namespace

NorxeUnifyEditor::NorxeUnifyEditor(NorxeUnifyExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , exporter(exporter_)
{
    setObjectName(QStringLiteral("NorxeUnifyEditor"));
    setWindowTitle(tr("Form"));
    auto* outer = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    outer->addLayout(form);

    // Gives le_export and pb_export their widgets; both are unset until then, and updateUI() and
    // the connections below rely on them.
    EditorTools::addExportPathRow(form, le_export, pb_export);

    auto* scaling = new QLabel(tr("Scaling"));
    scaling->setObjectName(QStringLiteral("label_scaling"));
    cb_letterboxing = new QCheckBox(tr("Letterboxing"));
    cb_letterboxing->setObjectName(QStringLiteral("cb_letterboxing"));
    cb_letterboxing->setToolTip(tr("Enable when aspect fill is used as scale option on Projector"));
    form->addRow(scaling, cb_letterboxing);

    auto* resolution = new QLabel(tr("Native Resolution"));
    resolution->setObjectName(QStringLiteral("label_resolution"));
    auto* widthLabel = new QLabel(tr("W"));
    widthLabel->setObjectName(QStringLiteral("label_width"));
    auto* heightLabel = new QLabel(tr("H"));
    heightLabel->setObjectName(QStringLiteral("label_height"));
    // The maxima also limit what updateUI() can show. A stored width of 5000 would appear as 4096,
    // and the next updateExporter() would pass 4096 on.
    sb_rexX = pixelBox("sb_rexX", 4096);
    sb_resY = pixelBox("sb_resY", 2176);
    auto* resolutionRow = new QHBoxLayout;
    resolutionRow->addWidget(widthLabel);
    // Stretch 1 on both spin boxes shares the spare width between them, while the W and H labels
    // keep their size.
    resolutionRow->addWidget(sb_rexX, 1);
    resolutionRow->addWidget(heightLabel);
    resolutionRow->addWidget(sb_resY, 1);
    form->addRow(resolution, resolutionRow);

    auto* shading = new QLabel(tr("Shading"));
    shading->setObjectName(QStringLiteral("label_shading"));
    const auto box = [](const QString& text, const char* name, const QString& tip) {
        auto* b = new QCheckBox(text);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        return b;
    };
    cb_blending = box(
        tr("Blending"), "cb_blending", tr("Enable to include blending information in exported shading."));
    cb_clipping = box(
        tr("Clipping"), "cb_clipping", tr("Enable to include clipping information in exported shading."));
    cb_uniformity = box(tr("Uniformity"), "cb_uniformity",
        tr("Enable to include uniformity correction in exported shading."));
    cb_blc = box(tr("Black Level Correction"), "cb_blc", tr("Enable to export black level correction."));
    auto* shadingRow = new QHBoxLayout;
    shadingRow->addWidget(cb_blending);
    shadingRow->addWidget(cb_clipping);
    shadingRow->addWidget(cb_uniformity);
    form->addRow(shading, shadingRow);
    form->addRow(QString(), cb_blc);

    auto* uploadLabel = new QLabel(tr("Upload Name"));
    uploadLabel->setObjectName(QStringLiteral("label_uploadName"));
    le_uploadName = new QLineEdit;
    le_uploadName->setObjectName(QStringLiteral("le_uploadName"));
    // The placeholder is only drawn while the field is empty. text() then returns an empty string,
    // so the exporter is handed an empty name and not this word.
    le_uploadName->setPlaceholderText(tr("correction"));
    le_uploadName->setToolTip(
        tr("Name used for the uploaded correction file. Using different names, multiple "
           "corrections could be stored on projector for later selection."));
    form->addRow(uploadLabel, le_uploadName);

    tw_warpUnits = new QTableWidget(0, 2);
    tw_warpUnits->setObjectName(QStringLiteral("tw_warpUnits"));
    tw_warpUnits->setHorizontalHeaderLabels({ tr("ip"), tr("upload") });
    outer->addWidget(tw_warpUnits, 1);

    // Filled before the connections exist, so the first fill cannot run updateExporter(). This
    // matters for the table, whose cellChanged also fires for cells changed in code.
    updateUI();
    for (QLineEdit* edit : { le_export, le_uploadName })
        connect(edit, &QLineEdit::editingFinished, this, &NorxeUnifyEditor::updateExporter);
    // editingFinished comes on Enter or when the box loses focus. Typing 1920 therefore stores one
    // value instead of one for each digit, and steps made with the arrows are stored once the
    // focus leaves.
    for (QSpinBox* spin : { sb_rexX, sb_resY })
        connect(spin, &QSpinBox::editingFinished, this, &NorxeUnifyEditor::updateExporter);
    for (QCheckBox* check : { cb_blending, cb_clipping, cb_uniformity, cb_letterboxing, cb_blc })
        connect(check, &QCheckBox::clicked, this, &NorxeUnifyEditor::updateExporter);
    connect(tw_warpUnits, &QTableWidget::cellChanged, this, &NorxeUnifyEditor::updateExporter);
    connect(pb_export, &QPushButton::clicked, this, &NorxeUnifyEditor::on_pb_export_clicked);
    connect(exporter, &Exporter::settingsChanged, this, &NorxeUnifyEditor::updateUI);
}

// Shows the exporter's state and calls no setter. Text or numbers typed but not yet finished are
// replaced when a refill arrives.
void NorxeUnifyEditor::updateUI()
{
    le_export->setText(exporter->getExportPath());
    cb_letterboxing->setChecked(exporter->isLetterboxingEnabled());
    sb_rexX->setValue(exporter->getNativeResX());
    sb_resY->setValue(exporter->getNativeResY());
    cb_blending->setChecked(exporter->isBlendingEnabled());
    cb_clipping->setChecked(exporter->isClippingEnabled());
    cb_uniformity->setChecked(exporter->isUniformityEnabled());
    cb_blc->setChecked(exporter->isBLAEnabled());
    le_uploadName->setText(exporter->getUploadName());
    showUnitRows(tw_warpUnits, exporter->getWarpUnitInfos());
}

void NorxeUnifyEditor::updateExporter()
{
    // Each setter that stores a change refills the editor, so every widget is read before the first.
    const QString path = le_export->text();
    const bool letterbox = cb_letterboxing->isChecked();
    const int width = sb_rexX->value();
    const int height = sb_resY->value();
    const bool blend = cb_blending->isChecked();
    const bool clip = cb_clipping->isChecked();
    const bool uniform = cb_uniformity->isChecked();
    const bool blackLevel = cb_blc->isChecked();
    const QString name = le_uploadName->text();
    // A copy, so the edited cells stay out of the exporter until setWarpUnitInfos() at the end.
    // The setters before it may refill the table from the old list; the copy keeps the edits
    // through that.
    std::vector<NorxeUnifyExporter::WUInfo> units = exporter->getWarpUnitInfos();
    takeUnitRows(tw_warpUnits, units);
    exporter->setExportPath(path);
    exporter->setLetterboxingEnabled(letterbox);
    exporter->setNativeResX(width);
    exporter->setNativeResY(height);
    exporter->setBlendingEnabled(blend);
    exporter->setClippingEnabled(clip);
    exporter->setUniformityEnabled(uniform);
    exporter->setBLAEnabled(blackLevel);
    exporter->setUploadName(name);
    // Comes last with the edited copy, and the refill it may cause then shows the new units again.
    exporter->setWarpUnitInfos(units);
}

void NorxeUnifyEditor::on_pb_export_clicked()
{
    // The path travels through le_export, which updateExporter() reads. A false result leaves the
    // exporter untouched.
    if (EditorTools::chooseFolder(this, le_export))
        updateExporter();
}
