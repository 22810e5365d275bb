#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

#include <QAction>
#include <QMenu>

namespace {

// The tools whose work is still to come keep their entries, shown but disabled.
void addEntry(QMenu* menu, QAction* before, const QString& text, MainwindowPlover* window,
    void (MainwindowPlover::*slot)(), bool ready)
{
    auto* action = new QAction(text, menu);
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

        { ui->actionTransformImage, &MainwindowPlover::transformImage, false },

        { ui->actionOrganizeCuttingRectangles, &MainwindowPlover::organizeCuttingRectangles, false },

        { ui->actionExportCuttingRectangles, &MainwindowPlover::exportCuttingRectangles, false },

        { ui->actionImportCuttingRectangles, &MainwindowPlover::importCuttingRectangles, false },

        { ui->actionCompensateScreenAspectRatio, &MainwindowPlover::compensateAspectRatio, false },

        { ui->actionGenerateUniformityCorrection, &MainwindowPlover::generateUniformityCorrection, false },

        { ui->actionResetUniformityCorrection, &MainwindowPlover::resetUniformityCorrection, false },
    };
    for (const FormTool& tool : formTools) {
        connect(tool.action, &QAction::triggered, this, tool.slot);
        tool.action->setEnabled(tool.ready);
    }
    QAction* previewEntry = ui->menuPreview->menuAction();
    addEntry(ui->menuExtras, previewEntry, tr("Warp Image Inverse..."), this, &MainwindowPlover::warpImageInverse, true);

    addEntry(ui->menuExtras, previewEntry, tr("Cut Cube Map..."), this, &MainwindowPlover::cutCubeMap, false);

    addEntry(ui->menuExtras, previewEntry, tr("Import Reference Grid..."), this, &MainwindowPlover::importReferenceGrid, false);

    addEntry(ui->menuExtras, previewEntry, tr("Screen Assistant..."), this, &MainwindowPlover::mappingAssistant, false);

    addEntry(ui->menuExtras, previewEntry, tr("Generate Reference Mesh..."), this, &MainwindowPlover::generateReferenceMesh, false);

    ui->menuExtras->insertSeparator(previewEntry);
}

void MainwindowPlover::generateReferenceMesh() {}
