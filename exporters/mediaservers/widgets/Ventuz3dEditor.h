#pragma once

#include <QWidget>

#include <memory>

class VentuzExporter;

namespace Ui {
class Ventuz3dEditor;
}

// The Ventuz exporter's folder and output switches for the 3D mode. Every edit goes to the exporter
// at once, so cancelling the export dialog keeps it; refills itself on the exporter's
// settingsChanged(). The exporter is not owned and must outlive the editor.
class Ventuz3dEditor : public QWidget
{
    Q_OBJECT

public:
    explicit Ventuz3dEditor(VentuzExporter* exporter, QWidget* parent = nullptr);
    ~Ventuz3dEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::Ventuz3dEditor> ui;
    VentuzExporter* exporter;
};
