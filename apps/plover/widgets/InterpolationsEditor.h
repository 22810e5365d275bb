#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QGroupBox;
class SorelProject;

namespace Ui {
class InterpolationsEditor;
}

// Chooses the project's warp-function builder in general and, as overrides, for the 2D mappings, the
// 3D mappings and the full mesh, and shows each builder's own parameter editor. Every choice goes into
// the project at once; the project's settingsChanged() refreshes the editor. The project is not owned.
class InterpolationsEditor : public QWidget
{
    Q_OBJECT

public:
    explicit InterpolationsEditor(QWidget* parent = nullptr);
    ~InterpolationsEditor() override;

    // Follows `project` from now on (null: none) and shows its builders. The parameter editors shown
    // for the old project edit its builders, so they are closed at once.
    void setProject(SorelProject* project);
    // Hides the 3D mappings' override, for a program whose projects hold no 3D mappings.
    void hide3dOverride();

public slots:
    // Shows the project's builders, each with a new parameter editor.
    void updateUI();
    void on_cb_generalType_currentIndexChanged(int index);
    void on_cb_2dType_currentIndexChanged(int index);
    void on_cb_3dType_currentIndexChanged(int index);
    void on_cb_fullMeshType_currentIndexChanged(int index);
    void on_gb_2d_clicked(bool checked);
    void on_gb_3d_clicked(bool checked);
    void on_gb_fullMesh_clicked(bool checked);

private:
    std::unique_ptr<Ui::InterpolationsEditor> ui;
    // Uses by index: general, 2D, 3D, full mesh (the project's use numbers 0 to 3).
    static constexpr int kUses = 4;
    void chooseType(int index, int use);
    void chooseOverride(bool checked, int use);
    void showEditor(int use, QWidget* editor);
    void dropEditor(int use);
    QGroupBox* groupOf(int use) const;
    QComboBox* comboOf(int use) const;

    QPointer<SorelProject> project;
    bool updating = false;
    // The parameter editor shown per use; owned through its group box.
    std::array<QPointer<QWidget>, kUses> editors;
};
