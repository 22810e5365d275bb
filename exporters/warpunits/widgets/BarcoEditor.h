#pragma once

#include <QWidget>

class BarcoExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The Barco exporter's settings and warp-unit table. Holds a plain pointer to the exporter, which must
// outlive it; refills itself on the exporter's settingsChanged().
class BarcoEditor : public QWidget
{
    Q_OBJECT

public:
    BarcoEditor(BarcoExporter* exporter, QWidget* parent);

public slots:
    // Virtual: the HDX editor adds its login fields.
    virtual void updateUI();
    virtual void updateExporter();
    void on_pb_export_clicked();

protected:
    // The HDX editor builds the same form without the BLA box.
    BarcoEditor(BarcoExporter* exporter, QWidget* parent, bool withBla);
    // Takes the table's addresses and upload marks; true when one of them changed.
    bool takeTable();

    BarcoExporter* exporter;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox* cb_warping;
    QCheckBox* cb_shading;
    QCheckBox* cb_bla = nullptr;
    QCheckBox* cb_directUpload;
    QTableWidget* tw_warpUnits;
    class QFormLayout* formLayout;
};
