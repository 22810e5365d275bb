#pragma once

#include <QWidget>

#include <memory>

class SorelProjectKestrel;

namespace Ui {
class ProjectSettingsWidget;
}

// The panel of a main-program project's capture, recognition, 3D-generation and Tarvik settings.
// It keeps no settings and no project of its own: updateFromProject fills it, updateProject writes
// it back (every value lives in the project's "Kestrel:System").
class ProjectSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectSettingsWidget(QWidget* parent = nullptr);
    ~ProjectSettingsWidget() override;

    // Shows or hides the development settings and refills the calibration modes; call it before
    // updateFromProject.
    void setDevelopVisible(bool visible);
    void updateFromProject(SorelProjectKestrel* project);
    // Always leaves the project changed and modified; the caller compares "OscSyncPort" itself.
    void updateProject(SorelProjectKestrel* project);

private:
    void refreshSizeHints();
    std::unique_ptr<Ui::ProjectSettingsWidget> ui;
};
