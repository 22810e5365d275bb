#pragma once

#include <QWidget>

#include <memory>

class VentuzVRSExporter;

namespace Ui {
class VentuzVRSEditor;
}

// The render-setup file and the Ventuz output (system id) of every projector number. Every change goes
// to the exporter at once, so cancelling the export dialog keeps it; refills itself on the exporter's
// settingsChanged().
class VentuzVRSEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    explicit VentuzVRSEditor(VentuzVRSExporter* exporter, QWidget* parent = nullptr);
    ~VentuzVRSEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_vrs_clicked();

private:
    std::unique_ptr<Ui::VentuzVRSEditor> ui;
    VentuzVRSExporter* exporter;
};
