#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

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
