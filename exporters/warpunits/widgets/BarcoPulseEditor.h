#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class BarcoPulseExporter;

namespace Ui {
class BarcoPulseEditor;
}

// The Barco Pulse exporter's settings and the address and upload mark of every unit. Every change goes
// to the exporter at once, so cancelling the export dialog keeps it; refills itself on the exporter's
// settingsChanged().
class BarcoPulseEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    BarcoPulseEditor(BarcoPulseExporter* exporter, QWidget* parent);
    ~BarcoPulseEditor() override;

    // The folder chooser of pb_export: (parent, title, start folder) -> the chosen folder, empty when
    // cancelled. The file dialog by default; tests answer it.
    using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
    static FolderChooser folderChooser;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::BarcoPulseEditor> ui;
    BarcoPulseExporter* exporter;
};
