#pragma once

#include <QWidget>

#include <memory>

class DDSExporter;

namespace Ui {
class DDSEditor;
}

// The DDS exporter's settings; changes are written into the exporter at once.
class DDSEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    DDSEditor(DDSExporter* exporter, QWidget* parent);
    ~DDSEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::DDSEditor> ui;
    DDSExporter* exporter;
};
