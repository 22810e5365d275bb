#pragma once

#include <QWidget>

#include <memory>

class DrillSimExporter;
class QEvent;

namespace Ui {
class DrillSimEditor;
}

// The DrillSim exporter's export folder and post script. Holds a plain pointer to the exporter, which
// must outlive it; refills itself on the exporter's settingsChanged().
class DrillSimEditor : public QWidget
{
    Q_OBJECT

public:
    DrillSimEditor(DrillSimExporter* exporter, QWidget* parent);
    ~DrillSimEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_path_clicked();
    void on_pb_post_script_path_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::DrillSimEditor> ui;
    DrillSimExporter* exporter;
};
