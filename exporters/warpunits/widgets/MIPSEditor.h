#pragma once

#include <QWidget>

#include <functional>

class MIPSExporter;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The projectiondesign exporter's settings and its unit table (address and upload per projector
// number). Every change goes straight into the exporter, which must outlive the editor; refills
// itself on the exporter's settingsChanged().
class MIPSEditor : public QWidget
{
    Q_OBJECT

public:
    MIPSEditor(MIPSExporter* exporter, QWidget* parent);
    ~MIPSEditor() override;

    // Asks for a folder (title, starting folder); an empty answer is a cancel. The platform's
    // directory chooser unless replaced.
    using FolderDialog = std::function<QString(const QString& title, const QString& start)>;
    FolderDialog folderDialog;

    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox* cb_warping;
    QCheckBox* cb_shading;
    QCheckBox* cb_bla;
    QCheckBox* cb_directUpload;
    QCheckBox* cb_autoAccept;
    QTableWidget* tw_warpUnits;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    MIPSExporter* exporter;
};
