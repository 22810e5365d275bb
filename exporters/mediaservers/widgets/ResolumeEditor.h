#pragma once

#include <QWidget>

#include <memory>

class ResolumeExporter;

namespace Ui {
class ResolumeEditor;
}

// The Resolume exporter's file, subdivision, source size and slice table. Holds a plain pointer to the
// exporter, which must outlive it; refills itself on the exporter's settingsChanged().
class ResolumeEditor : public QWidget
{
    Q_OBJECT

public:
    ResolumeEditor(ResolumeExporter* exporter, QWidget* parent);
    ~ResolumeEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::ResolumeEditor> ui;
    ResolumeExporter* exporter;
};
