#pragma once

#include <QWidget>

#include <memory>

class SetViewpointExporter;

namespace Ui {
class SetViewpointEditor;
}

// Chooses the view point among those of the project database.
class SetViewpointEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    SetViewpointEditor(SetViewpointExporter* exporter, QWidget* parent);
    ~SetViewpointEditor() override;

public slots:
    // Refills the list from the database without signalling.
    void updateUI();
    void updateExporter();

private:
    std::unique_ptr<Ui::SetViewpointEditor> ui;
    SetViewpointExporter* exporter;
};
