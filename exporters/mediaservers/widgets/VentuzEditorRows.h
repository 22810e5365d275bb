#pragma once

#include "exporters/mediaservers/VentuzExporter.h"

#include <QCheckBox>
#include <QLineEdit>

// The rows both Ventuz editors share: the export folder and the four output switches, on forms that
// give them the same names.
struct VentuzEditorRows
{
    QString path;
    bool warping = false;
    bool frustum = false;
    bool shading = false;
    bool bla = false;

    template <typename Form> static void show(const Form& ui, const VentuzExporter& exporter)
    {
        ui.le_export->setText(exporter.getExportPath());
        ui.cb_warping->setChecked(exporter.isWarpingEnabled());
        ui.cb_frustum->setChecked(exporter.isFrustumEnabled());
        ui.cb_shading->setChecked(exporter.isShadingEnabled());
        ui.cb_bla->setChecked(exporter.isBLAEnabled());
    }

    // Every value is read before any is stored: each store refills the form.
    template <typename Form> static VentuzEditorRows read(const Form& ui)
    {
        VentuzEditorRows rows;
        rows.path = ui.le_export->text();
        rows.warping = ui.cb_warping->isChecked();
        rows.frustum = ui.cb_frustum->isChecked();
        rows.shading = ui.cb_shading->isChecked();
        rows.bla = ui.cb_bla->isChecked();
        return rows;
    }

    void store(VentuzExporter& exporter) const
    {
        exporter.setExportPath(path);
        exporter.enableWarping(warping);
        exporter.enableFrustum(frustum);
        exporter.enableShading(shading);
        exporter.enableBLA(bla);
    }
};
