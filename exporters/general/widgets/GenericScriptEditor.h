#pragma once

#include <QWidget>

#include <memory>

class GenericScriptExporter;

namespace Ui {
class GenericScriptEditor;
}

// The script exporter's message and command; changes are written into the exporter at once.
class GenericScriptEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    GenericScriptEditor(GenericScriptExporter* exporter, QWidget* parent);
    ~GenericScriptEditor() override;

public slots:
    void updateUI();
    void updateExporter();

private slots:
    void on_pb_script_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::GenericScriptEditor> ui;
    GenericScriptExporter* exporter;
};
