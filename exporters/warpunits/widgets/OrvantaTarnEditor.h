#pragma once

#include <QWidget>

class OrvantaTarnExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The Tarn exporter's export folder, output switches and per-unit address and upload mark; the tile
// layout and the cache settings keep their values. Holds a plain pointer to the exporter, which must
// outlive it; refills itself on the exporter's settingsChanged().
class OrvantaTarnEditor : public QWidget
{
    Q_OBJECT

public:
    OrvantaTarnEditor(OrvantaTarnExporter* exporter, QWidget* parent);

public slots:
    void updateUI();
    // Reads every widget before storing anything: each store refills the widgets.
    void updateExporter();
    void on_pb_export_clicked();

private:
    OrvantaTarnExporter* exporter;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox* cb_warping;
    QCheckBox* cb_shading;
    QCheckBox* cb_blacklevel;
    QTableWidget* tw_warpUnits;
};
