#pragma once

#include <QWidget>

#include <memory>

class VWFExporter;

namespace Ui {
class VWFEditor;
}

// The VWF exporter's file, shading switches, split merging, pixel mapping and channel table (one row
// per projector record). Holds a plain pointer to the exporter, which must outlive it; refills itself
// on the exporter's settingsChanged().
class VWFEditor : public QWidget
{
    Q_OBJECT

public:
    VWFEditor(VWFExporter* exporter, QWidget* parent);
    ~VWFEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::VWFEditor> ui;
    VWFExporter* exporter;
};
