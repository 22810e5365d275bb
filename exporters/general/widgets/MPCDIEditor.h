#pragma once

#include <QWidget>

#include <memory>

class MPCDIExporter;

namespace Ui {
class MPCDIEditor;
}

// The MPCDI exporter's settings; changes are written into the exporter at once.
class MPCDIEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    MPCDIEditor(MPCDIExporter* exporter, QWidget* parent);
    ~MPCDIEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::MPCDIEditor> ui;
    MPCDIExporter* exporter;
};
