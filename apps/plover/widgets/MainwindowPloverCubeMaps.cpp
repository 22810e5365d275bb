#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"

void MainwindowPlover::transformImage() {}

void MainwindowPlover::cutCubeMap() {}
