/*
 * Connects the tool actions to the window's slots and runs the mesh generation tool. Actions that
 * exist in the form are connected from a table; the others are created here and inserted into the
 * extras menu above the preview submenu. setupToolEntries needs the form's actions and menus to
 * exist and has to run just once, since a second run would add the entries and connections again.
 * generateReferenceMesh passes the result of a dialog to the project's first mapping.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/Mapping.h"

#include <QAction>
#include <QMenu>

namespace {

// The tools whose work is still to come keep their entries, shown but disabled.
void addEntry(QMenu* menu, QAction* before, const QString& text, MainwindowPlover* window,
    void (MainwindowPlover::*slot)(), bool ready)
{
    // The menu is the parent and deletes the action together with itself.
    auto* action = new QAction(text, menu);
    // Inserting before the same action each time keeps the entries in the order of the calls,
    // directly above it.
    menu->insertAction(before, action);
    QObject::connect(action, &QAction::triggered, window, slot);
    action->setEnabled(ready);
}

} // namespace

void MainwindowPlover::setupToolEntries()
{
    struct FormTool
    {
        QAction* action;
        void (MainwindowPlover::*slot)();
        bool ready;
    };
    const FormTool formTools[] = {
        { ui->actionCutImage, &MainwindowPlover::cutImage, true },

        { ui->actionWarpImage, &MainwindowPlover::warpImage, true },

        { ui->actionTransformImage, &MainwindowPlover::transformImage, true },

        { ui->actionOrganizeCuttingRectangles, &MainwindowPlover::organizeCuttingRectangles, true },

        { ui->actionExportCuttingRectangles, &MainwindowPlover::exportCuttingRectangles, true },

        { ui->actionImportCuttingRectangles, &MainwindowPlover::importCuttingRectangles, true },

        { ui->actionCompensateScreenAspectRatio, &MainwindowPlover::compensateAspectRatio, true },

        { ui->actionGenerateUniformityCorrection, &MainwindowPlover::generateUniformityCorrection, true },

        { ui->actionResetUniformityCorrection, &MainwindowPlover::resetUniformityCorrection, true },
    };
    for (const FormTool& tool : formTools) {
        connect(tool.action, &QAction::triggered, this, tool.slot);
        tool.action->setEnabled(tool.ready);
    }
    QAction* previewEntry = ui->menuPreview->menuAction();
    addEntry(ui->menuExtras, previewEntry, tr("Warp Image Inverse..."), this,
        &MainwindowPlover::warpImageInverse, true);

    addEntry(ui->menuExtras, previewEntry, tr("Cut Cube Map..."), this, &MainwindowPlover::cutCubeMap, true);

    addEntry(ui->menuExtras, previewEntry, tr("Import Reference Grid..."), this,
        &MainwindowPlover::importReferenceGrid, true);

    addEntry(ui->menuExtras, previewEntry, tr("Screen Assistant..."), this,
        &MainwindowPlover::mappingAssistant, true);

    addEntry(ui->menuExtras, previewEntry, tr("Generate Reference Mesh..."), this,
        &MainwindowPlover::generateReferenceMesh, true);

    // Added last, so it ends up between the last tool and the preview submenu.
    ui->menuExtras->insertSeparator(previewEntry);
}

// The first mapping gets the new mesh, whichever one the selector shows; cancelling the dialog
// leaves it untouched.
void MainwindowPlover::generateReferenceMesh()
{
    // The test for an empty list has to come before front(), which is undefined on an empty
    // vector.
    if (!isProjectLoaded() || project.mappings.empty() || !project.mappings.front())
        return;
    // A window of its own, modal through exec().
    GenerateMeshDialog dialog;
    dialog.setStartFolder(chooserFolder());
    dialog.setReference(project.getTriangles(true));
    // OK before any wall was generated hands over nothing: the mapping keeps the mesh it has rather
    // than losing it to an empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.resultMesh.indices.empty())
        return;
    // The mapping's settingsChanged() reaches the project, whose refresh redraws the views.
    project.mappings.front()->setMesh(dialog.resultMesh);
}
