#pragma once

#include <QWidget>

class Perception3DExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The 3D Perception exporter's folder and blending switch; the other settings come from the project
// file. Holds a plain pointer to the exporter, which must outlive it.
class Perception3DEditor : public QWidget
{
    Q_OBJECT

public:
    Perception3DEditor(Perception3DExporter* exporter, QWidget* parent);

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    Perception3DExporter* exporter;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox* cb_blending;
};
