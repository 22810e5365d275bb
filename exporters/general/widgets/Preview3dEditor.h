#pragma once

#include <QWidget>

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

    Ui::Preview3dEditor* ui;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_selectTargetPath_clicked();
    void on_pb_selectTexture_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    Preview3dExporter* exporter;
};
