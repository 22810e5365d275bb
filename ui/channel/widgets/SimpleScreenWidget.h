#pragma once

#include "core/geometry/CMesh.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;

namespace Ui {
class SimpleScreenWidget;
}

// Edits the shape of one screen (plane, cylinder, dome, sphere segment or a reference mesh) by a few
// measures in millimetres and degrees laid over a picture of the shape; for the curved shapes radius
// and angles follow from chord, depth and edge heights, or the other way round. Type ids are the
// `Mapping` type codes. It keeps no project state and emits nothing: owners seed and read the form's
// fields and the public members directly.
class SimpleScreenWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SimpleScreenWidget(QWidget* parent = nullptr);
    ~SimpleScreenWidget() override;

    // Offers the ids (0 .. 5) in this order and shows the page of the first; the combo box's signals
    // are blocked meanwhile.
    void setAvailableTypes(std::vector<int> types);
    void setMarkersVisible(bool visible);
    // Write the field and derive chord and depth, whether or not the field is enabled.
    void setCylinderRadius(double radius);
    void setCylinderAngle(double angle);
    void setMesh(const math::CMesh& mesh);

    Ui::SimpleScreenWidget* ui;
    std::vector<int> availableTypes;
    math::CMesh mesh; // the reference mesh of type 5, millimetres, Z up

public slots:
    void updateCylinderST();
    void updateCylinderFromST();
    void onCylinderGuessToggled(bool checked);
    void updateSphereST();
    void updateSphereFromST();
    void onSphereGuessToggled(bool checked);
    void updateDomeST();
    void updateDomeFromST();
    void onDomeGuessToggled(bool checked);
    void importReferenceMesh();
    void importReferenceMesh(QString path);
    void updateMeshView();
    void updateMeshInfo();
    void onMeshImportSettingsChanged();
    void indexChangedComboboxScreentype(int index);

private:
    QButtonGroup* planeMarkers;
    QButtonGroup* cylinderMarkers;
    QButtonGroup* sphereMarkers;
    // Set while a derivation writes fields, so the derivations it reaches return at once.
    bool updating;
    // Set while a file is read, so a second import cannot start from the wait's event loop.
    bool importing;
    QStringList typeNames;
};
