#pragma once

#include <QWidget>

#include <memory>

class SorelProjectKestrel;
namespace Ui {
class FormGrayCodeSettings;
}

// The stripe-scan settings form, and the 3D scan clouds made from the stored stripe scans.
class FormGrayCodeSettings : public QWidget
{
    Q_OBJECT

public:
    explicit FormGrayCodeSettings(QWidget* parent = nullptr);
    ~FormGrayCodeSettings() override;

    void setProject(SorelProjectKestrel* project);
    // Shows the project's stripe settings; nothing without a project.
    void updateUi();

    // Triangulates the projector's stored scans of all positions with a pose into "scan3d_<n>.pcd"
    // in the project's body folder; reports through debug messages only.
    static void processGrayImages(int projector, SorelProjectKestrel* project);

private:
    std::unique_ptr<Ui::FormGrayCodeSettings> ui;
    SorelProjectKestrel* project = nullptr; // not owned
};
