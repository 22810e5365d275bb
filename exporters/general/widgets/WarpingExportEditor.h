#pragma once

#include <QWidget>

#include <memory>

class WarpingExporter;

namespace Ui {
class warpingExportEditor;
}

// The preview's settings: only the source picture is shown; the other fields keep what the exporter
// holds. Changes are written into the exporter at once.
class WarpingExportEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    WarpingExportEditor(WarpingExporter* exporter, QWidget* parent);
    ~WarpingExportEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_selectSourceImage_clicked();
    void on_pb_selectTargetPath_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::warpingExportEditor> ui;
    WarpingExporter* exporter;
};
