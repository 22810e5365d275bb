#pragma once

#include <QWidget>

class CalibreExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The Calibre exporter's settings and unit table. Holds a plain pointer to the exporter, which must
// outlive it; refills itself on the exporter's settingsChanged().
class CalibreEditor : public QWidget
{
    Q_OBJECT

public:
    CalibreEditor(CalibreExporter* exporter, QWidget* parent);

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_path_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    CalibreExporter* exporter;
    QLineEdit* le_export_path;
    QPushButton* pb_export_path;
    QLineEdit* le_dim_x;
    QLineEdit* le_dim_y;
    QCheckBox* cb_enable_grid;
    QCheckBox* cb_enable_warp;
    QSpinBox* sb_user_map_no;
    QCheckBox* cb_enable_blending;
    QCheckBox* cb_enable_bla;
    QCheckBox* cb_blend_warping;
    QCheckBox* cb_upload_missing;
    QCheckBox* cb_enable_direct_upload;
    QTableWidget* tw_warpUnits;
    class QLabel* labels[6];
};
