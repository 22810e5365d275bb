#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::organizeCuttingRectangles() {}

void MainwindowPlover::exportCuttingRectangles() {}

void MainwindowPlover::importCuttingRectangles() {}

void MainwindowPlover::importReferenceGrid() {}
