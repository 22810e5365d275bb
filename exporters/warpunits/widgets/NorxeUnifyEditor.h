#pragma once

#include <QWidget>

class NorxeUnifyExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Every setting of the Norxe Unify exporter and its unit table, written back at each change. Holds a
// plain pointer to the exporter, which must outlive it; refills itself on settingsChanged().
class NorxeUnifyEditor : public QWidget
{
    Q_OBJECT

public:
    NorxeUnifyEditor(NorxeUnifyExporter* exporter, QWidget* parent);

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    NorxeUnifyExporter* exporter;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox* cb_letterboxing;
    QSpinBox* sb_rexX;
    QSpinBox* sb_resY;
    QCheckBox* cb_blending;
    QCheckBox* cb_clipping;
    QCheckBox* cb_uniformity;
    QCheckBox* cb_blc;
    QLineEdit* le_uploadName;
    QTableWidget* tw_warpUnits;
};
