#pragma once

#include <QWidget>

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

    Ui::SetViewpointEditor* ui;

public slots:
    // Refills the list from the database without signalling.
    void updateUI();
    void updateExporter();

private:
    SetViewpointExporter* exporter;
};
