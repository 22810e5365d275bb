#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QWidget>

#include <memory>

class VentuzExporter;

namespace Ui {
class Ventuz2dEditor;
}

// The Ventuz exporter's folder, output switches, content size and camera distance for the 2D mode.
// Every edit goes to the exporter at once, so cancelling the export dialog keeps it; refills itself
// on the exporter's settingsChanged(). The exporter is not owned and must outlive the editor.
class Ventuz2dEditor : public QWidget
{
    Q_OBJECT

public:
    explicit Ventuz2dEditor(VentuzExporter* exporter, QWidget* parent = nullptr);
    ~Ventuz2dEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::Ventuz2dEditor> ui;
    VentuzExporter* exporter;
    // A box the user did not edit leaves the exporter's own value, which it may show rounded.
    EditorTools::ShownValue shownWidth, shownHeight, shownDistance;
};
