#pragma once

#include <QWidget>

#include <memory>

class WingsExporter;

namespace Ui {
class WingsEditor;
}

// The Wings exporter's export folder and its blend and black-level switches. Holds a plain pointer to
// the exporter, which must outlive it; refills itself on the exporter's settingsChanged().
class WingsEditor : public QWidget
{
    Q_OBJECT

public:
    WingsEditor(WingsExporter* exporter, QWidget* parent);
    ~WingsEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::WingsEditor> ui;
    WingsExporter* exporter;
};
