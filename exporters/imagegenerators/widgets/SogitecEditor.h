#pragma once

#include <QWidget>

#include <memory>

class SogitecExporter;

namespace Ui {
class SogitecEditor;
}

// The Sogitec exporter's folder and its blending and subscreen switches. Every edit goes to the
// exporter at once, so cancelling the export dialog keeps it; refills itself on the exporter's
// settingsChanged(). The exporter is not owned and must outlive the editor.
class SogitecEditor : public QWidget
{
    Q_OBJECT

public:
    explicit SogitecEditor(SogitecExporter* exporter, QWidget* parent = nullptr);
    ~SogitecEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::SogitecEditor> ui;
    SogitecExporter* exporter;
};
