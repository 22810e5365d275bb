#pragma once

#include <QWidget>

class ZeissVelvetExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The Zeiss Velvet exporter's master address, folder and projector names. Holds a plain pointer to
// the exporter, which must outlive it; refills itself on the exporter's settingsChanged().
class ZeissVelvetEditor : public QWidget
{
    Q_OBJECT

public:
    ZeissVelvetEditor(ZeissVelvetExporter* exporter, QWidget* parent);

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    ZeissVelvetExporter* exporter;
    QLineEdit* le_ip;
    QSpinBox* sb_port;
    QCheckBox* cb_connect;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QTableWidget* tw_projectors;
};
