#pragma once

#include <QWidget>

#include <memory>

class PixeraExporter;

namespace Ui {
class PixeraEditor;
}

// The Pixera exporter's MPCDI file. Holds a plain pointer to the exporter, which must outlive it;
// refills itself on the exporter's settingsChanged().
class PixeraEditor : public QWidget
{
    Q_OBJECT

public:
    PixeraEditor(PixeraExporter* exporter, QWidget* parent, int mode);
    ~PixeraEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::PixeraEditor> ui;
    PixeraExporter* exporter;
    int mode;
};
