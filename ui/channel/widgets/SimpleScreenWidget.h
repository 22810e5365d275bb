#pragma once

#include "core/geometry/CMesh.h"
#include "ui/channel/AssistantValues.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QButtonGroup;

namespace Ui {
class SimpleScreenWidget;
}

// Edits the shape of one screen (plane, cylinder, dome, sphere segment or a reference mesh) by a few
// measures in millimetres and degrees laid over a picture of the shape; for the curved shapes radius
// and angles follow from chord, depth and edge heights, or the other way round. Type ids are the
// `Mapping` type codes. It keeps no project state and emits nothing: owners seed and read the fields
// through values() and the public members.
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
    // The type box's index into availableTypes; -1 for none.
    int typeIndex() const;
    void setTypeIndex(int index);
    // The page of the shape with this type id less one, whatever the type box shows.
    void showShapePage(int page);
    // Fills every measure, each followed by what it derives, as when the user types it.
    void seedValues(const AssistantValues& seed);
    AssistantValues values() const;
    // Each page keeps its picture's own size, and the check boxes on the light pictures stay readable.
    void fitPictures();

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
    std::unique_ptr<Ui::SimpleScreenWidget> ui;
    QButtonGroup* planeMarkers;
    QButtonGroup* cylinderMarkers;
    QButtonGroup* sphereMarkers;
    // Set while a derivation writes fields, so the derivations it reaches return at once.
    bool updating;
    // Set while a file is read, so a second import cannot start from the wait's event loop.
    bool importing;
    QStringList typeNames;
};
