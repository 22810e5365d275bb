#pragma once

#include <QWidget>

#include <memory>

class WatchoutGenericExporter;

namespace Ui {
class WatchoutGenericEditor;
}

// The Watchout exporter's settings; the cutting transform only in 2D mode. Changes are written at once.
class WatchoutGenericEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    WatchoutGenericEditor(WatchoutGenericExporter* exporter, QWidget* parent, int mode);
    ~WatchoutGenericEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::WatchoutGenericEditor> ui;
    WatchoutGenericExporter* exporter;
    int mode;
};
