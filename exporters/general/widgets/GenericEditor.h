#pragma once

#include <QWidget>

#include <memory>

class GenericExporter;

namespace Ui {
class GenericEditor;
}

// The generic exporter's settings; every change is written into the exporter at once.
class GenericEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    GenericEditor(GenericExporter* exporter, QWidget* parent, int mode);
    ~GenericEditor() override;

    // 2D: "Cutting", four shading kinds and the cutting transform; else "Frustum", three kinds. Changes
    // no setting.
    void setMode(int mode);

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::GenericEditor> ui;
    GenericExporter* exporter;
    int mode = 0;
};
