#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class Mapping;
class QDoubleSpinBox;
class QMenu;

namespace Ui {
class MappingEditor;
}

// Edits one mapping: type, shape of that type, culling, trace mode, 3D and uv transforms, wraps, and
// the reference-mesh tools. Every edit is written into the mapping at once and announced by its
// settingsChanged(), which also refreshes the editor, so edits made elsewhere show here too. The
// mapping is not owned; one deleted elsewhere is simply no longer edited.
class MappingEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MappingEditor(QWidget* parent = nullptr, Mapping* mapping = nullptr);
    ~MappingEditor() override;

    // Follows m only from now on (null: none); nothing when m is the mapping edited already.
    void setMapping(Mapping* m);
    Mapping* getMapping() const;
    // The type ids the type box offers, in this order; ids isAvailableType() refuses are dropped.
    void setAvailableTypes(std::vector<int> types);

    // True for the seven type ids 0 to 6.
    virtual bool isAvailableType(int type);
    // The display names by type id.
    virtual void setupTypeNames();
    virtual void setupDefaultTypes();

public slots:
    // Refreshes every control from the mapping; nothing without one.
    void updateUI();
    void on_cb_screenType_currentIndexChanged(int index);
    void on_cb_traceMode_currentIndexChanged(int index);
    void on_cb_easy_culling_currentIndexChanged(int index);
    void on_cb_wrapU_toggled(bool checked);
    void on_cb_wrapV_toggled(bool checked);
    void onGeometryPerspectiveEdited();
    void onGeometryPlanarEdited();
    void onGeometryCylindricalEdited();
    void onGeometryPolarEdited();
    void onGeometryLongLatEdited();
    void on_pb_importReferenceMesh_clicked();
    void on_pb_exportReferenceMesh_clicked();
    void generateUVs();
    void generateNormals();
    void flipFaces();
    void onGenerateTorus();
    void onGeometryTorusEdited();
    void onGeometryTorusrEdited();
    void onGeometryTorusREdited();
    void onTransform3dEdited();
    void onTransformUVEdited();

protected:
    // The visible side shown; the trace mode and the uv transform hidden.
    void useScreenControls();

    QPointer<Mapping> mapping;
    std::vector<int> availableTypes; // type id by combo index
    QStringList typeNames; // by type id

private:
    // A shape field filled from the mapping; what it cannot show (beyond its range) stays stored as it
    // is until the user edits that very field, which clamps what is typed.
    void showField(QDoubleSpinBox* field, double value);
    double fieldValue(const QDoubleSpinBox* field, double stored) const;

    std::map<const QDoubleSpinBox*, EditorTools::ShownValue> shownValues;
    QMenu* referenceMeshMenu = nullptr;
    bool importing = false; // an import is waiting for its worker
    std::unique_ptr<Ui::MappingEditor> ui;
};
