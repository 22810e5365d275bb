#pragma once

#include <QWidget>

#include <memory>

class OSCEvenExporter;

namespace Ui {
class OSCEvenEditor;
}

// The OSC Even exporter's export folder. Holds a plain pointer to the exporter, which must outlive
// it; refills itself on the exporter's settingsChanged().
class OSCEvenEditor : public QWidget
{
    Q_OBJECT

public:
    OSCEvenEditor(OSCEvenExporter* exporter, QWidget* parent);
    ~OSCEvenEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::OSCEvenEditor> ui;
    OSCEvenExporter* exporter;
};
