#pragma once

#include <QWidget>

#include <memory>

class xPlaneExporter;

namespace Ui {
class xPlaneEditor;
}

// The X-Plane exporter's profile, its two switches and the channel table (monitor number and whether
// the projector is written). Holds a plain pointer to the exporter, which must outlive it; refills
// itself on the exporter's settingsChanged().
class xPlaneEditor : public QWidget
{
    Q_OBJECT

public:
    xPlaneEditor(xPlaneExporter* exporter, QWidget* parent);
    ~xPlaneEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::xPlaneEditor> ui;
    xPlaneExporter* exporter;
};
