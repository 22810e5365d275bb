#pragma once

#include <QWidget>

#include <memory>

class GenericAdvanced3dExporter;

namespace Ui {
class GenericAdvanced3dEditor;
}

// The Advanced 3D exporter's settings; changes are written into the exporter at once.
class GenericAdvanced3dEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    GenericAdvanced3dEditor(GenericAdvanced3dExporter* exporter, QWidget* parent);
    ~GenericAdvanced3dEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::GenericAdvanced3dEditor> ui;
    GenericAdvanced3dExporter* exporter;
};
