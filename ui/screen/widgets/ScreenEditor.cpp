/*
 * Adapts the mapping editor to screens: the constructor switches on the screen controls, then sets
 * the type names and the selectable types before updateUI runs.
 */
#include "ui/screen/widgets/ScreenEditor.h"

ScreenEditor::ScreenEditor(QWidget* parent, Mapping* mapping)
    : MappingEditor(parent, mapping)
{
    useScreenControls();
    setupTypeNames();
    setupDefaultTypes();
    updateUI();
}

void ScreenEditor::setupTypeNames()
{
    typeNames.clear();
    typeNames << tr("Perspective") << tr("Plane") << tr("Cylinder") << tr("Dome") << tr("Sphere Segment")
              << tr("Mesh") << tr("Torus");
}

void ScreenEditor::setupDefaultTypes()
{
    setAvailableTypes({ 1, 2, 3, 4, 5, 6 });
}
