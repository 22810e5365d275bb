#pragma once

#include <QWidget>

#include <memory>

class Preview3dExporter;

namespace Ui {
class Preview3dEditor;
}

// The 3D preview's settings; changes are written into the exporter at once.
class Preview3dEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    Preview3dEditor(Preview3dExporter* exporter, QWidget* parent);
    ~Preview3dEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_selectTargetPath_clicked();
    void on_pb_selectTexture_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::Preview3dEditor> ui;
    Preview3dExporter* exporter;
};
