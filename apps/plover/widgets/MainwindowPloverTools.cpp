#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

#include <QAction>
#include <QMenu>

namespace {

// The tools whose work is still to come keep their entries, shown but disabled.
void addWaitingEntry(QMenu* menu, QAction* before, const QString& text, MainwindowPlover* window,
    void (MainwindowPlover::*slot)())
{
    auto* action = new QAction(text, menu);
    menu->insertAction(before, action);
    QObject::connect(action, &QAction::triggered, window, slot);
    action->setEnabled(false);
}

} // namespace

void MainwindowPlover::setupToolEntries()
{
    const std::pair<QAction*, void (MainwindowPlover::*)()> formTools[] = {
        { ui->actionCutImage, &MainwindowPlover::cutImage },
        { ui->actionWarpImage, &MainwindowPlover::warpImage },
        { ui->actionTransformImage, &MainwindowPlover::transformImage },
        { ui->actionOrganizeCuttingRectangles, &MainwindowPlover::organizeCuttingRectangles },
        { ui->actionExportCuttingRectangles, &MainwindowPlover::exportCuttingRectangles },
        { ui->actionImportCuttingRectangles, &MainwindowPlover::importCuttingRectangles },
        { ui->actionCompensateScreenAspectRatio, &MainwindowPlover::compensateAspectRatio },
        { ui->actionGenerateUniformityCorrection, &MainwindowPlover::generateUniformityCorrection },
        { ui->actionResetUniformityCorrection, &MainwindowPlover::resetUniformityCorrection },
    };
    for (const auto& [action, slot] : formTools) {
        connect(action, &QAction::triggered, this, slot);
        action->setEnabled(false);
    }
    QAction* previewEntry = ui->menuPreview->menuAction();
    addWaitingEntry(ui->menuExtras, previewEntry, tr("Warp Image Inverse..."), this, &MainwindowPlover::warpImageInverse);
    addWaitingEntry(ui->menuExtras, previewEntry, tr("Cut Cube Map..."), this, &MainwindowPlover::cutCubeMap);
    addWaitingEntry(ui->menuExtras, previewEntry, tr("Import Reference Grid..."), this, &MainwindowPlover::importReferenceGrid);
    addWaitingEntry(ui->menuExtras, previewEntry, tr("Screen Assistant..."), this, &MainwindowPlover::mappingAssistant);
    addWaitingEntry(ui->menuExtras, previewEntry, tr("Generate Reference Mesh..."), this, &MainwindowPlover::generateReferenceMesh);
    ui->menuExtras->insertSeparator(previewEntry);
}

void MainwindowPlover::cutImage() {}
void MainwindowPlover::warpImage() {}
void MainwindowPlover::warpImageInverse() {}
void MainwindowPlover::transformImage() {}
void MainwindowPlover::cutCubeMap() {}
void MainwindowPlover::organizeCuttingRectangles() {}
void MainwindowPlover::exportCuttingRectangles() {}
void MainwindowPlover::importCuttingRectangles() {}
void MainwindowPlover::importReferenceGrid() {}
void MainwindowPlover::compensateAspectRatio() {}
void MainwindowPlover::mappingAssistant() {}
void MainwindowPlover::generateReferenceMesh() {}
void MainwindowPlover::generateUniformityCorrection() {}
void MainwindowPlover::resetUniformityCorrection() {}
void MainwindowPlover::previewBlack() {}
void MainwindowPlover::previewWhite() {}
void MainwindowPlover::previewClipping() {}
void MainwindowPlover::previewWarping() {}
void MainwindowPlover::previewGeneralShading() {}
void MainwindowPlover::previewFadeout() {}
void MainwindowPlover::previewUniformity() {}
void MainwindowPlover::previewRectangularGrid() {}
void MainwindowPlover::previewOutlines() {}
void MainwindowPlover::previewStripes() {}
void MainwindowPlover::previewPolarGrid() {}
void MainwindowPlover::previewHalfPolarGrid() {}
void MainwindowPlover::previewBlackLevelAdjust() {}
