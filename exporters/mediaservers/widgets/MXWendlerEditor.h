#pragma once

#include <QWidget>

#include <memory>

class MXWendlerExporter;

namespace Ui {
class MXWendlerEditor;
}

// The MXWendler exporter's export folder; the other settings are fixed by the exporter. Holds a plain
// pointer to the exporter, which must outlive it; refills itself on the exporter's settingsChanged().
class MXWendlerEditor : public QWidget
{
    Q_OBJECT

public:
    MXWendlerEditor(MXWendlerExporter* exporter, QWidget* parent);
    ~MXWendlerEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::MXWendlerEditor> ui;
    MXWendlerExporter* exporter;
};
