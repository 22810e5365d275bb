#pragma once

#include <QWidget>

#include <memory>

class VIGraphSimExporter;

namespace Ui {
class VIGraphSimEditor;
}

// The VI-GraphSim exporter's folder, shape and target-rectangle switches, target distance and scale,
// blend-mask set and black level. Every edit goes to the exporter at once, so cancelling the export
// dialog keeps it; refills itself on the exporter's settingsChanged(). The spin boxes store what
// they show: a scale read from a project file outside 1 to 2 becomes the clamped value at the next
// edit. The exporter is not owned and must outlive the editor.
class VIGraphSimEditor : public QWidget
{
    Q_OBJECT

public:
    explicit VIGraphSimEditor(VIGraphSimExporter* exporter, QWidget* parent = nullptr);
    ~VIGraphSimEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::VIGraphSimEditor> ui;
    VIGraphSimExporter* exporter;
};
