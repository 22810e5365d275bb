#pragma once

#include <QWidget>

#include <memory>

class ScalableExporter;

namespace Ui {
class ScalableEditor;
}

// The Scalable Desktop exporter's folder, desktop layout and output switches. Holds a plain pointer
// to the exporter, which must outlive it; refills itself on the exporter's settingsChanged().
class ScalableEditor : public QWidget
{
    Q_OBJECT

public:
    ScalableEditor(ScalableExporter* exporter, QWidget* parent);
    ~ScalableEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::ScalableEditor> ui;
    ScalableExporter* exporter;
};
