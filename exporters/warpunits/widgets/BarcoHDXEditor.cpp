/*
 * Extends the Barco form with the FTP login and shows the unit table and the shading box only
 * while direct upload is checked. The base constructor builds and connects the shared widgets;
 * this one adds its own and then fills the form. updateUI() builds on the base version, while
 * updateExporter() replaces it.
 */
#include "exporters/warpunits/widgets/BarcoHDXEditor.h"

#include "exporters/warpunits/BarcoHDXExporter.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTableWidget>

BarcoHDXEditor::BarcoHDXEditor(BarcoHDXExporter* exporter_, QWidget* parent)
    : BarcoEditor(exporter_, parent, false)
    , hdx(exporter_)
{
    setObjectName(QStringLiteral("BarcoHDXEditor"));
    resize(276, 308);
    cb_shading->setToolTip(
        tr("Edge blend without uniformity and clipping, due to limited blending capabilitys of "
           "device. Keep blendzones straight and parallel to get good results."));
    le_ftp_user = new QLineEdit;
    le_ftp_user->setObjectName(QStringLiteral("le_ftp_user"));
    le_ftp_password = new QLineEdit;
    le_ftp_password->setObjectName(QStringLiteral("le_ftp_password"));
    le_ftp_password->setEchoMode(QLineEdit::Password);
    formLayout->addRow(tr("FTP user"), le_ftp_user);
    formLayout->addRow(tr("FTP password"), le_ftp_password);
    connect(le_ftp_user, &QLineEdit::editingFinished, this, &BarcoHDXEditor::updateExporter);
    connect(le_ftp_password, &QLineEdit::editingFinished, this, &BarcoHDXEditor::updateExporter);
    // toggled fires for changes by the user and by setChecked() alike, so visibility follows the
    // box in both cases.
    connect(cb_directUpload, &QCheckBox::toggled, tw_warpUnits, &QWidget::setVisible);
    connect(cb_directUpload, &QCheckBox::toggled, cb_shading, &QWidget::setVisible);
    // The protected base constructor leaves the form unfilled, and the login fields must exist
    // before this override writes to them.
    updateUI();
}

void BarcoHDXEditor::updateUI()
{
    // Runs first because the visibility below is derived from the direct upload box, which the
    // base sets.
    BarcoEditor::updateUI();
    le_ftp_user->setText(hdx->getFtpUser());
    le_ftp_password->setText(hdx->getFtpPassword());
    // Set explicitly because toggled fires only on a change: the box starts unchecked, so with
    // direct upload off the first setChecked(false) emits nothing and the table would stay
    // visible.
    tw_warpUnits->setVisible(cb_directUpload->isChecked());
    cb_shading->setVisible(cb_directUpload->isChecked());
}

// Does not call the base version, whose setters could refill the login fields before they are
// read.
void BarcoHDXEditor::updateExporter()
{
    const bool rowsChanged = takeTable();
    const QString path = le_export->text();
    const bool warp = cb_warping->isChecked();
    // Hiding the box does not change its check mark, so the shading choice is still passed on
    // while direct upload is off.
    const bool shade = cb_shading->isChecked();
    const bool direct = cb_directUpload->isChecked();
    const QString user = le_ftp_user->text();
    const QString password = le_ftp_password->text();
    hdx->setExportPath(path);
    hdx->enableWarping(warp);
    hdx->enableShading(shade);
    hdx->enableDirectUpload(direct);
    hdx->setFtpUser(user);
    hdx->setFtpPassword(password);
    if (rowsChanged)
        emit hdx->settingsChanged();
}
