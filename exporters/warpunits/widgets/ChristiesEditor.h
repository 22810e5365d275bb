#pragma once

#include <QWidget>

#include <functional>

class ChristiesExporter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The Christie exporter's settings: Twist version, template, export and patch paths and the export
// options. Every change goes straight into the exporter, which must outlive the editor; refills
// itself on the exporter's settingsChanged(). The black-level and upload boxes and the unit table
// exist but stay hidden.
class ChristiesEditor : public QWidget
{
    Q_OBJECT

public:
    ChristiesEditor(ChristiesExporter* exporter, QWidget* parent);
    ~ChristiesEditor() override;

    // Asks for a folder or a Twist file (title, starting point); an empty answer is a cancel. The
    // platform's dialogs unless replaced.
    using PathDialog = std::function<QString(const QString& title, const QString& start)>;
    PathDialog folderDialog;
    PathDialog fileDialog;

    QLabel* label_twist_version;
    QComboBox* cb_twist_version;
    QLabel* label_templatePath;
    QLineEdit* le_templatePath;
    QPushButton* pb_templatePath;
    QLabel* label_export;
    QLineEdit* le_export;
    QPushButton* pb_export;
    QLabel* label_twist_file;
    QLineEdit* le_source_twist;
    QPushButton* pb_source_twist;
    QLabel* label_options;
    QCheckBox* cb_warping;
    QCheckBox* cb_shading;
    QCheckBox* cb_bla;
    QCheckBox* cb_create;
    QCheckBox* cb_patch;
    QCheckBox* cb_upload;
    QTableWidget* tw_warpUnits;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();
    void on_pb_templatePath_clicked();
    void on_pb_source_twist_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    ChristiesExporter* exporter;
};
